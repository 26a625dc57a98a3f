#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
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

    explicit BlobStore(QString directory, QObject* parent = nullptr);

    static bool isValidRef(const QString& ref);
    QString fileOf(const QString& ref) const;
    const QString& directory() const { return _directory; }

    // False for a name that is not valid, as read and save refuse it.
    QCoro::Task<bool> exists(QString ref) const;
    // None when the name is not valid or there is no such file.
    QCoro::Task<std::optional<QByteArray>> read(QString ref) const;
    // Throws ArgumentError for an invalid name or oversized bytes, IoError when writing fails.
    QCoro::Task<> save(QString ref, QByteArray bytes);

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
    QString _directory;
    QHash<QString, int> _holds;
    QSet<QString> _discardedWhileHeld;
};

} // namespace brindle
