#include "SessionPeer.h"
#include "SyncServiceProbe.h"
#include "core/Hashing.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// Bytes that differ from one offset to the next, so a piece from the wrong place shows.
QByteArray installerBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + i / 251) % 256);
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString apkRefOf(const QByteArray& bytes) {
    return QStringLiteral("brindle-") + sha256Hex(bytes).left(12) + QStringLiteral(".apk");
}

// The values the engine's installer progress took, as its listeners heard them.
struct ProgressSeen {
    explicit ProgressSeen(SyncService& service) {
        QObject::connect(&service, &SyncService::changed, &listening, [this, &service] {
            if (values.empty() || values.back() != service.apkProgress()) {
                values.push_back(service.apkProgress());
            }
        });
    }
    std::vector<std::optional<double>> values;
    QObject listening; // the connection ends with it
};

// A start as any peer may write it, with offsets our own messages never carry.
class WrittenStart final : public ProtocolMessage {
public:
    WrittenStart(const BlobStartMessage& start) : _json(start.toJson()) {
        if (start.offset != 0) {
            _json["off"] = start.offset;
        }
    }
    std::string_view type() const override { return BlobStartMessage::kType; }
    Json toJson() const override { return _json; }

private:
    Json _json;
};

SyncServiceOptions withInstallerDir(VirtualClock& clock, const QString& folder) {
    SyncServiceOptions options = loopbackOptions(clock);
    options.installerDir = folder;
    return options;
}

class ApkTransferTest : public ::testing::Test {
protected:
    void SetUp() override { engine.service.start(); }

    QString updateDir() const { return engine.dir.file(QStringLiteral("update")); }
    QString partFile() const { return updateDir() + QStringLiteral("/brindle-update.apk.part"); }
    QString updateFile() const { return updateDir() + QStringLiteral("/brindle-update.apk"); }

    // Asks the engine for its installer as a phone does.
    static void request(SessionPeer& peer, std::optional<Json> offset) {
        Json message{{"t", "request-apk"}};
        if (offset) {
            message["off"] = *offset;
        }
        peer.scripted.send(message);
    }
    // Sends the engine an installer transfer: a start, the chunks and the end.
    static void sendInstaller(SessionPeer& peer, const QString& ref, const QString& sha,
                              const QByteArray& bytes, std::int64_t offset, qsizetype chunk = 65'536) {
        peer.send(std::make_shared<BlobStartMessage>(ref, sha, bytes.size(), BlobStartMessage::kApk, offset));
        std::int64_t seq = 0;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            peer.send(std::make_shared<BlobChunkMessage>(ref, seq++, bytes.mid(at, chunk)));
        }
        peer.send(std::make_shared<BlobEndMessage>(ref));
    }
    // Sends something the engine answers with "done" and waits for that answer: whatever the
    // messages before it made the engine do up to its first wait is done by then.
    static void roundTrip(SessionPeer& peer) {
        const int before = int(peer.all<SyncDoneMessage>().size());
        peer.send(std::make_shared<SyncRequestMessage>(QStringList{QStringLiteral("nobody")}));
        ASSERT_TRUE(peer.waitFor("done", before + 1));
    }

    LogCapture log;
    VirtualClock clock;
    TempDir programDir;
    Engine engine{QStringLiteral("engine"), withInstallerDir(clock, programDir.path())};
};

} // namespace

