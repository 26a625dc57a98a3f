#pragma once

#include "core/ClipLimits.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "platform/CommandEndpointPaths.h"

#include <optional>

namespace brindle {

struct CommandClientOptions {
    // A program that has just taken the lock opens its socket within milliseconds; one that
    // holds the lock for longer without listening is stuck.
    static constexpr Millis kStartWait{10'000};
    // The program answers once its loop turns, which at its own start-up follows loading the popup.
    static constexpr Millis kAnswerWait{30'000};
    // An image's PNG (at most 50 MiB) as base 64, with room to spare.
    static constexpr std::int64_t kMaxAnswerBytes = 128 * kMiB;

    Millis startWait = kStartWait;
    Millis answerWait = kAnswerWait;
    std::int64_t maxAnswerBytes = kMaxAnswerBytes;
};

// Sends one request to the program that holds the endpoint and waits for its answer, blocking.
// None when no program holds it. Throws Error when a program holds it but does not answer in
// time, answers with a broken frame, or the socket belongs to another user.
std::optional<Json> askRunningProgram(const CommandEndpointPaths& paths, const Json& request,
                                      CommandClientOptions options = {});

} // namespace brindle
