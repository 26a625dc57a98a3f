#pragma once

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace brindle::fuzz {

// A folder for the files a reader under test opens; removed when the fuzzer exits.
class ScratchDir {
public:
    QString path() const { return _dir.path(); }

    void write(const QString& name, QByteArrayView content) {
        QFile file(QDir(_dir.path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content.toByteArray()) != content.size()) {
            __builtin_trap(); // the fuzzer would test nothing
        }
    }

private:
    QTemporaryDir _dir;
};

} // namespace brindle::fuzz
