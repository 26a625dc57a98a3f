/*
 * Answers JSON requests about the history from the repository and the blob store. list and get
 * check the request's fields before their first read, and a bad field ends the request with an
 * exception. get resolves its reference through entry, which takes a short number as a place in
 * the unfiltered history and other text as an ID, and then adds the image bytes if the store
 * yields them.
 */
#include "state/HistoryCommands.h"

#include "core/Errors.h"

#include <QRegularExpression>

namespace brindle {
namespace {

// A place in the list is a small decimal number; IDs are longer, or not all digits.
std::optional<int> placeOf(const QString& ref) {
    // Nine digits at most keep toInt in range: 999999999 fits an int, while a longer run of digits
    // is taken for an ID.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(ref).hasMatch()) {
        return std::nullopt;
    }
    return ref.toInt();
}

} // namespace

QString HistoryCommands::entryRef(const Json& request) {
    const QString ref = requireString(request, "entry").trimmed();
    if (ref.isEmpty()) {
        throw FormatError(QStringLiteral("\"entry\" is empty"));
    }
    return ref;
}

QCoro::Task<Json> HistoryCommands::list(Json request) {
    const std::optional<QString> query = optionalString(request, "query");
    const std::int64_t limit = optionalInt(request, "limit").value_or(kDefaultListed);
    if (limit < 1) {
        throw FormatError(QStringLiteral("\"limit\" must be at least 1"));
    }
    auto reading = _repository.history(query);
    const std::vector<ClipEntry> entries = co_await reading;
    Json listed = Json::array();
    // The limit only cuts off the copying: a limit of 500 over 30 entries lists 30.
    for (std::size_t i = 0; i < entries.size() && std::int64_t(i) < limit; ++i) {
        listed.push_back(entries[i].toJson());
    }
    co_return Json{{"ok", true}, {"entries", std::move(listed)}};
}

QCoro::Task<ClipEntry> HistoryCommands::entry(QString ref) {
    if (const std::optional<int> place = placeOf(ref)) {
        auto reading = _repository.history(std::nullopt);
        const std::vector<ClipEntry> entries = co_await reading;
        // Places count from 1, so 1 is entries[0], and 0 is refused before the subtraction below
        // could wrap around.
        if (*place < 1 || *place > int(entries.size())) {
            throw Error(
                QStringLiteral("no entry %1 in the history (it lists %2)").arg(*place).arg(entries.size()));
        }
        co_return entries[std::size_t(*place - 1)];
    }
    auto finding = _repository.byId(ref);
    const std::optional<ClipEntry> found = co_await finding;
    // byId can also yield a deleted entry, which counts as not found here.
    if (!found || found->deleted) {
        throw Error(QStringLiteral("no entry with the ID %1").arg(ref));
    }
    co_return *found;
}

QCoro::Task<Json> HistoryCommands::get(Json request) {
    auto finding = entry(entryRef(request));
    const ClipEntry found = co_await finding;
    Json answer{{"ok", true}, {"entry", found.toJson()}};
    if (found.type == ClipType::image && found.blobRef) {
        auto reading = _blobs.read(*found.blobRef);
        const std::optional<QByteArray> png = co_await reading;
        // Without the file the answer stays "ok" and just lacks "png".
        if (png) {
            answer["png"] = png->toBase64().toStdString();
        }
    }
    co_return answer;
}

} // namespace brindle
