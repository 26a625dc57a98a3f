#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace brindle {

// Turns SIGINT and SIGTERM into a signal on the event loop, so they quit the program the
// same way the tray's Quit does.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;

signals:
    void received(const QString& name);

private:
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace brindle
