/*
 * Writes a history of texts and images through a clip repository and a blob store, under a virtual
 * clock. Each round moves the clock, builds one content, stores it with its SHA-256 hash and
 * records the new ID; deletions follow once the entries exist. Words and pixels come from one
 * generator in call order, so an extra draw changes the content after it.
 */
#include "MixedHistory.h"

#include "core/Hashing.h"
#include "data/BlobStore.h"
#include "support/Await.h"
#include "support/SeedRepository.h"
#include "support/VirtualClock.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace brindle::test {
namespace {

QString wordsFrom(std::mt19937& random, int count) {
    static const char* const words[] = {"amber", "brook", "cinder",  "dune",  "ember", "fjord", "grove",
                                        "heath", "inlet", "juniper", "knoll", "larch", "marsh", "nettle"};
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    QStringList picked;
    for (int i = 0; i < count; ++i) {
        picked << QString::fromLatin1(words[pick(random)]);
    }
    return picked.join(u' ');
}

} // namespace

QByteArray noisePng(int side, std::mt19937& random) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            line[x] = 0xff000000u | (random() & 0x00ffffffu);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

SeededHistory seedMixedHistory(const QString& dataDir, const QString& deviceId, std::int64_t newestMs,
                               int texts, int images, int deleteEvery, std::mt19937& random) {
    const int total = texts + images;
    // Starts one second before the first entry, as the loop advances before it adds: with 10
    // entries, entry 0 lands at newestMs - 9000 and entry 9 exactly at newestMs.
    VirtualClock clock(newestMs - std::int64_t(total) * 1000);
    SeedRepository seed(dataDir, clock, deviceId);
    ClipRepository& repository = seed.repository;
    BlobStore blobs(QDir(dataDir).filePath(QStringLiteral("blobs")));
    SeededHistory seeded;
    // With 7 texts and 3 images, rounds 4, 6 and 8 make images and round 9 a text. The counts hold
    // only while images do not outnumber texts.
    for (int i = 0; i < total; ++i) {
        clock.advance(Millis(1000));
        // The images lie among the newest entries, every other one, so the first batch carries them.
        const bool image = i >= total - 2 * images && (total - i) % 2 == 0;
        std::optional<ClipEntry> added;
        if (image) {
            const QByteArray png = noisePng(200, random);
            const QString hash = sha256Hex(png);
            const QString ref = hash + QStringLiteral(".png");
            await(blobs.save(ref, png));
            added = await(repository.addCaptured(ClipType::image, hash, std::nullopt, ref, png.size()));
        } else {
            // The index keeps each text distinct even if the random words repeat, so its hash is
            // new.
            const QString text = QStringLiteral("%1 %2: %3").arg(deviceId).arg(i).arg(wordsFrom(random, 40));
            const QByteArray utf8 = text.toUtf8();
            added = await(
                repository.addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt, utf8.size()));
        }
        if (!added) {
            ADD_FAILURE() << "seed entry " << i << " was taken for a duplicate";
            return seeded;
        }
        seeded.ids << added->id;
        if (image) {
            seeded.imageIds << added->id;
        }
    }
    // With deleteEvery 5 and 12 entries, indexes 4 and 9 are deleted; it must be at least 1.
    // Deleted IDs also stay in ids.
    for (int i = deleteEvery - 1; i < total; i += deleteEvery) {
        EXPECT_EQ(await(repository.softDelete(seeded.ids[i])), 1);
        seeded.deletedIds << seeded.ids[i];
    }
    return seeded;
}

} // namespace brindle::test
