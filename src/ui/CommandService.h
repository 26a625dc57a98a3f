#pragma once

#include "core/Json.h"

#include <qcoro/qcorotask.h>

namespace brindle {

class CapturePipeline;
class PopupWindow;
class Registry;

// The running program's answers to the command line: each request does what the popup, the
// capture pipeline or the devices panel would do, through their own code.
class CommandService {
public:
    CommandService(Registry& registry, PopupWindow& popup, CapturePipeline& capture)
        : _registry(registry), _popup(popup), _capture(capture) {}

    // Answers one request {"command": name, …}; throws Error or FormatError for a request that
    // cannot be done, which the endpoint turns into an error answer.
    QCoro::Task<Json> handle(Json request);

private:
    QCoro::Task<Json> _copy(Json request);
    QCoro::Task<Json> _add(Json request);
    QCoro::Task<Json> _delete(Json request);
    QCoro::Task<Json> _setPinned(Json request, bool pinned);
    QCoro::Task<Json> _devices();
    QCoro::Task<Json> _pair(Json request);

    Registry& _registry;
    PopupWindow& _popup;
    CapturePipeline& _capture;
};

} // namespace brindle
