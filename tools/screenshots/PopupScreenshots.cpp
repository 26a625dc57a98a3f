// Renders the popup with a realistic history into PNG files:
//   popup_screenshots <output folder>
// Run it under an X server with the xcb platform (tools/screenshots.sh does).

#include "core/Clock.h"
#include "core/Hashing.h"
#include "core/SettingsStore.h"
#include "state/Registry.h"
#include "ui/PopupUi.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace brindle;

namespace {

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
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The seeded image's blob name, for the viewer.
QString imageRef;

QCoro::Task<> seed(Registry& registry) {
    ClipRepository& repository = registry.repository();
    const QStringList texts = {
        QStringLiteral("git rebase -i HEAD~3"),
        QStringLiteral("会议改到周四下午三点，地点在三楼的小会议室。请提前准备好季度报告。"),
        QStringLiteral("Hi Sam,\n\nThanks for the quick turnaround on the draft. I've left a few comments in the "
                       "doc, mostly about the timeline in section 2 and the budget table. Could we go over them "
                       "tomorrow morning before the review?\n\nBest,\nAlex"),
        QStringLiteral("https://example.org/docs/getting-started?ref=clipboard"),
        QStringLiteral("SELECT id, name FROM customers WHERE created_at > now() - interval '7 days';"),
        QStringLiteral("+1 (555) 010-4477"),
    };
    for (const QString& text : texts) {
        const QByteArray utf8 = text.toUtf8();
        auto added = repository.addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt, utf8.size());
        co_await added;
    }
    const QByteArray png = samplePng();
    const QString ref = sha256Hex(png) + QStringLiteral(".png");
    imageRef = ref;
    auto saved = registry.blobStore().save(ref, png);
    co_await saved;
    auto image = repository.addCaptured(ClipType::image, sha256Hex(png), std::nullopt, ref, png.size());
    co_await image;
    const QString pinnedText = QStringLiteral("ssh deploy@build-01.internal -p 2222");
    auto pinned = repository.addCaptured(ClipType::text, sha256Hex(pinnedText.toUtf8()), pinnedText, std::nullopt,
                                         pinnedText.toUtf8().size());
    const auto pinnedEntry = co_await pinned;
    auto pin = repository.setPinned(pinnedEntry->id, true);
    co_await pin;
}

void save(QQuickWindow* window, const QString& path) {
    if (!window->grabWindow().save(path)) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dataDir;
    SettingsStore settings;
    Registry registry({QStringLiteral("screenshots"), dataDir.path(), &settings, &SystemClock::instance(), {}});
    PopupUi ui(registry);

    seed(registry).then([&] {
        ui.popup().show();
        // Give the list and the thumbnails a moment to draw, then take each view in turn.
        QTimer::singleShot(1500, [&] {
            save(ui.window(), out + QStringLiteral("/history.png"));
            ui.history().setQuery(QStringLiteral("会议"));
            QTimer::singleShot(800, [&] {
                save(ui.window(), out + QStringLiteral("/search.png"));
                ui.history().setQuery(QStringLiteral("no such text"));
                QTimer::singleShot(800, [&] {
                    save(ui.window(), out + QStringLiteral("/no-match.png"));
                    ui.history().setQuery(QString());
                    ui.history().setPage(QStringLiteral("settings"));
                    QTimer::singleShot(500, [&] {
                        save(ui.window(), out + QStringLiteral("/settings.png"));
                        ui.history().setPage(QStringLiteral("history"));
                        QObject* viewer = ui.window()->findChild<QObject*>(QStringLiteral("imageViewer"));
                        QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, imageRef));
                        QTimer::singleShot(800, [&] {
                            save(ui.window(), out + QStringLiteral("/viewer.png"));
                            app.quit();
                        });
                    });
                });
            });
        });
    });
    return app.exec();
}
