/*
 * Turns the first text message of a connection into a typed request, or into nothing when it is
 * not JSON, has an unknown type or lacks a needed member. It checks form only; whether the devices
 * may meet is left to the caller.
 */
#include "relay/RelayRequest.h"

#include "core/Json.h"

namespace brindle {

std::optional<RelayRequest> RelayRequest::parse(QByteArrayView utf8) {
    Json message;
    try {
        message = parseJson(std::string_view(utf8.data(), std::size_t(utf8.size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<QString> type = textMember(message, "t");
    RelayRequest request;
    if (type == QStringLiteral("relay-register")) {
        const std::optional<QString> id = textMember(message, "id");
        if (!id || id->isEmpty()) {
            return std::nullopt;
        }
        request.id = *id;
        // A registration with the ID "A" and no name gets the name "A".
        request.name = textMember(message, "name").value_or(*id);
        return request;
    }
    const std::optional<QString> from = textMember(message, "from");
    const std::optional<QString> to = textMember(message, "to");
    if (!from || !to) {
        return std::nullopt;
    }
    request.from = *from;
    request.to = *to;
    if (type == QStringLiteral("relay-dial")) {
        request.kind = Kind::dial;
        return request;
    }
    if (type == QStringLiteral("relay-accept")) {
        request.kind = Kind::accept;
        // A missing session does not refuse the message here; it becomes an empty string.
        request.session = textMember(message, "session").value_or(QString());
        return request;
    }
    return std::nullopt;
}

} // namespace brindle
