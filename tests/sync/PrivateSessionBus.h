#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

namespace brindle::test {

// A D-Bus session bus of the test's own (dbus-daemon on a socket in a temporary folder, with no
// services to activate), made this process's session bus while it exists, and on demand a
// keyring daemon on it whose home is that folder too. Nothing here reaches the user's bus or
// keyrings. A missing tool fails the test.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const QByteArray& address() const { return _address; }

    // Starts gnome-keyring-daemon and waits until it serves secrets. With a password, its login
    // keyring is unlocked (made on the first start); without, an existing one stays locked.
    void startKeyring(std::optional<QByteArray> unlockPassword);
    void stopKeyring();
    // Stops the keyring daemon from answering without letting go of its name on the bus.
    void freezeKeyring();

private:
    bool _serviceOwned() const;

    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _keyring;
    QByteArray _address;
    std::optional<QByteArray> _previousAddress;
};

} // namespace brindle::test
