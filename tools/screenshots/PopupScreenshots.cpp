// Renders the popup with a realistic history into PNG files:
//   popup_screenshots <output folder>
// Run it under an X server with the xcb platform (tools/screenshots.sh does).

#include "core/Clock.h"
#include "core/Hashing.h"
#include "core/SettingsStore.h"
#include "core/UpdateCheck.h"
#include "state/Registry.h"
#include "ui/PopupUi.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

using namespace brindle;

namespace {

// Draws a 640 by 400 landscape and returns it as PNG bytes. The gradient covers the whole image,
// which matters because a new QImage starts with undefined pixels. Since y grows downwards, the
// hill's peaks at y 180 and 150 stand above its base at 400.
QByteArray samplePng() {
    QImage image(640, 400, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x4A, 0x7B, 0xC8));
    sky.setColorAt(1, QColor(0xF3, 0xB8, 0x7A));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2F, 0x4F, 0x3A));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({{0, 400}, {180, 180}, {320, 330}, {460, 150}, {640, 400}}));
    // Painting must be finished before the image is encoded below.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "PNG");
    return png;
}

// The seeded image's blob name, for the viewer.
QString imageRef;

// Fills the history with the texts, then the image, then a pinned text. Each write is awaited
// before the next begins, so the entries are added in exactly this order.
QCoro::Task<> seed(Registry& registry) {
    ClipRepository& repository = registry.repository();
    const QStringList texts = {
        QStringLiteral("git rebase -i HEAD~3"),
        QStringLiteral("会议改到周四下午三点，地点在三楼的小会议室。请提前准备好季度报告。"),
        QStringLiteral(
            "Hi Sam,\n\nThanks for the quick turnaround on the draft. I've left a few comments in the "
            "doc, mostly about the timeline in section 2 and the budget table. Could we go over them "
            "tomorrow morning before the review?\n\nBest,\nAlex"),
        QStringLiteral("https://example.org/docs/getting-started?ref=clipboard"),
        QStringLiteral("SELECT id, name FROM customers WHERE created_at > now() - interval '7 days';"),
        QStringLiteral("+1 (555) 010-4477"),
    };
    for (const QString& text : texts) {
        // Hash and size are taken from the UTF-8 bytes, not from the QString's UTF-16 units. For
        // example, "会议" is 2 units long but counts as 6 bytes.
        const QByteArray utf8 = text.toUtf8();
        auto added = repository.addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt, utf8.size());
        co_await added;
    }
    const QByteArray png = samplePng();
    // The name is derived from the content: 64 hex digits plus ".png", 68 characters in all.
    const QString ref = sha256Hex(png) + QStringLiteral(".png");
    imageRef = ref;
    // The blob is stored before the entry that refers to it, so the history never names an image
    // that is not there yet.
    auto saved = registry.blobStore().save(ref, png);
    co_await saved;
    // An image entry has no text and carries the blob name, the reverse of the text entries above.
    auto image = repository.addCaptured(ClipType::image, sha256Hex(png), std::nullopt, ref, png.size());
    co_await image;
    const QString pinnedText = QStringLiteral("ssh deploy@build-01.internal -p 2222");
    auto pinned = repository.addCaptured(ClipType::text, sha256Hex(pinnedText.toUtf8()), pinnedText,
                                         std::nullopt, pinnedText.toUtf8().size());
    // Pinning needs the entry's id, which is known only once the entry has been added.
    const auto pinnedEntry = co_await pinned;
    auto pin = repository.setPinned(pinnedEntry->id, true);
    co_await pin;
}

