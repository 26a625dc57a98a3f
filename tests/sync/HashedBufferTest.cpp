#include "sync/HashedBuffer.h"

#include "core/Hashing.h"
#include "support/Await.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brindle;

// However the bytes come, and however many of them were hashed on the thread pool while more
// came, the digest is the whole content's and the bytes are the content.
TEST(HashedBufferTest, DigestIsTheWholeContentsWhateverThePieces) {
    QByteArray content(5 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator random(3);
    for (char& c : content) {
        c = char(random.bounded(256));
    }
    for (const qsizetype piece : {qsizetype(1), qsizetype(49'152), qsizetype(1024 * 1024), content.size()}) {
        SCOPED_TRACE(piece);
        // Bytes one at a time stop just past the first piece worth a job of its own.
        const QByteArray whole = piece == 1 ? content.left(1024 * 1024 + 3) : content;
        HashedBuffer buffer(whole.size());
        for (qsizetype offset = 0; offset < whole.size(); offset += piece) {
            buffer.append(QByteArrayView(whole).sliced(offset, std::min(piece, whole.size() - offset)));
        }
        const auto [bytes, digest] = test::await(buffer.finish());
        EXPECT_EQ(digest, sha256Hex(whole));
        EXPECT_TRUE(bytes == whole);
    }
}
