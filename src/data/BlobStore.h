#pragma once

#include "core/Hashing.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brindle {

// The PNG images of image entries, one file per distinct image named "<sha256>.png" in the
// folder "blobs". Callers name files after the hash of their bytes; the store checks nothing
// but the name's form and the size.
//
// Files are removed on the loop, and only while no one holds their name: a capture holds its
// image from before the save until its entry is stored, so a file that the history has just let
// go of cannot vanish under a copy of the same image that is being stored.
class BlobStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 50LL * 1024 * 1024;

    // Keeps the file of one name from being removed while it lives.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class BlobStore;
        Hold(BlobStore* store, QString ref);
        void release();

        QPointer<BlobStore> _store;
        QString _ref;
    };

    // A stored image opened to be read in pieces, with the length and digest of its content.
    struct OpenBlob {
        std::shared_ptr<QFile> file;
        qint64 size = 0;
        QString sha;
    };

    // An image written as its bytes come, to a temporary file of its own, and hashed on the way:
    // it takes its name only when committed, and its temporary file goes when it is dropped
    // uncommitted. It holds its name meanwhile.
    class Writer {
    public:
        Writer(Writer&&) noexcept = default;
        Writer& operator=(Writer&& other) noexcept;
        ~Writer();

        // Throws IoError when the file cannot take them, ArgumentError past the size limit.
        void append(QByteArrayView bytes);
        // Lower-case hex SHA-256 of all that was appended; the writer takes no more bytes.
        QString digest();
        // Flushes the file to disk and renames it to the image's name, off the loop; the writer
        // is spent. Throws IoError.
        QCoro::Task<> commit();

    private:
        friend class BlobStore;
        Writer(Hold hold, std::shared_ptr<QFile> file, QString path);
        void _drop();

        Hold _hold;
        std::shared_ptr<QFile> _file;
        QString _path;
        Sha256Stream _digest;
        qint64 _written = 0;
    };

    explicit BlobStore(QString directory, QObject* parent = nullptr);

    static bool isValidRef(const QString& ref);
    QString fileOf(const QString& ref) const;
    const QString& directory() const { return _directory; }

    // False for a name that is not valid, as read and save refuse it.
    QCoro::Task<bool> exists(QString ref) const;
    // None when the name is not valid or there is no such file.
    QCoro::Task<std::optional<QByteArray>> read(QString ref) const;
    // None when the name is not valid or there is no such file. The digest is taken off the
    // loop, reading the file through once without holding it whole; the file is left at its
    // start.
    QCoro::Task<std::optional<OpenBlob>> open(QString ref) const;
    // Throws ArgumentError for an invalid name or oversized bytes, IoError when writing fails.
    QCoro::Task<> save(QString ref, QByteArray bytes);
    // Starts writing an image that comes in pieces. Throws ArgumentError for an invalid name,
    // IoError when its temporary file cannot be made.
    Writer write(const QString& ref);

    Hold hold(const QString& ref);
    // Removes the files of these names (blobs, or temporaries of saves that were cut off) now;
    // a blob held at this moment is kept and named by `releasedAfterDiscard` when its last hold
    // ends, a held name's temporaries belong to a save in progress and stay. Files of other
    // forms are never touched.
    void discard(const QStringList& names);
    // The names of the files in the folder; empty when there is no folder.
    QCoro::Task<QStringList> fileNames() const;

signals:
    // A blob that was discarded while held lost its last hold: whether it may go must be asked
    // again.
    void releasedAfterDiscard(const QString& ref);

private:
    // Each save writes its own temporary file, so overlapping saves of one image (a capture and
    // a transfer) never write into each other's file; the last rename wins whole.
    QString _temporaryOf(const QString& ref) const;

    QString _directory;
    QHash<QString, int> _holds;
    QSet<QString> _discardedWhileHeld;
};

} // namespace brindle
