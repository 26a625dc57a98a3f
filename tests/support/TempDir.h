#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace brindle::test {

// A fresh data directory per test, removed afterwards.
class TempDir {
public:
    TempDir() { _dir.setAutoRemove(true); }
    QString path() const { return _dir.path(); }
    QString file(const QString& name) const { return _dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir _dir;
};

} // namespace brindle::test
