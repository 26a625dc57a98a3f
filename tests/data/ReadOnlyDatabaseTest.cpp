#include "RepositoryFixture.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// A reader beside the program: it opens the history the program wrote, lists and searches it
// by the same rules, and neither writes nor creates anything.
class ReadOnlyDatabaseTest : public RepositoryFixture {
protected:
    void SetUp() override {
        store(
            {textEntry(QStringLiteral("a"), Hlc(1000, 0, QStringLiteral("n")), QStringLiteral("older words")),
             textEntry(QStringLiteral("b"), Hlc(2000, 0, QStringLiteral("n")),
                       QStringLiteral("newer words"))});
    }

    AppDatabase reader{database.path(), AppDatabase::Access::readOnly};
    ClipRepository readerRepository{reader, localClock, [this] { return retention; }, clock};
};

// The reader lists the program's entries in the popup's order and searches them through the index.
TEST_F(ReadOnlyDatabaseTest, ListsAndSearchesWhatTheProgramStored) {
    const std::vector<ClipEntry> listed = await(readerRepository.history(std::nullopt));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, QStringLiteral("b"));
    EXPECT_TRUE(reader.ftsAvailable()) << "the reader searches without the full-text index";
    const std::vector<ClipEntry> found = await(readerRepository.history(QStringLiteral("older wo")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, QStringLiteral("a"));
}

// An edit through the reader fails and changes nothing; a file that is not there is not made.
TEST_F(ReadOnlyDatabaseTest, WritesNothing) {
    EXPECT_THROW(await(readerRepository.softDelete(QStringLiteral("a"))), DatabaseError);
    EXPECT_EQ(await(repository.history(std::nullopt)).size(), 2u);

    AppDatabase missing(dir.file(QStringLiteral("missing.db")), AppDatabase::Access::readOnly);
    EXPECT_THROW(await(missing.open()), DatabaseError);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing.db"))));
}

} // namespace
