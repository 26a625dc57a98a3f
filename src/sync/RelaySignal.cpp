/*
 * Turns the relay's JSON into typed values. parseRelaySignal() takes raw text from the signalling
 * connection, parseDialAnswer() an already parsed control message from a data connection; both
 * choose by the member "t" and give nothing for a type they do not know.
 */
#include "sync/RelaySignal.h"

namespace brindle {
namespace {

RelayWelcome welcomeFrom(const Json& message) {
    RelayWelcome welcome;
    const auto listed = message.find("peers");
    // Without a usable list this is still a welcome, with no peers, rather than an unknown
    // message.
    if (listed == message.end() || !listed->is_array()) {
        return welcome;
    }
    for (const Json& entry : *listed) {
        if (const std::optional<QString> id = textMember(entry, "id")) {
            welcome.peers.append({*id, textMember(entry, "name").value_or(*id)});
        }
    }
    return welcome;
}

} // namespace

std::optional<RelaySignal> parseRelaySignal(QStringView text) {
    Json message;
    try {
        message = parseJson(text.toUtf8().toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A missing type is an empty optional, which equals none of the names below and so ends at the
    // last return.
    const std::optional<QString> type = textMember(message, "t");
    if (type == QStringLiteral("relay-welcome")) {
        return welcomeFrom(message);
    }
    if (type == QStringLiteral("relay-peer")) {
        if (const std::optional<QString> id = textMember(message, "id")) {
            return RelayPeer{*id, textMember(message, "name").value_or(*id)};
        }
        return std::nullopt;
    }
    if (type == QStringLiteral("relay-incoming")) {
        const std::optional<QString> from = textMember(message, "from");
        const std::optional<QString> session = textMember(message, "session");
        // RelayClient::accept() sends both values back, so a dial that lacks either could not be
        // taken up.
        if (!from || !session) {
            return std::nullopt;
        }
        const auto autoPair = message.find("auto");
        // is_boolean() must come before get<bool>(), which throws for other types. The number 1
        // and the text "true" both count as false.
        return RelayIncoming{*from, textMember(message, "name").value_or(QString()), *session,
                             autoPair != message.end() && autoPair->is_boolean() && autoPair->get<bool>()};
    }
    return std::nullopt;
}

std::optional<RelayDialAnswer> parseDialAnswer(const Json& message) {
    const std::optional<QString> type = textMember(message, "t");
    if (type == QStringLiteral("relay-bridged")) {
        return RelayDialAnswer{true, {}};
    }
    if (type == QStringLiteral("relay-dial-fail")) {
        return RelayDialAnswer{false, textMember(message, "reason").value_or(QStringLiteral("?"))};
    }
    return std::nullopt;
}

} // namespace brindle
