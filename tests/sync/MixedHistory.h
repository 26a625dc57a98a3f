#pragma once

#include <QString>
#include <QStringList>
#include <random>

namespace brindle::test {

// What was seeded: the IDs of the entries, oldest first, and of the images among them.
struct SeededHistory {
    QStringList ids;
    QStringList imageIds;
    QStringList deletedIds;
};

// Fills the database and blob folder of `dataDir` before the program opens it, as its earlier
// runs would have: `texts` texts of a few hundred characters and `images` noisy PNGs of about
// 160 KB (four blob chunks each) among the newest entries, one entry a second up to
// `newestMs`, of which every `deleteEvery`-th is then deleted. Contents come from `random`.
SeededHistory seedMixedHistory(const QString& dataDir, const QString& deviceId, std::int64_t newestMs,
                               int texts, int images, int deleteEvery, std::mt19937& random);

// A PNG of `side` × `side` pixels of noise from `random`: it does not compress.
QByteArray noisePng(int side, std::mt19937& random);

} // namespace brindle::test
