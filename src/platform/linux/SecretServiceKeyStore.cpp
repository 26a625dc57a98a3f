#include "platform/linux/SecretServiceKeyStore.h"

#include <QPromise>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <qcoro/qcorofuture.h>

// GLib's D-Bus headers name struct members `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace brindle {
namespace {

constexpr auto kSchemaName = "brindle.Secret";
constexpr auto kEntryAttribute = "entry";
constexpr auto kItemLabel = "Brindle device key";

template <typename T> using GPtr = std::unique_ptr<T, void (*)(gpointer)>;

// A failed call. No answer from anyone on the bus counts as no service there at all.
[[noreturn]] void fail(const char* what, GError* error) {
    const QString text = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(error->message));
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        throw KeyStoreUnavailable(text);
    }
    throw KeyStoreError(text);
}

// One conversation with the service, from one worker thread.
class Conversation {
public:
    explicit Conversation(GCancellable* cancellable)
        : _cancellable(cancellable),
          _schema(secret_schema_new(kSchemaName, SECRET_SCHEMA_NONE, kEntryAttribute,
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr),
                  reinterpret_cast<void (*)(gpointer)>(secret_schema_unref)) {
        GError* error = nullptr;
        // The service proxy always talks over the process's shared session bus connection. Taken
        // here first so that a bus that goes away only fails the calls instead of ending the
        // process, which is what a shared connection does by default.
        _connection = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
        if (!_connection) {
            const QString text = QStringLiteral("no session bus: ") + QString::fromUtf8(error->message);
            g_error_free(error);
            throw KeyStoreUnavailable(text);
        }
        g_dbus_connection_set_exit_on_close(_connection, FALSE);
        _service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            cancellable, &error);
        if (!_service) {
            close();
            fail("Secret Service", error);
        }
    }

    ~Conversation() { close(); }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    KeyStoreRead read(const QString& name) {
        GPtr<SecretItem> item = find(name);
        if (!item) {
            // Items of a locked collection may not show at all: unlock it before trusting "none".
            GPtr<SecretCollection> collection = defaultCollection();
            if (collection && secret_collection_get_locked(collection.get())) {
                if (!unlock(G_OBJECT(collection.get()))) {
                    return KeyStoreRead::locked();
                }
                item = find(name);
            }
        }
        if (!item) {
            return KeyStoreRead::missing();
        }
        if (secret_item_get_locked(item.get()) && !unlock(G_OBJECT(item.get()))) {
            return KeyStoreRead::locked();
        }
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item.get(), _cancellable, &error)) {
            fail("Secret Service read", error);
        }
        SecretValue* value = secret_item_get_secret(item.get());
        if (!value) {
            throw KeyStoreError(QStringLiteral("Secret Service read: the item holds no secret"));
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray secret(bytes, qsizetype(length));
        secret_value_unref(value);
        return KeyStoreRead::found(std::move(secret));
    }

    void write(const QString& name, const QByteArray& secret) {
        GError* error = nullptr;
        const QByteArray entry = name.toUtf8();
        GPtr<GHashTable> attributes(
            secret_attributes_build(_schema.get(), kEntryAttribute, entry.constData(), nullptr),
            reinterpret_cast<void (*)(gpointer)>(g_hash_table_unref));
        GPtr<SecretValue> value(secret_value_new(secret.constData(), secret.size(), "text/plain"),
                                reinterpret_cast<void (*)(gpointer)>(secret_value_unref));
        if (!secret_service_store_sync(_service, _schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       kItemLabel, value.get(), _cancellable, &error)) {
            fail("Secret Service write", error);
        }
    }

