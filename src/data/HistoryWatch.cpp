#include "data/HistoryWatch.h"

#include "core/Errors.h"
#include "data/ClipRepository.h"

namespace brindle {

HistoryWatch::HistoryWatch(ClipRepository& repository, std::optional<QString> query, QObject* parent)
    : QObject(parent), _repository(&repository), _query(std::move(query)) {
    connect(&repository, &ClipRepository::historyChanged, this, &HistoryWatch::_reload);
    _reload();
}

void HistoryWatch::_reload() {
    if (_reading) {
        _stale = true;
        return;
    }
    if (_repository) {
        _read(); // runs on by itself; the watch guards its own lifetime
    }
}

QCoro::Task<> HistoryWatch::_read() {
    const QPointer<HistoryWatch> self(this);
    _reading = true;
    _stale = false;
    std::optional<std::vector<ClipEntry>> list;
    QString error;
    try {
        list = co_await _repository->history(_query);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    _reading = false;
    // Deliver before reading again, so at most one list per finished read reaches listeners.
    if (list) {
        _entries = std::move(*list);
        _ready = true;
        emit changed();
    } else {
        emit failed(error);
    }
    if (self && _stale) {
        _reload();
    }
}

} // namespace brindle
