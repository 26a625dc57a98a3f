/*
 * Runs the popup against a real registry in a temporary directory and gives tests the hands and
 * eyes of a user. Input goes in as synthetic key and mouse events on the window, while results are
 * read back from the visible item tree, the list model or the repository. Effects that arrive
 * later are awaited by polling with a five-second limit. Entries can be seeded straight through
 * the repository, bypassing the clipboard.
 */
#include "PopupFixture.h"

#include "core/Clock.h"
#include "core/Hashing.h"
#include "platform/ClipboardWatcher.h"
#include "platform/GlobalHotkey.h"
#include "platform/HttpGet.h"
#include "support/Await.h"

#include <QBuffer>
#include <QTest>
#include <chrono>

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

// Keeps the address of `settings`, so the fixture declares it, like `dir`, ahead of `registry`:
// both exist before the registry is built and outlive it.
Registry::Inputs inputsFor(const TempDir& dir, SettingsStore& settings) {
    return {QStringLiteral("popup-test"), dir.path(), &settings, &SystemClock::instance(),
            createPlatformWatcher};
}

// Depth-first search that returns the first match in child order. A hidden item of the right name
// does not end the search, so a visible namesake further on is still found.
QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (root->objectName() == objectName && root->isVisible()) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

PopupTest::PopupTest() : registry(inputsFor(dir, settings)) {}

// The lambda runs while `registry` is being initialised, so `adjust` changes the inputs before the
// registry sees them. Members of a derived fixture do not exist yet at that point, and `adjust`
// must not touch them.
PopupTest::PopupTest(const std::function<void(Registry::Inputs&)>& adjust)
    : registry([&] {
          Registry::Inputs inputs = inputsFor(dir, settings);
          adjust(inputs);
          return inputs;
      }()) {}

void PopupTest::SetUp() {
    PopupServices services;
    services.openUrl = [this](const QUrl& url) {
        opened << url;
        // Read at each call, so a test can make opening fail halfway through; the address is
        // recorded either way.
        return openingWorks;
    };
    services.updateOrigin = updateServer.origin();
    services.fetchUpdate = [this](QUrl url) { return httpGet(std::move(url), updateClock); };
    ui = std::make_unique<PopupUi>(registry, services);
    state = std::make_unique<AppState>(registry, *ui, createPlatformHotkey(),
                                       createPlatformAutoStart(configHome.path()));
    state->initState(false);
}

void PopupTest::TearDown() {
    // Reverse order of SetUp: the state was given a reference to the user interface, and both were
    // built on the registry.
    state.reset();
    ui.reset();
    registry.dispose();
}

// Hash and size are both taken from the UTF-8 bytes, not the QString length: "é" is one QChar but
// counts as 2. A duplicate yields no entry and throws, which ends the test at the seeding step.
ClipEntry PopupTest::seedText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto added =
        registry.repository().addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt, utf8.size());
    const auto entry = await(std::move(added));
    if (!entry) {
        throw std::runtime_error("seed entry was taken for a duplicate");
    }
    return *entry;
}

ClipEntry PopupTest::seedImage(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString hash = sha256Hex(png);
    const QString ref = hash + QStringLiteral(".png");
    // As a capture does: the start-up sweep may run meanwhile and would take the file for a
    // leftover before its entry is stored.
    const BlobStore::Hold held = registry.blobStore().hold(ref);
    await(registry.blobStore().save(ref, png));
    auto added = registry.repository().addCaptured(ClipType::image, hash, std::nullopt, ref, png.size());
    const auto entry = await(std::move(added));
    if (!entry) {
        throw std::runtime_error("seed image was taken for a duplicate");
    }
    return *entry;
}

void PopupTest::pin(const ClipEntry& entry) {
    await(registry.repository().setPinned(entry.id, true));
}

// A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
void PopupTest::waitForRowCount(int count) {
    ASSERT_TRUE(waitForRows([count](const auto& entries) { return int(entries.size()) == count; }))
        << "rows: " << rowIds().join(u' ').toStdString();
}

