#pragma once

#include "protocol/ProtocolMessage.h"

#include <QString>

namespace brindle {

// Opens a blob transfer. `size` counts the bytes of this transfer (from `offset` to the end);
// `sha` always covers the whole content, so an interrupted transfer can resume.
struct BlobStartMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "blob-start";
    static inline const QString kPng = QStringLiteral("png");
    static inline const QString kApk = QStringLiteral("apk");

    QString ref;
    QString sha;
    std::int64_t size = 0;
    QString kind = kPng;
    std::int64_t offset = 0;

    BlobStartMessage(QString ref, QString sha, std::int64_t size, QString kind = kPng,
                     std::int64_t offset = 0);
    static BlobStartMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
