/*
 * Writes and reads whole files by name inside the temporary directory; one that cannot be opened
 * ends the program on writing but reads as empty.
 */
#include "support/TempDir.h"

#include <QFile>

namespace brindle::test {

void TempDir::write(const QString& name, const QByteArray& bytes) const {
    QFile file(this->file(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qFatal("cannot write test file");
    }
    file.write(bytes);
}

QByteArray TempDir::read(const QString& name) const {
    QFile file(this->file(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace brindle::test
