/*
 * Maps an id, a name and a version to and from short JSON keys; reading requires all three and
 * does not check "t".
 */
#include "protocol/HelloMessage.h"

namespace brindle {

HelloMessage::HelloMessage(QString id, QString name, std::int64_t version)
    : id(std::move(id)), name(std::move(name)), version(version) {}

HelloMessage HelloMessage::fromJson(const Json& object) {
    return HelloMessage(requireString(object, "id"), requireString(object, "nm"), requireInt(object, "v"));
}

Json HelloMessage::toJson() const {
    return Json{{"t", kType}, {"id", toStd(id)}, {"nm", toStd(name)}, {"v", version}};
}

} // namespace brindle
