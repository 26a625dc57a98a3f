/*
 * Joins the popup's QML to the registry: search text, page and blob revision live there and only
 * pass through here, their notifiers forwarded as this object's signals. When the registry
 * replaces its history watch, a new numbered search begins, and its first list or failure settles
 * it. Enter relies on that number and flag to avoid copying from an older list. The entry actions
 * run as coroutines on their own copy of the entry and log their failures.
 */
#include "ui/HistoryController.h"

#include "core/Log.h"
#include "data/HistoryWatch.h"
#include "protocol/ConditionWait.h"
#include "state/Registry.h"
#include "ui/PopupWindow.h"

#include <QMetaEnum>

namespace brindle {
namespace {

// The enum key itself is the name QML sees, and setPage() looks it up again, so renaming a key
// changes the strings QML must use.
QString pageName(PanelPage page) {
    return QString::fromLatin1(QMetaEnum::fromType<PanelPage>().valueToKey(int(page)));
}

} // namespace

HistoryController::HistoryController(Registry& registry, PopupWindow& popup, QObject* parent)
    : QObject(parent), _registry(registry), _popup(popup), _model(registry.clock()) {
    connect(&_registry.historyQuery(), &HistoryQueryNotifier::changed, this,
            &HistoryController::queryChanged);
    connect(&_registry.panelPage(), &PanelPageNotifier::changed, this, &HistoryController::pageChanged);
    connect(&_registry.blobRevision(), &BlobRevisionNotifier::changed, this,
            &HistoryController::blobRevisionChanged);
    connect(&_registry, &Registry::historyReplaced, this, &HistoryController::_attachHistory);
    // The signal covers later watches; this call attaches the one that already exists.
    _attachHistory();
}

QString HistoryController::query() const {
    return _registry.historyQuery().value();
}

void HistoryController::setQuery(const QString& query) {
    _registry.historyQuery().setValue(query);
}

QString HistoryController::page() const {
    return pageName(_registry.panelPage().value());
}

void HistoryController::setPage(const QString& page) {
    bool ok = false;
    const int value = QMetaEnum::fromType<PanelPage>().keyToValue(page.toLatin1().constData(), &ok);
    // A name that is no key of the enum leaves the page as it is.
    if (ok) {
        _registry.panelPage().setValue(PanelPage(value));
    }
}

int HistoryController::blobRevision() const {
    return _registry.blobRevision().value();
}

// The old watch is disconnected first, so its lists can no longer reach the model. The number and
// the flag change before searchProgressed, because a waiting Enter checks both when that signal
// arrives.
void HistoryController::_attachHistory() {
    disconnect(_watchChanged);
    disconnect(_watchFailed);
    ++_search;
    _searchSettled = false;
    emit searchProgressed();
    HistoryWatch& watch = _registry.history();
    const auto deliver = [this, &watch] {
        _model.setEntries(watch.entries());
        // Later lists of a healthy watch skip this, so statusChanged is emitted only when loading
        // ends or an error clears.
        if (_loading || !_errorText.isEmpty()) {
            _loading = false;
            _errorText.clear();
            emit statusChanged();
        }
        // Comes after the model is filled: a waiting Enter may then copy row 0.
        _settleSearch();
    };
    _watchChanged = connect(&watch, &HistoryWatch::changed, this, deliver);
    _watchFailed = connect(&watch, &HistoryWatch::failed, this, [this](const QString& message) {
        _loading = false;
        _errorText = QStringLiteral("Failed to load: ") + message;
        emit statusChanged();
        _settleSearch();
    });
    // A watch that was ready before the connections were made may not signal soon, so its list is
    // taken now.
    if (watch.ready()) {
        deliver();
    }
}

void HistoryController::_settleSearch() {
    if (!_searchSettled) {
        _searchSettled = true;
        emit searchProgressed();
    }
}

// Returns a copy, as the list may change while an action waits. Rows outside the list, such as -1
// or row 0 of an empty list, give nothing.
std::optional<ClipEntry> HistoryController::_entryAt(int row) const {
    const auto& entries = _model.entries();
    if (row < 0 || row >= int(entries.size())) {
        return std::nullopt;
    }
    return entries[size_t(row)];
}

void HistoryController::copyAt(int row) {
    if (const auto entry = _entryAt(row)) {
        _copyAndHide(*entry);
    }
}

void HistoryController::copyFirst() {
    // Further presses while one waits are ignored, so one wait leads to at most one copy.
    if (!_enterWaiting) {
        _copyFirstMatch();
    }
}

void HistoryController::togglePinAt(int row) {
    if (const auto entry = _entryAt(row)) {
        _togglePin(*entry);
    }
}

void HistoryController::removeEntry(const QString& id) {
    const auto& entries = _model.entries();
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&id](const ClipEntry& e) { return e.id == id; });
    // An entry already gone from the list still gets its answer, so the caller is not left
    // waiting.
    if (it == entries.end()) {
        emit removeFinished(id);
        return;
    }
    _remove(*it);
}

void HistoryController::handleEscape() {
    if (_registry.panelPage().value() == PanelPage::history) {
        _popup.hide();
    } else {
        _registry.panelPage().setValue(PanelPage::history);
    }
}

QUrl HistoryController::blobUrl(const QString& blobRef, int revision) const {
    if (blobRef.isEmpty()) {
        return {};
    }
    QUrl url = QUrl::fromLocalFile(_registry.blobStore().fileOf(blobRef));
    // The file stays the same, but rev=3 and rev=4 make different addresses, so a bound image
    // loads again.
    url.setQuery(QStringLiteral("rev=%1").arg(revision));
    return url;
}

void HistoryController::reloadBlobs() {
    _registry.blobRevision().bump();
}

// Hides the popup only after the copy succeeded; a failed one leaves it open.
QCoro::Task<> HistoryController::_copyAndHide(ClipEntry entry) {
    const QPointer<HistoryController> self(this);
    try {
        auto copied = _registry.historyActions().copy(entry);
        co_await copied;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("copy failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self) {
        _popup.hide();
    }
}

QCoro::Task<> HistoryController::_copyFirstMatch() {
    const QPointer<HistoryController> self(this);
    const std::uint64_t search = _search;
    _enterWaiting = true;
    ConditionWait settled(
        this, &HistoryController::searchProgressed,
        [this, search] { return _searchSettled || _search != search; }, _registry.clock(), kFirstMatchWait);
    const bool answered = co_await settled;
    if (!self) {
        co_return;
    }
    _enterWaiting = false;
    // Tested before the timeout, because a wait ended by a new search also counts as answered.
    if (_search != search) {
        logLine(QStringLiteral("enter skipped: the search text changed before its search finished"));
    } else if (!answered) {
        logLine(QStringLiteral("enter skipped: the search did not finish in time"));
    } else if (_errorText.isEmpty()) {
        copyAt(0);
    }
}

QCoro::Task<> HistoryController::_remove(ClipEntry entry) {
    const QPointer<HistoryController> self(this);
    try {
        auto removed = _registry.historyActions().remove(entry);
        co_await removed;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("delete failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a failure as well, so removeFinished follows either way.
    if (self) {
        emit removeFinished(entry.id);
    }
}

// Touches no member after the wait, so it needs no QPointer.
QCoro::Task<> HistoryController::_togglePin(ClipEntry entry) {
    try {
        auto toggled = _registry.historyActions().togglePin(entry);
        co_await toggled;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("pin failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
