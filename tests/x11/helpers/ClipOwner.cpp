// A second program on the X display that owns the clipboard with the targets given as
// "type=value" arguments ("text=..." sets the plain text). Prints "owned" once it owns the
// clipboard and exits when another program takes it over.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    auto* mime = new QMimeData;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype split = argument.indexOf(u'=');
        if (split <= 0) {
            std::fprintf(stderr, "expected type=value, got %s\n", argv[i]);
            return 2;
        }
        const QString type = argument.left(split);
        const QString value = argument.mid(split + 1);
        if (type == QStringLiteral("text")) {
            mime->setText(value);
        } else {
            mime->setData(type, value.toUtf8());
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) {
            app.quit();
        }
    });
    std::printf("owned\n");
    std::fflush(stdout);
    return app.exec();
}
