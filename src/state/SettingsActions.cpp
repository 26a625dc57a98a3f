/*
 * Applies a caller's transform to the settings, stores a changed result and then trims the history
 * if either history limit differs.
 */
#include "state/SettingsActions.h"

#include "state/Registry.h"

namespace brindle {

QCoro::Task<> SettingsActions::update(std::function<AppSettings(const AppSettings&)> transform) {
    SettingsStore& store = _registry.settingsStore();
    // A copy, because the old limits are still compared after the store has been updated.
    const AppSettings old = store.settings();
    const AppSettings updated = transform(old);
    if (updated == old) {
        co_return;
    }
    store.update(updated);
    if (updated.maxEntries != old.maxEntries || updated.retentionDays != old.retentionDays) {
        auto trimmed = _registry.repository()._trim();
        co_await trimmed;
    }
}

} // namespace brindle
