#include "data/HistoryWatch.h"

#include "core/Errors.h"
#include "data/ClipRepository.h"

namespace brindle {

HistoryWatch::HistoryWatch(ClipRepository& repository, std::optional<QString> query, QObject* parent)
    : QObject(parent), _repository(&repository), _query(std::move(query)) {
    connect(&repository, &ClipRepository::historyChanged, this, &HistoryWatch::_reload);
    _reload();
}

HistoryWatch::~HistoryWatch() {
    _superseded->store(true);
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
        auto reading = _repository->history(_query, _superseded);
        list = co_await reading;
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