private:
    GPtr<SecretItem> find(const QString& name) {
        GError* error = nullptr;
        const QByteArray entry = name.toUtf8();
        GPtr<GHashTable> attributes(
            secret_attributes_build(_schema.get(), kEntryAttribute, entry.constData(), nullptr),
            reinterpret_cast<void (*)(gpointer)>(g_hash_table_unref));
        // Locked items too, without unlocking: whether to unlock is decided here.
        GList* items = secret_service_search_sync(_service, _schema.get(), attributes.get(),
                                                  SECRET_SEARCH_ALL, _cancellable, &error);
        if (error) {
            fail("Secret Service search", error);
        }
        GPtr<SecretItem> first(items ? static_cast<SecretItem*>(g_object_ref(items->data)) : nullptr,
                               g_object_unref);
        g_list_free_full(items, g_object_unref);
        return first;
    }

    GPtr<SecretCollection> defaultCollection() {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            _service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, _cancellable, &error);
        if (error) {
            fail("Secret Service collection", error);
        }
        return {collection, g_object_unref};
    }

    // Asks the service to unlock `object`; false when it stayed locked (the prompt was dismissed,
    // or nobody was there to answer it).
    bool unlock(GObject* object) {
        GError* error = nullptr;
        GList objects{object, nullptr, nullptr};
        GList* unlocked = nullptr;
        const gint count = secret_service_unlock_sync(_service, &objects, _cancellable, &unlocked, &error);
        g_list_free_full(unlocked, g_object_unref);
        if (error) {
            fail("Secret Service unlock", error);
        }
        return count > 0;
    }

    void close() {
        if (_service) {
            g_object_unref(_service);
            _service = nullptr;
        }
        if (_connection) {
            g_object_unref(_connection);
            _connection = nullptr;
        }
    }

    GCancellable* _cancellable;
    GPtr<SecretSchema> _schema;
    GDBusConnection* _connection = nullptr;
    SecretService* _service = nullptr;
};

// The result of a call that a worker thread and a timer race to give; only the first counts.
template <typename T> struct Outcome {
    std::atomic_flag settled;
    QPromise<T> promise;
    GPtr<GCancellable> cancellable{g_cancellable_new(), g_object_unref};

    void succeed(T value) {
        if (!settled.test_and_set()) {
            promise.addResult(std::move(value));
            promise.finish();
        }
    }
    void fail(std::exception_ptr error) {
        if (!settled.test_and_set()) {
            promise.setException(error);
            promise.finish();
        }
    }
};

// Runs `job` on a worker thread and gives its result, or fails once `timeout` has passed: the
// job is then cancelled and whatever it still yields is dropped.
template <typename T>
QCoro::Task<T> withinLimit(Clock& clock, Millis timeout, std::function<T(GCancellable*)> job) {
    auto outcome = std::make_shared<Outcome<T>>();
    outcome->promise.start();
    QFuture<T> future = outcome->promise.future();
    QThreadPool::globalInstance()->start([outcome, job = std::move(job)] {
        try {
            outcome->succeed(job(outcome->cancellable.get()));
        } catch (...) {
            outcome->fail(std::current_exception());
        }
    });
    // Settled before the cancel: the cancelled job wakes at once and would otherwise be first to
    // report, with glib's "Operation was cancelled" in place of the reason.
    const Clock::TimerId timer = clock.schedule(timeout, [outcome, timeout] {
        outcome->fail(std::make_exception_ptr(KeyStoreError(
            QStringLiteral("the Secret Service did not answer within %1 ms").arg(timeout.count()))));
        g_cancellable_cancel(outcome->cancellable.get());
    });
    try {
        T result = co_await future;
        clock.cancel(timer);
        co_return result;
    } catch (...) {
        clock.cancel(timer);
        throw;
    }
}

} // namespace

QCoro::Task<KeyStoreRead> SecretServiceKeyStore::read(QString name) {
    auto reading = withinLimit<KeyStoreRead>(_clock, _timeout,
                                             [name](GCancellable* c) { return Conversation(c).read(name); });
    co_return co_await reading;
}

QCoro::Task<void> SecretServiceKeyStore::write(QString name, QByteArray value) {
    auto writing = withinLimit<bool>(_clock, _timeout, [name, value](GCancellable* c) {
        Conversation(c).write(name, value);
        return true;
    });
    co_await writing;
}

} // namespace brindle
