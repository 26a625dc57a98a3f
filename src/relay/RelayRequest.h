#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace brindle {

// What a device asks of the relay in the first message of a connection: to register its
// signalling connection ("relay-register"), to be joined to another device ("relay-dial"), or to
// join a waiting caller ("relay-accept").
struct RelayRequest {
    enum class Kind { registration, dial, accept };

    Kind kind = Kind::registration;
    // registration: the device itself, never empty; its name defaults to the ID.
    QString id;
    QString name;
    // dial and accept: the caller and the device it dials; accept also names the session the
    // relay gave the callee (empty when missing, which matches no dial).
    QString from;
    QString to;
    QString session;

    // The request in a text message, or nothing for anything that is not one of the three.
    static std::optional<RelayRequest> parse(QByteArrayView utf8);

    bool operator==(const RelayRequest&) const = default;
};

} // namespace brindle
