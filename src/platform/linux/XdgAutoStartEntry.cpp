/*
 * Keeps the program's login entry as a small desktop file in the autostart folder of the config
 * home. The constructor fixes the path once, and reading, writing and removing all work on that
 * one file. The text for a given executable is built separately and touches no disk, so a caller
 * can compare it with what is stored before writing it.
 */
#include "platform/linux/XdgAutoStartEntry.h"

#include "core/Errors.h"
#include "core/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace brindle {
namespace {

// The executable as one quoted argument of an Exec line: inside the quotes ", `, $ and \ take a
// backslash; the line as a whole then escapes \ again, control characters, and % (field codes).
QString execArgument(const QString& executable) {
    // First pass, the quoting: /opt/a$b becomes /opt/a\$b here, and the second pass doubles that
    // backslash, giving "/opt/a\\$b" with its quotes. A backslash in the path itself ends up as
    // four.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    QString line;
    for (const QChar c : u'"' + quoted + u'"') {
        if (c == u'\\') {
            line += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            line += QStringLiteral("\\n");
        } else if (c == u'\r') {
            line += QStringLiteral("\\r");
        } else if (c == u'\t') {
            line += QStringLiteral("\\t");
        } else if (c == u'%') {
            line += QStringLiteral("%%");
        } else {
            line += c;
        }
    }
    return line;
}

} // namespace

XdgAutoStartEntry::XdgAutoStartEntry(QString configHome)
    : _path(joinPath(joinPath(configHome, QStringLiteral("autostart")), QString::fromLatin1(kFileName))) {}

std::optional<QString> XdgAutoStartEntry::read() const {
    QFile file(_path);
    // Any failure to open counts as no entry, not only a missing file.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

void XdgAutoStartEntry::write(const QString& value) {
    const QString folder = QFileInfo(_path).absolutePath();
    // mkpath also succeeds when the folder is already there, so only a real failure throws.
    if (!QDir().mkpath(folder)) {
        throw IoError(QStringLiteral("cannot create ") + folder);
    }
    writeFileAtomically(_path, value.toUtf8());
}

void XdgAutoStartEntry::remove() {
    QFile file(_path);
    if (file.exists() && !file.remove()) {
        throw IoError(QStringLiteral("cannot remove %1: %2").arg(_path, file.errorString()));
    }
}

QString XdgAutoStartEntry::wantedFor(const QString& executable) const {
    // A single arg call does not rescan the text it inserts, so the %% of an escaped path
    // survives.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Brindle\n"
                          "Comment=Clipboard history in the tray\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

std::unique_ptr<AutoStartEntry> createPlatformAutoStart(std::optional<QString> configHome) {
    // QStandardPaths honours XDG_CONFIG_HOME and falls back to ~/.config.
    return std::make_unique<XdgAutoStartEntry>(
        configHome.value_or(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

} // namespace brindle