// The installer goes out as one start naming the whole file's digest, the rest of the file from
// the requested offset in blocks of 64 KiB, and an end; an offset beyond the file's end, a
// negative one, one of another type or none at all means the whole file, and one equal to its
// length sends a start of size 0 and the end alone.
TEST_F(ApkTransferTest, ServesTheInstallerFromTheRequestedOffset) {
    const QByteArray bytes = installerBytes(150'000);
    const QString path = programDir.file(QStringLiteral("brindle.apk"));
    writeFile(path, bytes);
    struct Case {
        const char* name;
        std::optional<Json> offset;
        std::int64_t servedFrom;
        std::vector<qsizetype> chunks;
    };
    const Case cases[] = {
        {"from the start", Json(0), 0, {65'536, 65'536, 18'928}},
        {"no offset", std::nullopt, 0, {65'536, 65'536, 18'928}},
        {"resumed", Json(100'000), 100'000, {50'000}},
        {"the length itself", Json(150'000), 150'000, {}},
        {"beyond the end", Json(150'001), 0, {65'536, 65'536, 18'928}},
        {"negative", Json(-1), 0, {65'536, 65'536, 18'928}},
        {"a text", Json("100000"), 0, {65'536, 65'536, 18'928}},
    };
    SessionPeer peer(engine, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.received.clear();
        log.clear();
        request(peer, c.offset);
        ASSERT_TRUE(peer.waitFor("blob-end"));

        const auto start = peer.all<BlobStartMessage>();
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(start[0]->ref, apkRefOf(bytes));
        EXPECT_EQ(start[0]->sha, sha256Hex(bytes));
        EXPECT_EQ(start[0]->kind, BlobStartMessage::kApk);
        EXPECT_EQ(start[0]->offset, c.servedFrom);
        EXPECT_EQ(start[0]->size, 150'000 - c.servedFrom);
        std::vector<qsizetype> sizes;
        QByteArray sent;
        const auto chunks = peer.all<BlobChunkMessage>();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i]->seq, std::int64_t(i));
            sizes.push_back(chunks[i]->bytes.size());
            sent += chunks[i]->bytes;
        }
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(sent, bytes.mid(c.servedFrom));
        EXPECT_EQ(peer.all<BlobEndMessage>().front()->ref, apkRefOf(bytes));
        EXPECT_EQ(
            log.count(QStringLiteral("serving apk %1 (150000 bytes) from %2").arg(path).arg(c.servedFrom)),
            1);
    }
}

// Without "brindle.apk", the first file whose name ends in ".apk" in any case is served, a
// folder so named is passed over, and the data directory is looked in after the program's own
// folder; with none anywhere the request is only logged.
TEST_F(ApkTransferTest, FindsTheInstallerBesideTheProgram) {
    struct Case {
        const char* name;
        QStringList programFiles;
        QStringList dataFiles;
        QString served; // empty: none
    };
    const Case cases[] = {
        {"the preferred name first", {"a.apk", "brindle.apk"}, {}, "brindle.apk"},
        {"upper case, after a folder", {"a.apk/", "b.txt", "c.APK"}, {}, "c.APK"},
        {"the data directory", {"a.apk/"}, {"phone.apk"}, "phone.apk"},
        {"none", {"a.apk/", "apk"}, {"b.apk/"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        SyncServiceOptions options = withInstallerDir(clock, folder.path());
        Engine server(QStringLiteral("server"), options);
        server.service.start();
        const auto place = [](const TempDir& dir, const QString& name) {
            if (name.endsWith(u'/')) {
                QDir().mkpath(dir.file(name));
            } else {
                writeFile(dir.file(name), installerBytes(10));
            }
        };
        for (const QString& name : c.programFiles) {
            place(folder, name);
        }
        for (const QString& name : c.dataFiles) {
            place(server.dir, name);
        }
        log.clear();
        SessionPeer asking(server, clock, QStringLiteral("asking"));
        request(asking, Json(0));
        if (c.served.isEmpty()) {
            ASSERT_TRUE(spinUntil(
                [&] { return log.count(QStringLiteral("apk request but no apk beside exe")) == 1; }));
            roundTrip(asking);
            EXPECT_TRUE(asking.all<BlobStartMessage>().empty());
        } else {
            ASSERT_TRUE(asking.waitFor("blob-end"));
            const TempDir& holder = c.dataFiles.contains(c.served) ? server.dir : folder;
            EXPECT_EQ(
                log.count(QStringLiteral("serving apk %1 (10 bytes) from 0").arg(holder.file(c.served))), 1);
        }
    }
}

// An installer from a peer goes to the part file, is checked against the announced digest and
// length, and is then offered under the fixed name; the part file stays. A second one replaces
// the first under the same path.
TEST_F(ApkTransferTest, AReceivedInstallerIsCheckedAndOffered) {
    SessionPeer peer(engine, clock);
    for (const qsizetype size : {150'000, 1'000}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = installerBytes(size).append(char(size % 7));
        sendInstaller(peer, apkRefOf(bytes), sha256Hex(bytes), bytes, 0);
        ASSERT_TRUE(spinUntil(
            [&] { return log.count(QStringLiteral("apk update ready: ")) == (size == 1'000 ? 2 : 1); }));
        EXPECT_EQ(
            log.count(QStringLiteral("apk update ready: %1 (%2 bytes)").arg(updateFile()).arg(bytes.size())),
            1);
        EXPECT_EQ(engine.service.apkUpdatePath(), updateFile());
        EXPECT_EQ(engine.service.apkProgress(), std::nullopt);
        EXPECT_EQ(readFile(updateFile()), bytes);
        EXPECT_EQ(readFile(partFile()), bytes);
        EXPECT_FALSE(QFile::exists(updateFile() + QStringLiteral(".tmp")));
    }
    EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 0u);
}

// A transfer resumed at 1,000 of 2,000 bytes appends to the part file; its progress starts at 0
// and jumps to the share held with the first chunk. From the start, listeners hear of steps of
// about two percent, and of none once the installer is in place.
TEST_F(ApkTransferTest, ProgressCountsWhatWasHeldBefore) {
    SessionPeer peer(engine, clock);
    const QByteArray whole = installerBytes(2'000);
    writeFile(partFile(), whole.left(1'000));
    ProgressSeen resumed(engine.service);
    sendInstaller(peer, apkRefOf(whole), sha256Hex(whole), whole.mid(1'000), 1'000, 100);
    ASSERT_TRUE(spinUntil([&] { return engine.service.apkUpdatePath().has_value(); }));
    EXPECT_EQ(readFile(updateFile()), whole);
    ASSERT_GE(resumed.values.size(), 3u);
    EXPECT_EQ(resumed.values[0], 0.0);
    EXPECT_GE(resumed.values[1].value_or(0), 0.5);
    EXPECT_EQ(resumed.values.back(), std::nullopt);

    const QByteArray other = installerBytes(10'000);
    ProgressSeen fresh(engine.service);
    sendInstaller(peer, apkRefOf(other), sha256Hex(other), other, 0, 100);
    // The file is in place a moment before the engine reports it.
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("apk update ready: ")) == 2; }));
    EXPECT_EQ(readFile(updateFile()), other);
    ASSERT_GE(fresh.values.size(), 3u);
    EXPECT_EQ(fresh.values.front(), 0.0);
    EXPECT_EQ(fresh.values[fresh.values.size() - 2], 1.0);
    EXPECT_EQ(fresh.values.back(), std::nullopt);
    for (std::size_t i = 1; i + 2 < fresh.values.size(); ++i) {
        const double step = *fresh.values[i] - *fresh.values[i - 1];
        EXPECT_GE(step, 0.0199) << i;
        EXPECT_LE(step, 0.0301) << i;
    }
}

// A start with an offset equal to what the part file holds and size 0 finishes the installer
// with no chunk; progress is complete from the start.
TEST_F(ApkTransferTest, AStartOfNothingFinishesAFullPartFile) {
    SessionPeer peer(engine, clock);
    const QByteArray whole = installerBytes(5'000);
    writeFile(partFile(), whole);
    ProgressSeen seen(engine.service);
    sendInstaller(peer, apkRefOf(whole), sha256Hex(whole), {}, 5'000);
    ASSERT_TRUE(spinUntil([&] { return engine.service.apkUpdatePath().has_value(); }));
    EXPECT_EQ(readFile(updateFile()), whole);
    EXPECT_EQ(seen.values, (std::vector<std::optional<double>>{1.0, std::nullopt}));
}

// An installer whose digest or length is not the announced one is not offered: the part file is
// deleted, so that the next request starts over, and no one is asked again.
TEST_F(ApkTransferTest, AWrongInstallerDeletesThePartFile) {
    const QByteArray whole = installerBytes(3'000);
    const QString ref = apkRefOf(whole);
    struct Case {
        const char* name;
        QByteArray held;
        QString sha;
        QByteArray sent;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"another digest", {}, sha256Hex(whole.left(10)), whole, 0},
        {"an offset the part file does not hold", whole.left(1'000), sha256Hex(whole), whole.mid(2'000),
         2'000},
        {"a damaged byte", {}, sha256Hex(whole), QByteArray(whole).replace(5, 1, "?"), 0},
    };
    SessionPeer peer(engine, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writeFile(partFile(), c.held);
        sendInstaller(peer, ref, c.sha, c.sent, c.offset);
        ASSERT_TRUE(
            spinUntil([&] { return log.count(QStringLiteral("apk rejected: sha mismatch ") + ref) == 1; }));
        EXPECT_FALSE(QFile::exists(partFile()));
        EXPECT_FALSE(QFile::exists(updateFile()));
        EXPECT_EQ(engine.service.apkUpdatePath(), std::nullopt);
        EXPECT_EQ(engine.service.apkProgress(), std::nullopt);
        roundTrip(peer);
        EXPECT_TRUE(peer.all<SyncRequestMessage>().empty());
    }
}

// Starts of an installer that no honest peer sends are logged and ignored, with their chunks and
// end; the link stays, and nothing is written anywhere.
TEST_F(ApkTransferTest, BadStartsAreRejected) {
    const QByteArray bytes = installerBytes(100);
    const QString sha = sha256Hex(bytes);
    struct Case {
        const char* name;
        QString ref;
        std::int64_t size;
        std::int64_t offset;
        QString logged;
    };
    const Case cases[] = {
        {"a slash", "../../evil.apk", 100, 0, "../../evil.apk"},
        {"a folder", "update/x.apk", 100, 0, "update/x.apk"},
        {"a space", "brindle 1.apk", 100, 0, "brindle 1.apk"},
        {"two dots", "brindle..apk", 100, 0, "brindle..apk"},
        {"a line break", "x.apk\n", 100, 0, "x.apk?"},
        {"another extension", "brindle.png", 100, 0, "brindle.png"},
        {"no name", "", 100, 0, ""},
        {"a negative size", "brindle-1.apk", -1, 0, "brindle-1.apk"},
        {"over the limit", "brindle-1.apk", 52'428'801, 0, "brindle-1.apk"},
        {"a negative offset", "brindle-1.apk", 100, -1, "brindle-1.apk"},
        {"a whole over the limit", "brindle-1.apk", 100, 52'428'701, "brindle-1.apk"},
    };
    SessionPeer peer(engine, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        peer.send(std::make_shared<WrittenStart>(
            BlobStartMessage(c.ref, sha, c.size, BlobStartMessage::kApk, c.offset)));
        peer.send(std::make_shared<BlobChunkMessage>(c.ref, 0, bytes));
        peer.send(std::make_shared<BlobEndMessage>(c.ref));
        roundTrip(peer);
        EXPECT_EQ(log.count(QStringLiteral("apk rejected: bad start ") + c.logged), 1);
        EXPECT_EQ(engine.service.apkProgress(), std::nullopt);
        EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 0u);
    }
    EXPECT_FALSE(QFile::exists(updateDir()));
    EXPECT_EQ(engine.in(PeerState::synced).size(), 1);

    // The largest installer a start may announce is taken.
    peer.send(std::make_shared<BlobStartMessage>(QStringLiteral("brindle-1.apk"), sha, 52'428'800,
                                                 BlobStartMessage::kApk));
    roundTrip(peer);
    EXPECT_EQ(engine.service.apkProgress(), 0.0);
}

// Between two engines: the one asking gets the other's installer, and after its link dropped in
// the middle it asks again from what its part file holds and gets the rest.
TEST_F(ApkTransferTest, AnInterruptedHandOverResumes) {
    const QByteArray bytes = installerBytes(1'000'000);
    const QString path = programDir.file(QStringLiteral("brindle.apk"));
    writeFile(path, bytes);
    TempDir elsewhere;
    Engine phone(QStringLiteral("phone"), withInstallerDir(clock, elsewhere.path()));
    phone.service.start();
    const auto ask = [&](std::int64_t offset) {
        ASSERT_TRUE(phone.link(engine));
        SyncServiceProbe::conns(phone.service)
            .front()
            ->bridge->sendControl(Json{{"t", "request-apk"}, {"off", offset}});
    };
    // The link drops as soon as a tenth has arrived.
    QMetaObject::Connection cut = QObject::connect(&phone.service, &SyncService::changed, [&] {
        if (phone.service.apkProgress().value_or(0) >= 0.1 && !phone.service.peers().isEmpty()) {
            phone.service.closePeer(phone.service.peers().front().key);
        }
    });
    ask(0);
    ASSERT_TRUE(
        spinUntil([&] { return phone.service.peers().isEmpty() && engine.service.peers().isEmpty(); }));
    QObject::disconnect(cut);
    const QString part = phone.dir.file(QStringLiteral("update/brindle-update.apk.part"));
    const qint64 held = QFileInfo(part).size();
    EXPECT_EQ(held, 2 * 65'536);
    EXPECT_EQ(readFile(part), bytes.left(held));
    EXPECT_EQ(phone.service.apkUpdatePath(), std::nullopt);
    EXPECT_EQ(phone.service.apkProgress(), std::nullopt);

    ask(held);
    ASSERT_TRUE(spinUntil([&] { return phone.service.apkUpdatePath().has_value(); }));
    EXPECT_EQ(readFile(*phone.service.apkUpdatePath()), bytes);
    EXPECT_EQ(*phone.service.apkUpdatePath(), phone.dir.file(QStringLiteral("update/brindle-update.apk")));
    EXPECT_EQ(log.count(QStringLiteral("serving apk %1 (1000000 bytes) from %2").arg(path).arg(held)), 1);
}
