/*
 * Wraps the SQLite C interface so that failures in opening, preparing, binding and stepping become
 * DatabaseErrors, and destructors release statements and connections. A connection hands out
 * statements, prepared anew or leased from its cache, which the caller binds, steps and reads. A
 * leased statement goes back to the cache when its Statement ends, so statements must end before
 * their connection does. Transactions are savepoints that share one name, which lets them nest.
 */
#include "data/Sqlite.h"

#include <QUrl>
#include <sqlite3.h>

namespace brindle {
namespace {

// Reads the connection's last error, so it must run before another call on that connection
// replaces it.
[[noreturn]] void fail(sqlite3* db) {
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

int openFlags(SqliteConnection::Mode mode) {
    switch (mode) {
    case SqliteConnection::Mode::readWrite:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    case SqliteConnection::Mode::readOnly:
        return SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    case SqliteConnection::Mode::immutable:
        return SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    }
    return 0;
}

QByteArray openName(const QString& path, SqliteConnection::Mode mode) {
    if (mode != SqliteConnection::Mode::immutable) {
        return path.toUtf8();
    }
    // Encoding keeps a ? or # in the path from being read as URI syntax: /a b?.db becomes
    // file:/a%20b%3F.db?immutable=1.
    return "file:" + QUrl::toPercentEncoding(path, "/") + "?immutable=1";
}

} // namespace

static_assert(DatabaseError::kReadOnly == SQLITE_READONLY);
static_assert(DatabaseError::kInterrupted == SQLITE_INTERRUPT);

bool DatabaseError::indexDamaged() const {
    return _code == SQLITE_CORRUPT_VTAB;
}

bool DatabaseError::writeRefused() const {
    // The low byte is the primary code: SQLITE_READONLY_DBMOVED, 1032, gives 8, which is
    // SQLITE_READONLY.
    const int primary = _code & 0xff;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM;
}

Statement::Statement(sqlite3* db, const char* sql) : _db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr) != SQLITE_OK) {
        fail(db);
    }
}

// The flag lives in the connection's _kept map; its address stays valid because an unordered_map
// does not move its elements when it grows.
Statement::Statement(sqlite3* db, sqlite3_stmt* kept, bool& leased) : _db(db), _stmt(kept), _leased(&leased) {
    leased = true;
}

Statement::~Statement() {
    // Clearing the bindings keeps this use's values from reaching the next one.
    if (_leased) {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
        *_leased = false;
    } else {
        sqlite3_finalize(_stmt);
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK) {
        fail(_db);
    }
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    return bind(index, value.toUtf8());
}

Statement& Statement::bind(int index, const QByteArray& utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which the QString overload needs because its
    // UTF-8 array is gone once the call returns.
    if (sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(_db);
    }
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK) {
        fail(_db);
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(_db);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

QString Statement::text(int column) const {
    // The text is fetched before its size, so that the size is that of the UTF-8 form. A NULL
    // column gives a null pointer and size 0, hence a null QString.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column));
}

QByteArray Statement::bytes(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(_stmt, column));
}

std::optional<QString> Statement::optionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional<QString>(text(column));
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    return isNull(column) ? std::nullopt : std::optional<std::int64_t>(integer(column));
}

SqliteConnection::SqliteConnection(const QString& path, Mode mode) {
    if (sqlite3_open_v2(openName(path, mode).constData(), &_db, openFlags(mode), nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the error and must be closed
        // here, as the destructor does not run after this throw. The message and code are read
        // before the close.
        const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
        const int code = sqlite3_extended_errcode(_db);
        sqlite3_close(_db);
        throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(path, message), code);
    }
    sqlite3_busy_timeout(_db, 5000);
}

SqliteConnection::~SqliteConnection() {
    for (const auto& [sql, kept] : _kept) {
        sqlite3_finalize(kept.statement);
    }
    sqlite3_close_v2(_db);
}

Statement SqliteConnection::reuse(const std::string& sql) {
    Kept& kept = _kept[sql];
    // A nested use of the same SQL gets a statement of its own, finalized at its end, so the outer
    // one's position and bindings stay untouched.
    if (kept.leased) {
        return Statement(_db, sql.c_str());
    }
    if (!kept.statement && sqlite3_prepare_v3(_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                              &kept.statement, nullptr) != SQLITE_OK) {
        _kept.erase(sql);
        fail(_db);
    }
    return Statement(_db, kept.statement, kept.leased);
}

void SqliteConnection::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(_db));
        sqlite3_free(error);
        throw DatabaseError(message, sqlite3_extended_errcode(_db));
    }
}

bool SqliteConnection::inTransaction() const {
    return sqlite3_get_autocommit(_db) == 0;
}

bool SqliteConnection::isReadOnly() const {
    return sqlite3_db_readonly(_db, "main") == 1;
}

void SqliteConnection::release() {
    // SQLite may have ended the transaction by itself, and releasing a savepoint that is gone
    // would fail.
    if (inTransaction()) {
        exec("RELEASE tx");
    }
}

void SqliteConnection::rollbackOpenSavepoint() noexcept {
    if (inTransaction()) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow.
        // Both act on the innermost tx, and their errors are dropped because transaction() is
        // rethrowing the body's own.
        sqlite3_exec(_db, "ROLLBACK TO tx; RELEASE tx", nullptr, nullptr, nullptr);
    }
}

void throwIfStopped(const std::atomic<bool>* stop) {
    if (stop && stop->load()) {
        throw DatabaseError(QStringLiteral("interrupted"), DatabaseError::kInterrupted);
    }
}

// SQLite keeps the pointer, so the flag must outlive the checks. A nonzero result from the handler
// makes the running statement fail with SQLITE_INTERRUPT, which step() throws; 0 steps and a null
// handler switch the checks off.
void SqliteConnection::interruptWhen(const std::atomic<bool>* stop) {
    constexpr int kStepsBetweenChecks = 4000;
    const auto check = [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; };
    sqlite3_progress_handler(_db, stop ? kStepsBetweenChecks : 0, stop ? +check : nullptr,
                             const_cast<std::atomic<bool>*>(stop));
}

int SqliteConnection::userVersion() {
    Statement statement(_db, "PRAGMA user_version");
    return statement.step() ? int(statement.integer(0)) : 0;
}

void SqliteConnection::setUserVersion(int version) {
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8().constData());
}

std::int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(_db);
}

} // namespace brindle
