#pragma once

#include "data/FtsIndex.h"
#include "data/Sqlite.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace brindle {

// The clip database "brindle.db". One thread owns the connection and runs the statements
// handed to run() one at a time, in the order issued; each result is awaited on the loop.
// The file is opened, and migrated, by the first statement. A file that cannot be written is
// opened for reading, so the history still shows.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr auto kFileName = "brindle.db";

    enum class Access {
        readWrite,
        // For readers beside the program: nothing is created, migrated or written.
        readOnly,
    };

    explicit AppDatabase(const QString& path, QObject* parent = nullptr)
        : AppDatabase(path, Access::readWrite, parent) {}
    AppDatabase(const QString& path, Access access, QObject* parent = nullptr);
    // Finishes the statements already issued, then closes the connection and resumes their callers.
    ~AppDatabase() override;

    // Queues `work(connection)` for the database thread at once; awaiting the task yields its
    // result, or rethrows its exception, on the calling loop. The work runs as one transaction;
    // when it fails on a damaged full-text index, the index is dropped and the work runs again.
    template <typename F> QCoro::Task<std::invoke_result_t<F&, SqliteConnection&>> run(F work) {
        using R = std::invoke_result_t<F&, SqliteConnection&>;
        // A named awaiter: GCC 12 destroys temporaries inside co_await expressions twice.
        Call<R> call{this, std::function<R(SqliteConnection&)>(std::move(work)), {}, {}};
        co_return co_await call;
    }

    // Opens and migrates the file now rather than at the first statement.
    QCoro::Task<> open();

    // Whether history search may use the full-text index; known after the first statement.
    bool ftsAvailable() const { return _ftsAvailable.load(); }
    // Whether one- and two-character searches may use the short-search index; known after the
    // first statement.
    bool shortIndexAvailable() const { return _shortIndexAvailable.load(); }

    // Why the file could not be opened for writing, when it was opened for reading only;
    // known after the first statement.
    std::optional<QString> readOnlyReason() const;

    const QString& path() const { return _path; }

private:
    template <typename R> struct Call {
        AppDatabase* db;
        std::function<R(SqliteConnection&)> work;
        std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result{};
        std::exception_ptr error;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            db->post([this, handle] {
                try {
                    db->runGuarded([this](SqliteConnection& connection) {
                        if constexpr (std::is_void_v<R>) {
                            work(connection);
                        } else {
                            result.emplace(work(connection));
                        }
                    });
                } catch (...) {
                    error = std::current_exception();
                }
                return handle;
            });
        }
        R await_resume() {
            if (error) {
                std::rethrow_exception(error);
            }
            if constexpr (!std::is_void_v<R>) {
                return std::move(*result);
            }
        }
    };

    // Queues a job for the database thread; the coroutine it returns is resumed on the loop.
    void post(std::function<std::coroutine_handle<>()> job);
    void runGuarded(const std::function<void(SqliteConnection&)>& job);
    SqliteConnection& connection();
    std::unique_ptr<SqliteConnection> openForWriting();
    std::unique_ptr<SqliteConnection> openForReading(const DatabaseError& refused);
    void migrate(SqliteConnection& connection);
    // Queues the next step of the full-text index's check or rebuild behind the jobs queued now.
    void scheduleFtsStep();

    QString _path;
    Access _access;
    QThread _thread;
    QObject* _worker;                              // lives on _thread
    std::unique_ptr<SqliteConnection> _connection; // touched on _thread only
    std::atomic<bool> _ftsAvailable{false};
    std::atomic<bool> _shortIndexAvailable{false};
    FtsIndex _fts{_ftsAvailable, _shortIndexAvailable}; // touched on _thread only
    bool _ftsStepQueued = false;                        // touched on _thread only
    std::atomic<bool> _readOnly{false};
    QString _readOnlyReason; // written once, before _readOnly
};

} // namespace brindle
