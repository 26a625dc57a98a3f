#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <variant>

namespace brindle {

// A device that the relay offers for pairing.
struct RelayPeer {
    QString id;
    QString name;
    bool operator==(const RelayPeer&) const = default;
};

// "relay-welcome": the relay took this device in and offers these peers (possibly none).
struct RelayWelcome {
    QList<RelayPeer> peers;
    bool operator==(const RelayWelcome&) const = default;
};

// "relay-incoming": a peer dialled this device.
struct RelayIncoming {
    QString from;
    QString name;
    QString session;
    bool autoPair = false;
    bool operator==(const RelayIncoming&) const = default;
};

// What the relay says on the signalling connection: a welcome, one more peer ("relay-peer"),
// or an incoming dial.
using RelaySignal = std::variant<RelayWelcome, RelayPeer, RelayIncoming>;

// The signal in a text message, or nothing for anything unparsable or unknown. Peers without a
// text ID are skipped, a missing peer name is the ID, a missing caller name is empty, and
// "auto" counts only as JSON true.
std::optional<RelaySignal> parseRelaySignal(QStringView text);

// The relay's answer on a data connection that dialled: joined ("relay-bridged"), or failed
// ("relay-dial-fail", with its reason).
struct RelayDialAnswer {
    bool joined = false;
    QString reason;
    bool operator==(const RelayDialAnswer&) const = default;
};

// The answer in a control message, or nothing when the message is another one.
std::optional<RelayDialAnswer> parseDialAnswer(const Json& message);

} // namespace brindle
