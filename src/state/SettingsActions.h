#pragma once

#include "core/AppSettings.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace brindle {

class Registry;

// The one way the user interface changes settings.
class SettingsActions {
public:
    explicit SettingsActions(Registry& registry) : _registry(registry) {}

    // Applies `transform` to the current settings; when a history limit changed, the history
    // is trimmed to the new limits at once.
    QCoro::Task<> update(std::function<AppSettings(const AppSettings&)> transform);

private:
    Registry& _registry;
};

} // namespace brindle
