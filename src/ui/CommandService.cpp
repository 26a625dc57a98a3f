/*
 * Answers JSON commands. handle reads the command name and either works the popup, asks
 * HistoryCommands, or runs one of the private coroutines, which look up what the request refers to
 * and then act through the registry's services. Bad requests and failures leave as exceptions for
 * the caller to deal with. The exception is the device listing, which reports a sync service that
 * fails to start as part of a normal answer.
 */
#include "ui/CommandService.h"

#include "core/Errors.h"
#include "platform/TextCapture.h"
#include "state/CapturePipeline.h"
#include "state/HistoryCommands.h"
#include "state/Registry.h"
#include "ui/PopupWindow.h"

namespace brindle {
namespace {

// The full answer of commands that have no data to give back.
const Json kDone{{"ok", true}};

// A missing value becomes a JSON null, so its key is still present in the answer. The choice is
// made at compile time, because toStd is for strings and would not fit the numbers.
template <typename T> Json orNull(const std::optional<T>& value) {
    if (!value) {
        return nullptr;
    }
    if constexpr (std::is_same_v<T, QString>) {
        return toStd(*value);
    } else {
        return *value;
    }
}

// Gives the fingerprint of the device's key in place of the key itself. "seen" and "addr" are null
// while the store has no value for them.
Json pairedJson(const PairedDevice& device) {
    return Json{{"id", toStd(device.id)},
                {"name", toStd(device.name)},
                {"fingerprint", toStd(keyFingerprint(device.pub))},
                {"added", device.addedMs},
                {"seen", orNull(device.seenMs)},
                {"addr", orNull(device.addr)}};
}

} // namespace

QCoro::Task<Json> CommandService::handle(Json request) {
    const QString command = requireString(request, "command");
    // Lives in the coroutine's frame, so it is still there while a list or get task is being
    // awaited.
    HistoryCommands history(_registry.repository(), _registry.blobStore());
    if (command == QLatin1String("show")) {
        _popup.show();
        co_return kDone;
    }
    if (command == QLatin1String("toggle")) {
        _popup.toggle();
        co_return kDone;
    }
    if (command == QLatin1String("list")) {
        auto listing = history.list(std::move(request));
        co_return co_await listing;
    }
    if (command == QLatin1String("get")) {
        auto getting = history.get(std::move(request));
        co_return co_await getting;
    }
    if (command == QLatin1String("copy")) {
        auto copying = _copy(std::move(request));
        co_return co_await copying;
    }
    if (command == QLatin1String("add")) {
        auto adding = _add(std::move(request));
        co_return co_await adding;
    }
    if (command == QLatin1String("delete")) {
        auto deleting = _delete(std::move(request));
        co_return co_await deleting;
    }
    if (command == QLatin1String("pin") || command == QLatin1String("unpin")) {
        // `command` is a copy made above, so it can still be compared whether or not the request
        // has been moved by then. "unpin" passes false.
        auto pinning = _setPinned(std::move(request), command == QLatin1String("pin"));
        co_return co_await pinning;
    }
    if (command == QLatin1String("devices")) {
        auto listing = _devices();
        co_return co_await listing;
    }
    if (command == QLatin1String("pair")) {
        auto pairing = _pair(std::move(request));
        co_return co_await pairing;
    }
    // Names must match exactly, case included, so "Show" ends up here.
    throw FormatError(QStringLiteral("unknown command \"%1\"").arg(command));
}

QCoro::Task<Json> CommandService::_copy(Json request) {
    HistoryCommands history(_registry.repository(), _registry.blobStore());
    auto finding = history.entry(HistoryCommands::entryRef(request));
    const ClipEntry entry = co_await finding;
    // The entry holds only a reference to its image, and the file behind it may be gone. Checking
    // first gives a clear error before the copy starts. Text entries, and images without a
    // reference, skip this step.
    if (entry.type == ClipType::image && entry.blobRef) {
        auto checking = _registry.blobStore().exists(*entry.blobRef);
        if (!co_await checking) {
            throw Error(QStringLiteral("the image file of this entry is missing"));
        }
    }
    auto copying = _registry.historyActions().copy(entry);
    co_await copying;
    co_return kDone;
}

QCoro::Task<Json> CommandService::_add(Json request) {
    const QString text = requireString(request, "text");
    // Only a text of length zero is refused here; one made of spaces passes this check.
    if (text.isEmpty()) {
        throw Error(QStringLiteral("nothing to add: the text is empty"));
    }
    const ClipCapture capture = textCapture(text, ClipLimits{});
    auto storing = _capture.store(capture);
    const std::optional<ClipEntry> entry = co_await storing;
    // Storing can succeed without giving an entry. The answer is then still "ok" with a null
    // entry, so callers that need the entry must look at that field as well.
    if (!entry) {
        co_return Json{{"ok", true}, {"entry", nullptr}};
    }
    co_return Json{{"ok", true}, {"entry", entry->toJson()}};
}

QCoro::Task<Json> CommandService::_delete(Json request) {
    HistoryCommands history(_registry.repository(), _registry.blobStore());
    // The request carries only a reference, while remove takes the whole entry, so it is looked up
    // first.
    auto finding = history.entry(HistoryCommands::entryRef(request));
    const ClipEntry entry = co_await finding;
    auto removing = _registry.historyActions().remove(entry);
    co_await removing;
    co_return kDone;
}

QCoro::Task<Json> CommandService::_setPinned(Json request, bool pinned) {
    HistoryCommands history(_registry.repository(), _registry.blobStore());
    auto finding = history.entry(HistoryCommands::entryRef(request));
    const ClipEntry entry = co_await finding;
    // togglePin flips the state, so it is called only when the state differs from the one asked
    // for. Pinning an entry that is already pinned changes nothing and still answers "ok"; without
    // this test it would unpin it.
    if (entry.pinned != pinned) {
        auto toggling = _registry.historyActions().togglePin(entry);
        co_await toggling;
    }
    co_return kDone;
}

QCoro::Task<Json> CommandService::_devices() {
    Json answer{{"ok", true}};
    // Name and ID come from the registry and are known without the sync service. The fingerprint
    // needs the service's identity and stays null if that cannot be had.
    Json device{{"name", toStd(_registry.deviceName())},
                {"id", toStd(_registry.deviceId())},
                {"fingerprint", nullptr}};
    Json requests = Json::array();
    Json connections = Json::array();
    std::optional<QString> syncProblem;
    try {
        auto starting = _registry.syncService();
        SyncService* service = co_await starting;
        device["fingerprint"] = toStd(keyFingerprint(service->identity().pubHex()));
        for (const PairingRequest& request : service->pairingRequests()) {
            requests.push_back({{"code", toStd(request.code)},
                                {"peerId", toStd(request.peerId)},
                                {"peerName", toStd(request.peerName)}});
        }
        for (const PeerUiState& peer : service->peers()) {
            // A peer's ID, name and version may not be known yet on a young connection and are
            // null until then.
            connections.push_back({{"peerId", orNull(peer.peerId)},
                                   {"peerName", orNull(peer.peerName)},
                                   {"address", toStd(peer.address)},
                                   {"state", toStd(peerStateName(peer.state))},
                                   {"incoming", peer.incoming},
                                   {"peerVersion", orNull(peer.peerVersion)}});
        }
    } catch (const std::exception& e) {
        // Kept as text for "syncOff", which is null when everything above worked. Rows gathered
        // before the error stay in the answer.
        syncProblem = QString::fromUtf8(e.what());
    }
    Json paired = Json::array();
    // Read from the store, not from the service, so paired devices are listed even when sync is
    // off.
    for (const PairedDevice& pairedDevice : _registry.pairedStore().all()) {
        paired.push_back(pairedJson(pairedDevice));
    }
    answer["device"] = std::move(device);
    answer["syncOff"] = orNull(syncProblem);
    answer["pairingRequests"] = std::move(requests);
    answer["connections"] = std::move(connections);
    answer["paired"] = std::move(paired);
    co_return answer;
}

QCoro::Task<Json> CommandService::_pair(Json request) {
    const QString action = requireString(request, "action");
    // Surrounding blanks are dropped, so " 1234 " finds the request with code "1234".
    const QString code = requireString(request, "code").trimmed();
    // Tested before the service is asked for, so a mistyped action fails without waiting on it.
    if (action != QLatin1String("confirm") && action != QLatin1String("reject")) {
        throw FormatError(QStringLiteral("unknown pairing action \"%1\"").arg(action));
    }
    auto starting = _registry.syncService();
    SyncService* service = co_await starting;
    for (const PairingRequest& pending : service->pairingRequests()) {
        // The code is the one _devices lists under "pairingRequests"; the connection key that the
        // service needs is taken from the matching request. The first match is acted on and ends
        // the search.
        if (pending.code == code) {
            if (action == QLatin1String("confirm")) {
                service->confirmPairing(pending.connKey);
            } else {
                service->rejectPairing(pending.connKey);
            }
            co_return kDone;
        }
    }
    // Also reached when the request has gone in the meantime, so a late confirm gets an error and
    // not an "ok".
    throw Error(QStringLiteral("no pairing request shows the code %1").arg(code));
}

} // namespace brindle
