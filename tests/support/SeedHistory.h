#pragma once

#include "core/Hashing.h"
#include "support/Await.h"
#include "support/SeedRepository.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace brindle::test {

// Fills the database of `dataDir` before the program opens it, as its earlier runs would have:
// the texts in the order given (the last one newest), captured at `clock`'s time.
inline void seedHistory(const QString& dataDir, const QStringList& texts, Clock& clock,
                        const QString& deviceId = QStringLiteral("e2e-device")) {
    SeedRepository seed(dataDir, clock, deviceId);
    ClipRepository& repository = seed.repository;
    for (const QString& text : texts) {
        const QByteArray utf8 = text.toUtf8();
        auto added = repository.addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt, utf8.size());
        ASSERT_TRUE(await(std::move(added)).has_value()) << "seed entry was taken for a duplicate";
    }
}

} // namespace brindle::test
