#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QString>
#include <memory>

namespace brindle::test {

// A local network of the test's own: the test process runs as the first process of private
// network, mount and PID namespaces (ctest starts it under unshare), so nothing here reaches
// the host's interfaces, its system bus or its mDNS daemon. The fixture brings up loopback, a
// private system bus and an avahi-daemon limited to loopback and the link to a second device.
class PrivateLan {
public:
    // Our end of the link to the second device and the link-local addresses of both ends.
    static constexpr const char* kLinkName = "lan0";
    static constexpr const char* kOurAddress = "169.254.10.1";
    static constexpr const char* kPeerAddress = "169.254.10.2";

    // Fails the test when not inside private namespaces or when a service does not start.
    PrivateLan();
    ~PrivateLan();
    PrivateLan(const PrivateLan&) = delete;
    PrivateLan& operator=(const PrivateLan&) = delete;

    // Whether the network, its bus and its daemon are up; nothing may use them otherwise.
    bool ready() const { return _ready; }

    void startAvahi();
    void stopAvahi();

    // A second device: `command` (run by sh) in a network namespace of its own, joined to ours
    // by a veth pair, with the peer's address on its end and loopback up. Its standard output
    // is read by the test.
    std::unique_ptr<QProcess> startPeerDevice(const QString& command);

private:
    void _startBus();

    TempDir _dir;
    QProcess _bus;
    QProcess _avahi;
    bool _ready = false;
};

} // namespace brindle::test
