#pragma once

#include "core/Errors.h"

#include <QString>
#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace brindle {

// An error reported by SQLite, with its message.
class DatabaseError : public Error {
public:
    using Error::Error;
};

// One prepared statement; parameters are 1-based, columns 0-based, as in SQLite.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const QString& value);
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
    std::optional<QString> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
};

// One SQLite connection, used from one thread only.
class SqliteConnection {
public:
    enum class Mode {
        readWrite, // created when missing
        readOnly,
    };

    explicit SqliteConnection(const QString& path, Mode mode = Mode::readWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const char* sql);
    Statement prepare(const char* sql) { return Statement(_db, sql); }
    int userVersion();
    void setUserVersion(int version);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // Runs `body` inside BEGIN/COMMIT, rolling back when it throws.
    template <typename F> auto transaction(F&& body) {
        exec("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                exec("COMMIT");
            } else {
                auto result = body();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
    }

private:
    sqlite3* _db = nullptr;
};

} // namespace brindle
