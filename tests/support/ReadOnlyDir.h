#pragma once

#include <QString>

namespace brindle::test {

// Makes a directory refuse new entries, for the life of the object, as a read-only data
// directory does: its mode loses write permission and, because root ignores modes (the tests
// run as root), it also gets the immutable attribute through chattr, which root cannot write
// past either. Existing files inside stay writable, as in a folder made read-only by its
// mode. Fails the test when the directory still takes a new file.
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(QString path);
    ~ReadOnlyDir();
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

private:
    QString _path;
    bool _immutable = false;
};

} // namespace brindle::test
