/*
 * Keeps secrets as Secret Service items that are found by service, account and profile, through
 * libsecret's blocking calls. Adding, copying and removing run alike: check the names, take the
 * mutex, connect, search, then act on what was found. The steps belong to a Call made for that one
 * operation; the step that fails leaves its status there, and the operation returns it. GLib's raw
 * pointers go straight into owning pointers, so early returns release them.
 */
#include "platform/linux/keyring/LibsecretStore.h"

#include <memory>
#include <string>

#include "platform/linux/keyring/LibsecretSchema.h"

namespace parlendo {

// With SECRET_SCHEMA_NONE the schema's name takes part in matching, so items stored under one name
// are not found after it is changed. The entry with the null name ends the attribute list.
const SecretSchema kLibsecretSchema = {
    .name = "com.tessaro.parlendo.Secret",
    .flags = SECRET_SCHEMA_NONE,
    .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    .reserved = 0,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};

namespace {

constexpr const char* kContentType = "application/octet-stream";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
    // A search hands over both the list and a reference to each item, so both are released. An
    // empty GList is a null pointer, which is why a null ItemList below means that nothing
    // matched.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// What D-Bus carries: UTF-8 without NULs, as GLib checks it.
bool isValidName(std::string_view name) {
    // Given a length, g_utf8_validate also rejects a NUL inside the name. attributesOf passes C
    // strings, so such a name would be cut short there and could match another item. Empty names
    // are let through first, as their data() may be null.
    return name.empty() || g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

Attributes attributesOf(std::string_view service, std::string_view account, const std::string& profile) {
    // A string_view need not end in a NUL, so the names are copied for c_str(). The table keeps
    // its own copies, and these may go when the function returns.
    const std::string s(service);
    const std::string a(account);
    return Attributes(secret_attributes_build(&kLibsecretSchema, "service", s.c_str(), "account", a.c_str(),
                                              "profile", profile.c_str(), nullptr));
}

bool isServiceGone(const GError* error) {
    // Error codes are unique only within their domain, so the domain is compared before the code.
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            return true;
        default:
            return false;
    }
}

SecretStore::Status statusOf(const GError* error) {
    // A cancelled or denied request is reported like a locked item: the secret may exist, but
    // cannot be had without the user. It must not look like kItemNotFound.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
        return SecretStore::kInteractionNotAllowed;
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) return SecretStore::kItemNotFound;
    if (isServiceGone(error)) {
        // Drop the cached connection so that a service that comes back is found again.
        secret_service_disconnect();
        return SecretStore::kNotAvailable;
    }
    return SecretStore::kIoError;
}

// One operation against the Secret Service over its connection. Each step returns false on failure
// and leaves the reason in status. No step asks for an unlock prompt: a locked item or keyring is
// reported, never waited for.
class Call {
  public:
    SecretStore::Status status = SecretStore::kSuccess;

    bool connect() {
        GError* raw = nullptr;
        // Opening the session here, which secrets are transferred over, makes a failure to do so
        // show at connect rather than at the first secret. libsecret shares one cached service
        // object, so a new Call does not mean a new connection.
        service_.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
        const ErrorPtr error(raw);
        if (service_) return true;
        // Forgets whatever was cached, so the next attempt starts afresh. Any failure to connect
        // counts as kNotAvailable, whatever the error says.
        secret_service_disconnect();
        status = SecretStore::kNotAvailable;
        return false;
    }

    // The items with the attributes (the first only unless SECRET_SEARCH_ALL), in items.
    bool search(GHashTable* attributes, int flags, ItemList& items) {
        GError* raw = nullptr;
        items.reset(secret_service_search_sync(service_.get(), &kLibsecretSchema, attributes,
                                               static_cast<SecretSearchFlags>(flags), nullptr, &raw));
        return succeeded(raw);
    }

