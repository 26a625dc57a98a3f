// Renders the devices page in its states into PNG files:
//   devices_screenshots <output folder>
// A second sync engine in the same process plays the other device; discovery lists a fixed set
// of devices. Run it under an X server with the xcb platform (tools/screenshots.sh does).

#include "core/Clock.h"
#include "core/SettingsStore.h"
#include "data/AppDatabase.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"
#include "platform/ClipboardWatcher.h"
#include "platform/DnsSd.h"
#include "platform/KeyStore.h"
#include "protocol/NoiseKeys.h"
#include "state/Registry.h"
#include "ui/PopupUi.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotask.h>

using namespace brindle;

namespace {

// Each picture waits this long after the step before it. The wait is by time, not by a signal, so
// a step that needs longer is pictured half done.
constexpr Millis kSettle{700};

// Announces nothing and reports a fixed neighbourhood as soon as it starts browsing.
class FixedDnsSd : public DnsSd {
public:
    class Registration : public DnsSdRegistration {
    public:
        void initialise() override {}
        void start() override {}
        void stop() override {}
    };

    class Browser : public DnsSdBrowser {
    public:
        void initialise() override {}
        void start() override {
            // The zero timer holds the events back until the event loop runs, so start() has
            // returned before the first one is emitted. With the browser as context, the call is
            // dropped if the browser is destroyed first.
            QTimer::singleShot(0, this, [this] {
                // This entry carries the same id string that main passes to the Registry.
                emit serviceEvent({DnsSdEvent::Kind::resolved,
                                   QStringLiteral("studio-desk"),
                                   49200,
                                   {QStringLiteral("192.168.1.20")},
                                   {{QStringLiteral("id"), QStringLiteral("screenshots")}}});
                emit serviceEvent({DnsSdEvent::Kind::resolved,
                                   QStringLiteral("Work Laptop"),
                                   49200,
                                   {QStringLiteral("192.168.1.34")},
                                   {{QStringLiteral("id"), QStringLiteral("laptop")}}});
                // Unlike the two entries above, this one is resolved with an empty address list.
                emit serviceEvent({DnsSdEvent::Kind::resolved,
                                   QStringLiteral("Pixel 8"),
                                   49200,
                                   {},
                                   {{QStringLiteral("id"), QStringLiteral("phone")}}});
            });
        }
        void stop() override {}
    };

    std::unique_ptr<DnsSdRegistration> registration(DnsSdService) override {
        return std::make_unique<Registration>();
    }
    std::unique_ptr<DnsSdBrowser> browser(QString) override { return std::make_unique<Browser>(); }
};

void save(QQuickWindow* window, const QString& path) {
    // The suffix of the path selects the PNG format. A null grab, a missing folder and a failed
    // write all make save() return false, and qFatal then aborts the run.
    if (!window->grabWindow().save(path)) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

QCoro::Task<> settle(Clock& clock) {
    auto sleeping = clock.sleep(kSettle);
    co_await sleeping;
}

// Runs as one coroutine on the event loop: it brings the page into a state, lets it settle, and
// saves the picture. Every stage builds on the one before, so the order is fixed. The references
// are used after suspensions, so their objects must outlive the task, while `out` is copied into
// the coroutine's frame.
QCoro::Task<> shoot(Registry& registry, PopupUi& ui, SyncService& other, QString out) {
    Clock& clock = registry.clock();
    ui.popup().show();
    ui.history().setPage(QStringLiteral("devices"));
    auto opening = registry.syncService();
    SyncService* sync = co_await opening;
    co_await settle(clock);
    save(ui.window(), out + QStringLiteral("/devices-no-connections.png"));

    // The options ask for port 0, so the real port is known only to the running service and is
    // read from it here.
    auto dialling = other.dial(QStringLiteral("127.0.0.1"), sync->serverPort());
    co_await dialling;
    co_await settle(clock);
    save(ui.window(), out + QStringLiteral("/devices-pairing-request.png"));

    // Both engines hold their own requests, so the pairing is confirmed on either side, by
    // connection key.
    for (const PairingRequest& request : sync->pairingRequests()) {
        sync->confirmPairing(request.connKey);
    }
    for (const PairingRequest& request : other.pairingRequests()) {
        other.confirmPairing(request.connKey);
    }
    // Two pauses give this stage 1400 ms, twice as long as the others.
    co_await settle(clock);
    co_await settle(clock);
    save(ui.window(), out + QStringLiteral("/devices-synced.png"));

    // Only the other engine stops. The registry's service keeps running, which leaves the page
    // with a device that is paired but not connected.
    auto stopping = other.stop();
    co_await stopping;
    co_await settle(clock);
    save(ui.window(), out + QStringLiteral("/devices-paired-disconnected.png"));
    QApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Both folders are declared before the objects that store data in them, so they are removed
    // only after those objects are destroyed.
    QTemporaryDir dataDir;
    QTemporaryDir otherDir;
    SettingsStore settings;
    SyncServiceOptions options;
    options.server.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port. The same options go to both engines, so a fixed
    // number would make them compete for it within this process.
    options.server.port = 0;
    // Reconnects to the stopped device go where nothing listens.
    options.peerPort = 9;
    // The last value is a factory that supplies the fixed device list in place of real discovery.
    Registry registry({QStringLiteral("screenshots"),
                       dataDir.path(),
                       &settings,
                       &SystemClock::instance(),
                       {},
                       createPlatformKeyStore,
                       options,
                       [](Clock&) { return std::make_unique<FixedDnsSd>(); }});
    PopupUi ui(registry);

    // The other device keeps a history of its own, as every engine does.
    const QString otherId = QStringLiteral("01J9Z6PHONE0000000000000000");
    AppDatabase otherDatabase(otherDir.filePath(QString::fromLatin1(AppDatabase::kFileName)));
    LocalClock otherClock(SystemClock::instance(), otherId);
    // The retention policy comes from default-constructed settings, independent of `settings`
    // above.
    ClipRepository otherHistory(
        otherDatabase, otherClock, [] { return AppSettings().retentionPolicy(); }, SystemClock::instance());
    BlobStore otherBlobs(otherDir.filePath(QStringLiteral("blobs")));
    const auto otherWatcher = createPlatformWatcher(SystemClock::instance());
    PairedStore otherPaired(otherDir.path());
    // The keys are new on every run and the paired store lies in a temporary folder, so this side
    // remembers no earlier pairing.
    SyncService other(DeviceIdentity{otherId, QStringLiteral("Pixel 8"), NoiseKeys::generate()}, otherPaired,
                      SyncContent{otherHistory, otherBlobs, *otherWatcher, [](const QString&) {}},
                      otherDir.filePath(QStringLiteral("kestrel_settings.json")), options);
    other.start();

    // The named task stays alive until main returns. The coroutine's waits are served by the event
    // loop entered below, which ends when shoot() calls quit().
    auto shooting = shoot(registry, ui, other, out);
    return app.exec();
}