void PopupTest::showPopup() {
    popup().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window())) << "the popup did not get the keyboard focus";
}

QQuickItem* PopupTest::item(const QString& objectName) const {
    return findItem(window()->contentItem(), objectName);
}

namespace {

// Searches the object tree, not the visible items, so a closed dialog is found and answers false.
// A name that matches nothing fails the test rather than passing for a closed dialog.
bool dialogProperty(const QQuickWindow* window, const QString& objectName, const char* property) {
    const QObject* dialog = window->findChild<QObject*>(objectName);
    EXPECT_NE(dialog, nullptr) << "no dialog " << objectName.toStdString();
    return dialog && dialog->property(property).toBool();
}

} // namespace

bool PopupTest::dialogOpen(const QString& objectName) const {
    return dialogProperty(window(), objectName, "opened");
}

bool PopupTest::dialogShown(const QString& objectName) const {
    return dialogProperty(window(), objectName, "visible");
}

QQuickItem* PopupTest::tile(const QString& entryId) const {
    QQuickItem* found = nullptr;
    spinUntil([&] { return (found = item(QStringLiteral("entry-") + entryId)) != nullptr; }, 5s);
    EXPECT_NE(found, nullptr) << "no visible row for " << entryId.toStdString();
    return found;
}

// Searches inside the row only, since rows share their button names.
QQuickItem* PopupTest::tileButton(const QString& entryId, const QString& objectName) const {
    QQuickItem* row = tile(entryId);
    QQuickItem* button = row ? findItem(row, objectName) : nullptr;
    EXPECT_NE(button, nullptr) << objectName.toStdString() << " missing in row " << entryId.toStdString();
    return button;
}

// The event goes to the window at a scene position, so whatever lies on top there receives it; the
// target must be on screen. Without `at`, an item of 200 by 40 is clicked at (100, 20).
void PopupTest::click(QQuickItem* target, std::optional<QPointF> at) {
    ASSERT_NE(target, nullptr);
    const QPointF local = at.value_or(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, {}, target->mapToScene(local).toPoint());
}

// Scrolls by just the overhang: in a view 300 high, an item whose bottom lies at 320 raises
// contentY by 20, and one whose top lies at -15 lowers it by 15. The walk continues to the
// outermost ancestor, so nested views are adjusted too.
void PopupTest::reveal(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    for (QQuickItem* view = target->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) {
            continue;
        }
        const QRectF inView = target->mapRectToItem(view, target->boundingRect());
        const qreal contentY = view->property("contentY").toReal();
        if (inView.bottom() > view->height()) {
            view->setProperty("contentY", contentY + inView.bottom() - view->height());
        } else if (inView.top() < 0) {
            view->setProperty("contentY", contentY + inView.top());
        }
    }
    waitForFrame();
}

void PopupTest::waitForFrame() {
    // A frame drawn after the request has every item laid out where a click will look for it.
    bool drawn = false;
    const auto connection =
        QObject::connect(window(), &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window()->update();
    EXPECT_TRUE(spinUntil([&drawn] { return drawn; }, 5s)) << "the popup drew no frame";
    // The handler refers to the local `drawn`, so it must not outlive this call.
    QObject::disconnect(connection);
}

void PopupTest::key(Qt::Key key) {
    QTest::keyClick(window(), key);
}

void PopupTest::type(const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window(), c.toLatin1());
    }
}

QStringList PopupTest::rowIds() const {
    QStringList ids;
    for (const ClipEntry& entry : rows()) {
        ids << entry.id;
    }
    return ids;
}

// Rows are judged only once loading is over, so a passing state in the middle of a query cannot
// end the wait. `holds` may run many times; false means the time ran out.
bool PopupTest::waitForRows(const std::function<bool(const std::vector<ClipEntry>&)>& holds) {
    return spinUntil([&] { return !ui->history().loading() && holds(rows()); }, 5s);
}

std::vector<ClipEntry> PopupTest::storedHistory() {
    return await(registry.repository().history(std::nullopt));
}

} // namespace brindle::test
