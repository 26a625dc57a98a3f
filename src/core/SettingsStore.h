#pragma once

#include "core/AppSettings.h"

#include <QObject>
#include <optional>

namespace brindle {

// Owns the current settings and their file ("kestrel_app_settings.json").
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr auto kFileName = "kestrel_app_settings.json";

    explicit SettingsStore(QObject* parent = nullptr) : QObject(parent) {}

    // Reads the file once at start-up; a missing, unreadable or malformed file leaves the
    // defaults. Does not notify and does not write.
    void load(const QString& dataDir);

    const AppSettings& settings() const { return _settings; }

    // Replaces the value, notifies listeners at once, then writes the file (when loaded).
    void update(const AppSettings& settings);

signals:
    void changed();

private:
    void save();

    AppSettings _settings;
    std::optional<QString> _file;
};

} // namespace brindle