    // Whether the default collection is there and unlocked, so that storing needs no prompt.
    bool defaultCollectionOpen() {
        GError* raw = nullptr;
        const std::unique_ptr<SecretCollection, GObjectUnref> collection(secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        if (!succeeded(raw)) return false;
        // Without a default keyring, making one would need the user.
        return done(collection && !secret_collection_get_locked(collection.get()));
    }

    bool store(GHashTable* attributes, const std::string& label, SecretValue* value) {
        GError* raw = nullptr;
        const gboolean stored =
            secret_service_store_sync(service_.get(), &kLibsecretSchema, attributes,
                                      SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &raw);
        // The order matters: done would replace the status of a real error with
        // kInteractionNotAllowed, so it runs only when there was no error.
        return succeeded(raw) && done(stored);
    }

    bool remove(SecretItem* item) {
        GError* raw = nullptr;
        const gboolean removed = secret_item_delete_sync(item, nullptr, &raw);
        return succeeded(raw) && done(removed);
    }

    // A step that did not happen although nothing failed: its keyring is locked.
    bool done(bool happened) {
        if (!happened) status = SecretStore::kInteractionNotAllowed;
        return happened;
    }

  private:
    // Takes ownership of raw, which is null when the step went well. Only an error changes status.
    bool succeeded(GError* raw) {
        const ErrorPtr error(raw);
        if (error) status = statusOf(error.get());
        return !error;
    }

    std::unique_ptr<SecretService, GObjectUnref> service_;
};

SecretItem* itemOf(const GList* list) {
    return static_cast<SecretItem*>(list->data);
}

}  // namespace

bool LibsecretStore::isServiceAvailable() {
    return Call().connect();
}

SecretStore::Status LibsecretStore::add(std::string_view service, std::string_view account,
                                        const Bytes& secret) {
    if (!isValidName(service) || !isValidName(account)) return kIoError;
    // Held from the search to the store, so that two threads using this object cannot both find
    // nothing and then both store.
    const std::lock_guard lock(mutex_);
    Call call;
    const Attributes attributes = attributesOf(service, account, profile_);
    ItemList existing;
    if (!call.connect() || !call.search(attributes.get(), SECRET_SEARCH_NONE, existing)) return call.status;
    // Storing with the attributes of an existing item would replace its secret, so the search
    // comes first and add never overwrites what it finds. A locked match counts as a duplicate
    // too.
    if (existing) return kDuplicateItem;
    if (!call.defaultCollectionOpen()) return call.status;

    // data() of an empty secret may be null, so a literal stands in with length 0. The explicit
    // length lets a secret contain NUL bytes.
    const ValuePtr value(secret_value_new(secret.empty() ? "" : reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), kContentType));
    // The label is what keyring programs show to the user; lookups go by the attributes.
    const std::string label =
        "Parlendo: " + std::string(service) + "/" + std::string(account) + " (" + profile_ + ")";
    return call.store(attributes.get(), label, value.get()) ? kSuccess : call.status;
}

SecretStore::Status LibsecretStore::copy(std::string_view service, std::string_view account, Bytes& out) {
    if (!isValidName(service) || !isValidName(account)) return kIoError;
    const std::lock_guard lock(mutex_);
    Call call;
    const Attributes attributes = attributesOf(service, account, profile_);
    ItemList items;
    if (!call.connect() || !call.search(attributes.get(), SECRET_SEARCH_LOAD_SECRETS, items))
        return call.status;
    if (!items) return kItemNotFound;
    // Checked before the secret is asked for: a locked item has none loaded, and would otherwise
    // end as kIoError below.
    if (!call.done(!secret_item_get_locked(itemOf(items.get())))) return call.status;
    const ValuePtr value(secret_item_get_secret(itemOf(items.get())));
    if (!value) return kIoError;
    gsize length = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    // The bytes belong to value and go with it, so they are copied out. On each earlier return out
    // is left as it was.
    out.assign(data, data + length);
    return kSuccess;
}

SecretStore::Status LibsecretStore::remove(std::string_view service, std::string_view account) {
    if (!isValidName(service) || !isValidName(account)) return kIoError;
    const std::lock_guard lock(mutex_);
    Call call;
    const Attributes attributes = attributesOf(service, account, profile_);
    ItemList items;
    if (!call.connect() || !call.search(attributes.get(), SECRET_SEARCH_ALL, items)) return call.status;
    if (!items) return kItemNotFound;
    // All of them: another process may have added the same item at the same moment.
    for (const GList* it = items.get(); it; it = it->next) {
        // Stops at the first item that is locked or cannot be deleted, and those deleted before it
        // stay deleted. With three matches and the second locked, the first is gone, the third
        // remains and the result is kInteractionNotAllowed.
        if (!call.done(!secret_item_get_locked(itemOf(it))) || !call.remove(itemOf(it))) return call.status;
    }
    return kSuccess;
}

}  // namespace parlendo
