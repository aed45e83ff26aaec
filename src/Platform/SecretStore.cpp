/*
 * Wraps libsecret's synchronous calls to read, replace, create and delete one secret-service item
 * keyed by "service" and "account" attributes. Each public operation builds a Cancellable from the
 * store's stop token. It then either runs findItems, which connects and searches without
 * unlocking, or, for add, fetches the service and default collection directly. A locked item or
 * collection ends an operation with refused before anything is written. Each GError is mapped to a
 * Status through statusOf, and GLib objects, errors, tables and values are owned by unique_ptrs
 * whose deleters release them.
 */
#include "Platform/SecretStore.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <stop_token>
#include <vector>

namespace Platform {
namespace {

using Status = SecretStore::Status;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ErrorPointer = std::unique_ptr<GError, ErrorFree>;
// Every GObject type shares one deleter, since g_object_unref takes a plain gpointer.
template <typename T> using ObjectPointer = std::unique_ptr<T, ObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePointer = std::unique_ptr<SecretValue, ValueUnref>;

/// Cancels the calls of one operation once a stop is requested; at once when it already was.
class Cancellable {
public:
    // If stop was already requested, the stop_callback runs Cancel inside this constructor, so the
    // GCancellable starts cancelled and the first libsecret call fails, which statusOf turns into
    // failure rather than refused.
    explicit Cancellable(const std::stop_token& stop)
        : cancellable_(g_cancellable_new()), onStop_(stop, Cancel{cancellable_.get()}) {}
    GCancellable* get() const { return cancellable_.get(); }

private:
    struct Cancel {
        GCancellable* cancellable;
        void operator()() const { g_cancellable_cancel(cancellable); }
    };

    // Declared before onStop_ so it is created first and destroyed last: the callback is
    // deregistered before the GCancellable it points to is released.
    ObjectPointer<GCancellable> cancellable_;
    std::stop_callback<Cancel> onStop_;
};

/// Items are identified by "service" and "account" alone, whatever schema name they carry.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema schema;
        // Zeroing leaves every attribute slot past the two set below with a null name, which is
        // how libsecret finds the end of the list; the unset reserved fields are zero too.
        std::memset(&schema, 0, sizeof schema);
        schema.name = "labs.kelvo.GenericPassword";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &value;
}

// True for locked collections or items and for access denials, whether GLib mapped the D-Bus error
// to a local domain or left it as a remote error name.
bool isRefusal(const GError* error) {
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
        return true;
    if (!g_dbus_error_is_remote_error(error))
        return false;
    // The remote name is a newly allocated string freed by g_free when name goes out of scope; it
    // can be null, which the check below covers.
    std::unique_ptr<gchar, decltype(&g_free)> name(g_dbus_error_get_remote_error(error), &g_free);
    return name && (std::strcmp(name.get(), "org.freedesktop.Secret.Error.IsLocked") == 0 ||
                    std::strcmp(name.get(), "org.freedesktop.DBus.Error.AccessDenied") == 0);
}

Status statusOf(const GError* error) {
    return isRefusal(error) ? Status::refused : Status::failure;
}

/// The matching items, or the status that ends the operation.
struct Search {
    Status status = Status::failure;
    std::vector<ObjectPointer<SecretItem>> items;

    bool anyLocked() const {
        for (const auto& item : items)
            if (secret_item_get_locked(item.get()))
                return true;
        return false;
    }
};

class Connection {
public:
    // The names are kept as UTF-8 bytes so the const char pointers handed to libsecret stay valid
    // for the Connection's life.
    Connection(const QString& service, const QString& account)
        : serviceName_(service.toUtf8()), accountName_(account.toUtf8()) {}

    /// The store's service object, or nothing when none answers.
    ObjectPointer<SecretService> service(Status& status, GCancellable* cancellable) const {
        GError* raw = nullptr;
        // SECRET_SERVICE_OPEN_SESSION opens the session needed to move secret values; without a
        // service, status is set and the null pointer is returned.
        ObjectPointer<SecretService> service(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw));
        ErrorPointer error(raw);
        if (!service)
            status = error ? statusOf(error.get()) : Status::failure;
        return service;
    }

    Attributes attributes() const {
        // The variadic list is terminated by nullptr; callers use the table only within the full
        // expression that built it.
        return Attributes(secret_attributes_build(schema(), "service", serviceName_.constData(), "account",
                                                  accountName_.constData(), nullptr));
    }

    /// Finds every matching item, locked ones included, without unlocking anything.
    Search search(SecretService* service, GCancellable* cancellable) const {
        GError* raw = nullptr;
        // SECRET_SEARCH_ALL alone returns locked items too, and neither unlocks them nor loads
        // their secrets.
        GList* found = secret_service_search_sync(service, schema(), attributes().get(), SECRET_SEARCH_ALL,
                                                  cancellable, &raw);
        ErrorPointer error(raw);
        Search result;
        if (error) {
            result.status = statusOf(error.get());
            return result;
        }
        // Each list element's reference passes to an ObjectPointer, so g_list_free below frees
        // only the list cells.
        for (GList* entry = found; entry; entry = entry->next)
            result.items.emplace_back(static_cast<SecretItem*>(entry->data));
        g_list_free(found);
        // An empty result is notFound, which every caller passes through unchanged.
        result.status = result.items.empty() ? Status::notFound : Status::success;
        return result;
    }

