#pragma once

#include "core/Errors.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace brindle {

// An error reported by SQLite, with its message and SQLite's extended result code.
class DatabaseError : public Error {
public:
    static constexpr int kReadOnly = 8;    // SQLITE_READONLY
    static constexpr int kInterrupted = 9; // SQLITE_INTERRUPT

    explicit DatabaseError(const QString& message, int code = 0) : Error(message), _code(code) {}

    // The full-text index (our only virtual table) found its own data damaged.
    bool indexDamaged() const;
    // The file could not be opened for writing, or writing to it was refused.
    bool writeRefused() const;
    // The statement was stopped because its result was no longer wanted.
    bool interrupted() const { return _code == kInterrupted; }

private:
    int _code;
};

// Fails with DatabaseError::kInterrupted once `stop` is given and true: the check that work
// between statements makes, as interruptWhen does within one.
void throwIfStopped(const std::atomic<bool>* stop);

// One prepared statement; parameters are 1-based, columns 0-based, as in SQLite.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    // Uses a statement that the connection keeps prepared; `leased` is set until this ends,
    // when the statement is reset for its next use.
    Statement(sqlite3* db, sqlite3_stmt* kept, bool& leased);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const QString& value);
    // Binds UTF-8 bytes as text, unchanged.
    Statement& bind(int index, const QByteArray& utf8);
    Statement& bind(int index, const std::optional<QString>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bindNull(int index);

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    QString text(int column) const;
    // A text column's bytes as stored.
    QByteArray bytes(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    bool* _leased = nullptr; // of a kept statement
};

// One SQLite connection, used from one thread only.
class SqliteConnection {
public:
    enum class Mode {
        readWrite, // created when missing
        readOnly,
        // Read-only, and trusting that nobody changes the file: needs no lock or shared-memory
        // file beside it, so it reads a database in a folder that cannot be written.
        immutable,
    };

    explicit SqliteConnection(const QString& path, Mode mode = Mode::readWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const char* sql);
    Statement prepare(const char* sql) { return Statement(_db, sql); }
    // The statement for `sql`, prepared on its first use and kept for the next ones, for
    // statements that run often: preparing costs about as much as running a short one. A
    // statement still in use is prepared anew.
    Statement reuse(const std::string& sql);
    int userVersion();
    void setUserVersion(int version);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // Runs `body` as one transaction, or as a savepoint inside an open one; rolls back when it
    // throws. An error that made SQLite end the transaction itself (a damaged file, a full disk)
    // leaves nothing to roll back, and the body's own error is what propagates.
    template <typename F> auto transaction(F&& body) {
        exec("SAVEPOINT tx");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                release();
            } else {
                auto result = body();
                release();
                return result;
            }
        } catch (...) {
            rollbackOpenSavepoint();
            throw;
        }
    }

    bool inTransaction() const;
    // SQLite opened the file for reading only, as it does when the system refuses writing.
    bool isReadOnly() const;
    sqlite3* handle() const { return _db; }

    // While `stop` is given, a long statement checks it every few thousand steps and fails with
    // DatabaseError::kInterrupted once it is true; none ends the checks.
    void interruptWhen(const std::atomic<bool>* stop);

private:
    void release();
    void rollbackOpenSavepoint() noexcept;

    struct Kept {
        sqlite3_stmt* statement = nullptr;
        bool leased = false;
    };

    sqlite3* _db = nullptr;
    std::unordered_map<std::string, Kept> _kept;
};

} // namespace brindle
