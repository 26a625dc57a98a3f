/*
 * Takes write access from a directory, checks the effect by trying to create a file, and gives the
 * owner full access back at the end.
 */
#include "support/ReadOnlyDir.h"

#include "support/RunningProgram.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindle::test {

ReadOnlyDir::ReadOnlyDir(QString path) : _path(std::move(path)) {
    QFile::setPermissions(_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::ExeOther);
    if (::geteuid() == 0) {
        runTool(QStringLiteral("chattr"), {QStringLiteral("+i"), _path});
        _immutable = true;
    }
    // This attempt decides whether the directory counts as read-only; the result of chattr is not
    // looked at.
    QFile probe(_path + QStringLiteral("/write-probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        ADD_FAILURE() << "cannot make " << _path.toStdString() << " read-only on this file system";
    }
}

ReadOnlyDir::~ReadOnlyDir() {
    if (_immutable) {
        // The attribute has to go first, because an immutable directory refuses a change of mode.
        runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), _path});
    }
    QFile::setPermissions(_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace brindle::test
