#pragma once

#include "core/ClipEntry.h"
#include "core/Clock.h"
#include "ui/HistoryListModel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace brindle {

class HistoryWatch;
class PopupWindow;
class Registry;

// What the popup's QML reads and calls: the live history list for the search text, the page
// shown, and the entry actions (copy back and hide, pin, delete).
class HistoryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QObject* model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int blobRevision READ blobRevision NOTIFY blobRevisionChanged)
public:
    // How long Enter waits for the search of the text in the field before it gives up.
    static constexpr Millis kFirstMatchWait{3000};

    HistoryController(Registry& registry, PopupWindow& popup, QObject* parent = nullptr);

    QString query() const;
    void setQuery(const QString& query);
    HistoryListModel* model() { return &_model; }
    bool loading() const { return _loading; }
    const QString& errorText() const { return _errorText; }
    QString page() const;
    void setPage(const QString& page);
    int blobRevision() const;

    Q_INVOKABLE void copyAt(int row);
    // Enter in the search field: copy the first match of the search text, if any. While the
    // search for that text still runs, the list shown is an older one: wait for the search
    // instead (at most kFirstMatchWait), and copy nothing when the text changes meanwhile.
    Q_INVOKABLE void copyFirst();
    Q_INVOKABLE void togglePinAt(int row);
    // Deletes the entry; removeFinished(id) follows, whether it worked or not.
    Q_INVOKABLE void removeEntry(const QString& id);
    // Escape: back to the history page, or hide the popup when already there.
    Q_INVOKABLE void handleEscape();
    // The image file's address for `revision`, so views bound to the revision reload.
    Q_INVOKABLE QUrl blobUrl(const QString& blobRef, int revision) const;
    // Reload of a missing image: bumps the revision, which every image view of it watches.
    Q_INVOKABLE void reloadBlobs();

signals:
    void queryChanged();
    void statusChanged();
    void pageChanged();
    void blobRevisionChanged();
    void removeFinished(const QString& id);
    // A search began for a new text, or the current one delivered its list or failed.
    void searchProgressed();

private:
    void _attachHistory();
    void _settleSearch();
    QCoro::Task<> _copyFirstMatch();
    QCoro::Task<> _copyAndHide(ClipEntry entry);
    QCoro::Task<> _remove(ClipEntry entry);
    QCoro::Task<> _togglePin(ClipEntry entry);
    std::optional<ClipEntry> _entryAt(int row) const;

    Registry& _registry;
    PopupWindow& _popup;
    HistoryListModel _model;
    bool _loading = true;
    QString _errorText;
    // One number per search text; whether that search has answered; whether Enter waits for it.
    std::uint64_t _search = 0;
    bool _searchSettled = false;
    bool _enterWaiting = false;
    QMetaObject::Connection _watchChanged;
    QMetaObject::Connection _watchFailed;
};

} // namespace brindle