    // The service name doubles as the item's label when add creates it.
    QByteArray label() const { return serviceName_; }

private:
    QByteArray serviceName_;
    QByteArray accountName_;
};

/// Connects to the store and finds the matching items; the status says why when it could not.
Search findItems(const Connection& connection, GCancellable* cancellable) {
    Status status = Status::failure;
    const auto service = connection.service(status, cancellable);
    // The designated initialiser leaves items empty and carries the status the connection set.
    if (!service)
        return {.status = status};
    return connection.search(service.get(), cancellable);
}

ValuePointer makeValue(const QByteArray& secret) {
    return ValuePointer(secret_value_new(secret.constData(), secret.size(), "application/octet-stream"));
}

SecretStore::ReadResult readUnlocked(SecretItem* item, GCancellable* cancellable) {
    GError* raw = nullptr;
    const bool loaded = secret_item_load_secret_sync(item, cancellable, &raw);
    ErrorPointer error(raw);
    // A false return without an error still counts as failure.
    if (!loaded)
        return {.status = error ? statusOf(error.get()) : Status::failure};
    ValuePointer value(secret_item_get_secret(item));
    // A loaded item with no value reads as success with secret left unset.
    if (!value)
        return {.status = Status::success};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The length is passed explicitly, so a secret containing zero bytes is kept whole.
    return {.status = Status::success, .secret = QByteArray(bytes, static_cast<qsizetype>(length))};
}

} // namespace

SecretStore::SecretStore(QString service, QString account, std::stop_token stop)
    : service_(std::move(service)), account_(std::move(account)), stop_(std::move(stop)) {}

SecretStore::ReadResult SecretStore::read() const {
    const Cancellable cancellable(stop_);
    const Search search = findItems(Connection(service_, account_), cancellable.get());
    if (search.status != Status::success)
        return {.status = search.status};
    // The first unlocked match wins; when every match is locked, for example two items both
    // locked, the result is refused.
    for (const auto& item : search.items)
        if (!secret_item_get_locked(item.get()))
            return readUnlocked(item.get(), cancellable.get());
    return {.status = Status::refused};
}

SecretStore::Status SecretStore::update(const QByteArray& secret) const {
    const Cancellable cancellable(stop_);
    const Search search = findItems(Connection(service_, account_), cancellable.get());
    if (search.status != Status::success)
        return search.status;
    // Checked before the loop so that a locked item never leaves the others half-updated.
    if (search.anyLocked())
        return Status::refused;
    // One value is shared by every matching item; the loop stops at the first write that fails,
    // leaving the items before it already updated.
    const auto value = makeValue(secret);
    for (const auto& item : search.items) {
        GError* raw = nullptr;
        const bool written = secret_item_set_secret_sync(item.get(), value.get(), cancellable.get(), &raw);
        ErrorPointer error(raw);
        if (!written)
            return error ? statusOf(error.get()) : Status::failure;
    }
    return Status::success;
}

SecretStore::Status SecretStore::add(const QByteArray& secret) const {
    const Cancellable cancellable(stop_);
    const Connection connection(service_, account_);
    Status status = Status::failure;
    const auto service = connection.service(status, cancellable.get());
    if (!service)
        return status;
    GError* raw = nullptr;
    // SECRET_COLLECTION_NONE fetches the default collection without loading its items.
    ObjectPointer<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.get(), &raw));
    ErrorPointer error(raw);
    if (!collection)
        return error ? statusOf(error.get()) : Status::failure;
    // Creating an item in a locked collection would ask the user to unlock it.
    if (secret_collection_get_locked(collection.get()))
        return Status::refused;
    // The SecretValue made inline lives until this statement ends, after the call has returned.
    ObjectPointer<SecretItem> item(secret_item_create_sync(
        collection.get(), schema(), connection.attributes().get(), connection.label().constData(),
        makeValue(secret).get(), SECRET_ITEM_CREATE_NONE, cancellable.get(), &raw));
    // raw is reused for this call; reset adopts the new error, if any.
    error.reset(raw);
    if (!item)
        return error ? statusOf(error.get()) : Status::failure;
    return Status::success;
}

SecretStore::Status SecretStore::remove() const {
    const Cancellable cancellable(stop_);
    const Search search = findItems(Connection(service_, account_), cancellable.get());
    if (search.status != Status::success)
        return search.status;
    // As in update, a locked match refuses before any item is deleted.
    if (search.anyLocked())
        return Status::refused;
    for (const auto& item : search.items) {
        GError* raw = nullptr;
        const bool deleted = secret_item_delete_sync(item.get(), cancellable.get(), &raw);
        ErrorPointer error(raw);
        if (!deleted)
            return error ? statusOf(error.get()) : Status::failure;
    }
    return Status::success;
}

} // namespace Platform
