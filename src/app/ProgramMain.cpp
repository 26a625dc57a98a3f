#include "app/CommandLineRun.h"
#include "core/Clock.h"
#include "core/EnvSwitches.h"
#include "core/FileLog.h"
#include "core/Log.h"
#include "core/QuitSignals.h"
#include "core/SettingsStore.h"
#include "platform/AutoStart.h"
#include "platform/ClipboardWatcher.h"
#include "platform/CommandEndpoint.h"
#include "platform/DataDir.h"
#include "platform/DnsSd.h"
#include "platform/GlobalHotkey.h"
#include "state/DeviceIdResolver.h"
#include "state/Registry.h"
#include "ui/AppState.h"
#include "ui/CommandService.h"
#include "ui/PopupUi.h"

#include <QApplication>
#include <cstdio>

using namespace brindle;

namespace {

constexpr Millis kLogDrainLimit{2000};

// Without any display the program still runs (and captures nothing visible): choose Qt's
// offscreen platform before the application object exists. True when it was chosen.
bool chooseOffscreenWithoutDisplay() {
    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    return false;
}

// Tells the user, once, that copies are not being kept: in the tray where there is one, else
// on standard error, since the log may be what cannot be written.
void noticeNoStorage(AppState& state, const QString& reason) {
    const QString line = QStringLiteral("new copies cannot be stored: ") + reason;
    logLine(line);
    if (TrayController* tray = state.tray()) {
        tray->showNotice(QStringLiteral("Brindle cannot store new copies"), reason);
    } else {
        std::fprintf(stderr, "brindle: %s\n", line.toUtf8().constData());
    }
}

int run(QApplication& app, bool offscreen) {
    SystemClock& clock = SystemClock::instance();
    const QString dataDir = appDataDir();
    // One program per data directory, before anything opens its files: a second start shows the
    // popup of the first and ends.
    std::unique_ptr<CommandEndpoint> endpoint;
    QString endpointProblem;
    try {
        endpoint = CommandEndpoint::claim(CommandEndpointPaths::forDataDir(dataDir), clock);
        if (!endpoint) {
            return showRunningProgram(dataDir);
        }
    } catch (const std::exception& e) {
        // Where not even the lock can be had (a data directory that cannot be written and no
        // runtime folder), the program still runs, as the only one the user started.
        endpointProblem = QString::fromUtf8(e.what());
    }
    const QString deviceId = ensureDeviceId(clock);
    FileLog::install(dataDir, FileLog::startBanner(dataDir, deviceId));
    if (!endpoint) {
        logLine(QStringLiteral("command endpoint unavailable: ") + endpointProblem);
    }
    if (offscreen) {
        logLine(QStringLiteral("no display found: using the offscreen platform"));
    }

    SettingsStore settingsStore;
    settingsStore.load(dataDir);

    SyncServiceOptions sync;
    sync.server.port = envSyncPort().value_or(WsServerOptions::kDefaultPort);
    sync.peerPort = envPeerPort().value_or(WsServerOptions::kDefaultPort);
    if (const auto reconnectMs = envReconnectMs()) {
        sync.reconnectDelays = {Millis(*reconnectMs)};
    }
    Registry registry({deviceId, dataDir, &settingsStore, &clock, createPlatformWatcher,
                       createPlatformKeyStore, sync, createPlatformDnsSd});
    PopupUi ui(registry);
    AppState state(registry, ui, createPlatformHotkey(), createPlatformAutoStart());
    state.initState(envNoCapture());
    CommandService commands(registry, ui.popup(), state.capture());
    if (endpoint) {
        endpoint->serve([&commands](Json request) { return commands.handle(std::move(request)); });
    }
    // The popup lists the history from the start, so open (and migrate) the database now.
    AppDatabase& database = registry.database();
    database.open().then(
        [&database, &state] {
            if (const auto reason = database.readOnlyReason()) {
                noticeNoStorage(state, QStringLiteral("the history is read-only (%1)").arg(*reason));
            }
        },
        [&state](const std::exception& e) {
            logLine(QStringLiteral("database open failed: ") + QString::fromUtf8(e.what()));
            noticeNoStorage(
                state, QStringLiteral("the history cannot be opened (%1)").arg(QString::fromUtf8(e.what())));
        });
    // The sync engine listens and meets peers at the relay from the start; without a key pair it
    // stays off (the registry has logged why).
    registry.relayBinding().then([] {}, [](const std::exception&) {});
    // Other devices on the network find this one from the start, not only once the devices page
    // has been opened.
    registry.discovery().then([](DiscoveryService*) {}, [](const std::exception&) {});

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [&app](const QString& name) {
        logLine(QStringLiteral("quit requested (%1)").arg(name));
        app.quit();
    });

    const int code = app.exec();
    if (endpoint) {
        endpoint->stopServing();
    }
    state.dispose();
    registry.dispose();
    FileLog::installed()->drain(kLogDrainLimit);
    return code;
}

} // namespace

// The program's start, called by `brindle` without a command.
extern "C" Q_DECL_EXPORT int brindleProgramMain(int argc, char** argv) {
    const bool offscreen = chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindle"));
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return run(app, offscreen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brindle: start-up failed: %s\n", e.what());
        if (FileLog* log = FileLog::installed()) {
            logLine(QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what()));
            log->drain(kLogDrainLimit);
        }
        return 1;
    }
}
