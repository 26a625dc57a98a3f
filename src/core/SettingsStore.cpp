/*
 * Keeps the settings in memory and mirrors them to a JSON file. File errors are logged, not passed
 * on, so a failed save still leaves the new value in use.
 */
#include "core/SettingsStore.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/Log.h"

#include <QFile>

namespace brindle {

void SettingsStore::load(const QString& dataDir) {
    // Set before the existence check, so a first run without a file can still save later.
    _file = joinPath(dataDir, QString::fromLatin1(kFileName));
    if (!QFile::exists(*_file)) {
        return;
    }
    try {
        const QByteArray text = readWholeFile(*_file);
        const Json json = parseJson(std::string_view(text.constData(), size_t(text.size())));
        if (json.is_object()) {
            _settings = AppSettings::fromJson(json);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("settings load failed (use defaults): ") + QString::fromUtf8(e.what()));
    }
}

void SettingsStore::update(const AppSettings& settings) {
    if (settings == _settings) {
        return;
    }
    _settings = settings;
    emit changed();
    // Writes the current member, so a change made by a listener during changed() is included.
    save();
}

void SettingsStore::save() {
    if (!_file) {
        return;
    }
    try {
        writeFileAtomically(*_file, QByteArray::fromStdString(dumpJson(_settings.toJson())));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("settings save failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