void save(QQuickWindow* window, const QString& path) {
    if (!window->grabWindow().save(path)) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// One view to take: how to get there, and how long it needs to settle before the picture.
struct Shot {
    // File name of the picture, without folder or suffix.
    QString name;
    // Runs just before the wait. Its changes stay in place for the later shots, so it can rely on
    // what earlier ones did, or has to undo it.
    std::function<void()> prepare;
    int settleMs = 800;
};

// Opens the dialog named `objectName` of the popup.
void openDialog(PopupUi& ui, const char* objectName) {
    // The search goes through all descendants of the window, and open is called by name, so both
    // the object name and the method must match the interface's own.
    QObject* dialog = ui.window()->findChild<QObject*>(QString::fromLatin1(objectName));
    QMetaObject::invokeMethod(dialog, "open");
}

// Sends close to all seven, whichever is showing, so a shot need not know what was open before it.
// A dialog missing from this list would stay in the later pictures.
void closeDialogs(PopupUi& ui) {
    for (const char* name : {"aboutDialog", "privacyDialog", "updateCheckingDialog", "updateInfoDialog",
                             "updateErrorDialog", "updateAvailableDialog", "imageViewer"}) {
        QMetaObject::invokeMethod(ui.window()->findChild<QObject*>(QString::fromLatin1(name)), "close");
    }
}

// Feeds a canned server answer through the real parser and describer, then emits the result as a
// finished check. The interface reacts as it would to a real answer, with no request made here.
void showOutcome(PopupUi& ui, const char* json) {
    const UpdateQuery query{QStringLiteral("en"), QStringLiteral("linux")};
    emit ui.updates().checkFinished(UpdateController::describe(
        parseUpdateResponse(QString::fromUtf8(json), QStringLiteral(BRINDLE_VERSION), query)));
}

// Scrolls every visible scrolling view below `item` to its end.
void scrollToEnd(QQuickItem* item) {
    // The furthest scroll position is the content height less the visible height: 1500 of content
    // in a view of 600 gives 900. An item without a contentHeight property reads as 0, so it never
    // has overflow.
    const qreal overflow = item->property("contentHeight").toReal() - item->height();
    // The type is tested by name because Qt declares this class only in private headers.
    if (item->inherits("QQuickFlickable") && item->isVisible() && overflow > 0) {
        item->setProperty("contentY", overflow);
    }
    for (QQuickItem* child : item->childItems()) {
        scrollToEnd(child);
    }
}

// Takes the shots one after another, then ends the program.
void takeShots(PopupUi& ui, const QString& out, std::shared_ptr<std::vector<Shot>> shots, size_t next) {
    // Also covers an empty list, which quits at once.
    if (next == shots->size()) {
        QCoreApplication::quit();
        return;
    }
    (*shots)[next].prepare();
    // The timer returns control to the event loop so the window can update before it is grabbed.
    // The next shot is prepared only after this one is saved. The lambda shares ownership of the
    // list, but `ui` is held by reference and must outlive the chain.
    QTimer::singleShot((*shots)[next].settleMs, [&ui, out, shots, next] {
        save(ui.window(), out + u'/' + (*shots)[next].name + QStringLiteral(".png"));
        takeShots(ui, out, shots, next + 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dataDir;
    SettingsStore settings;
    Registry registry(
        {QStringLiteral("screenshots"), dataDir.path(), &settings, &SystemClock::instance(), {}});
    PopupServices services;
    // Reports success without opening anything, so no browser starts during the run.
    services.openUrl = [](const QUrl&) { return true; };
    PopupUi ui(registry, services);

    // The order matters, as each shot starts from the state the previous one left. The lambdas
    // refer to locals of main, which stay valid while exec() runs.
    auto shots = std::make_shared<std::vector<Shot>>(std::vector<Shot>{
        {QStringLiteral("history"), [&] { ui.popup().show(); }, 1500},
        {QStringLiteral("search"), [&] { ui.history().setQuery(QStringLiteral("会议")); }},
        {QStringLiteral("no-match"), [&] { ui.history().setQuery(QStringLiteral("no such text")); }},
        {QStringLiteral("settings"),
         [&] {
             // Clears the search left by the previous shot before changing the page.
             ui.history().setQuery(QString());
             ui.history().setPage(QStringLiteral("settings"));
         }},
        {QStringLiteral("settings-end"), [&] { scrollToEnd(ui.window()->contentItem()); }, 500},
        {QStringLiteral("about"), [&] { openDialog(ui, "aboutDialog"); }},
        {QStringLiteral("privacy"), [&] { openDialog(ui, "privacyDialog"); }},
        {QStringLiteral("update-checking"),
         [&] {
             closeDialogs(ui);
             emit ui.updates().checkStarted();
         }},
        {QStringLiteral("update-up-to-date"), [&] { showOutcome(ui, R"({"current_version":"1.6.2.2"})"); }},
        {QStringLiteral("update-no-release"),
         [&] {
             closeDialogs(ui);
             showOutcome(ui, R"({"current_version":""})");
         }},
        {QStringLiteral("update-available"),
         [&] {
             closeDialogs(ui);
             // The adjacent raw literals join into one JSON string. Each \n in them is still an
             // escape sequence here and becomes a line break only when the JSON is parsed.
             showOutcome(ui,
                         R"({"current_version":"1.7.0","release_date":"2026-11-30","release_notes":)"
                         R"("Faster search on large histories.\nImages sync in the background.\nFixes a )"
                         R"(crash when the clipboard owner quits while pasting.\nNew: pin from the tray.\n)"
                         R"(Smaller memory use with thousands of entries.\nMany small fixes."})");
         }},
        {QStringLiteral("update-failed"),
         [&] {
             closeDialogs(ui);
             showOutcome(ui, R"({"error":"The update service is down for maintenance until 14:00 UTC."})");
         }},
        {QStringLiteral("viewer"),
         [&] {
             closeDialogs(ui);
             ui.history().setPage(QStringLiteral("history"));
             QObject* viewer = ui.window()->findChild<QObject*>(QStringLiteral("imageViewer"));
             // Read when the shot is prepared, by which time seed() has set the name.
             QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, imageRef));
         }},
    });
    // The first shot waits for the whole history to be stored, so no picture shows a partly filled
    // list.
    seed(registry).then([&] { takeShots(ui, out, shots, 0); });
    return app.exec();
}
