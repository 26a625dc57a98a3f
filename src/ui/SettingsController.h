#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace brindle {

class Registry;
struct AppSettings;
struct HotkeySpec;

// What the settings page reads and calls. It keeps nothing of its own: every value comes from
// the current settings, and every choice goes through the settings actions at once.
class SettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList maxEntriesOptions READ maxEntriesOptions CONSTANT)
    Q_PROPERTY(QVariantList retentionDaysOptions READ retentionDaysOptions CONSTANT)
    Q_PROPERTY(QStringList allowedKeys READ allowedKeys CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(qint64 shownMaxEntries READ shownMaxEntries NOTIFY changed)
    Q_PROPERTY(qint64 shownRetentionDays READ shownRetentionDays NOTIFY changed)
    Q_PROPERTY(QStringList modifiers READ modifiers NOTIFY changed)
    Q_PROPERTY(QString hotkeyKey READ hotkeyKey NOTIFY changed)
    Q_PROPERTY(QString hotkeyLabel READ hotkeyLabel NOTIFY changed)
    Q_PROPERTY(bool autoStart READ autoStart NOTIFY changed)
    Q_PROPERTY(bool ftsAvailable READ ftsAvailable NOTIFY ftsAvailableChanged)
public:
    explicit SettingsController(Registry& registry, QObject* parent = nullptr);

    QVariantList maxEntriesOptions() const;
    QVariantList retentionDaysOptions() const;
    QStringList allowedKeys() const;
    QString version() const;
    qint64 shownMaxEntries() const;
    qint64 shownRetentionDays() const;
    // The modifiers set in the hotkey, by their chip names ("Win", "Ctrl", "Alt", "Shift").
    QStringList modifiers() const;
    QString hotkeyKey() const;
    QString hotkeyLabel() const;
    bool autoStart() const;
    bool ftsAvailable() const;

    Q_INVOKABLE QString retentionLabel(qint64 days) const;
    Q_INVOKABLE void chooseMaxEntries(qint64 value);
    Q_INVOKABLE void chooseRetentionDays(qint64 value);
    // A tap on a modifier chip; the last modifier set cannot be turned off.
    Q_INVOKABLE void toggleModifier(const QString& modifier);
    Q_INVOKABLE void chooseKey(const QString& key);
    Q_INVOKABLE void chooseAutoStart(bool on);

signals:
    void changed();
    void ftsAvailableChanged();

private:
    const AppSettings& _settings() const;
    void _setHotkey(const HotkeySpec& spec);
    QCoro::Task<> _update(std::function<AppSettings(const AppSettings&)> transform);

    Registry& _registry;
};

} // namespace brindle
