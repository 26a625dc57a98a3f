#include "protocol/BlobChunkMessage.h"

#include "core/Errors.h"

namespace brindle {

BlobChunkMessage::BlobChunkMessage(QString ref, std::int64_t seq, QByteArray bytes)
    : ref(std::move(ref)), seq(seq), bytes(std::move(bytes)) {}

BlobChunkMessage BlobChunkMessage::fromJson(const Json& object) {
    QString ref = requireString(object, "ref");
    const std::int64_t seq = requireInt(object, "seq");
    if (!object.contains("d") || !object["d"].is_string()) {
        throw FormatError(QStringLiteral("\"d\" must be a string"));
    }
    const std::string& text = object["d"].get_ref<const std::string&>();
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw FormatError(QStringLiteral("\"d\" must be Base64"));
    }
    return BlobChunkMessage(std::move(ref), seq, std::move(*decoded));
}

Json BlobChunkMessage::toJson() const {
    const QByteArray base64 = bytes.toBase64();
    return Json{{"t", kType},
                {"ref", toStd(ref)},
                {"seq", seq},
                {"d", std::string(base64.constData(), std::size_t(base64.size()))}};
}

} // namespace brindle
