/*
 * Keeps one secret per service and account pair in the Secret Service, using libsecret's blocking
 * calls. open checks that both names are UTF-8 and returns a SecretServiceEntry. Each read, write
 * or remove reconnects and calls find_item, which fetches the default collection and searches
 * every collection by the two schema attributes, refusing locked or multiple matches. GErrors are
 * sorted into "couldn't access" failures (bus or service unreachable, keyring locked) and other
 * storage failures. A write updates a found item in place and otherwise creates one in the default
 * collection.
 */
#include "platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include "base/text.hpp"

namespace cvn {
namespace {

// Owning handles for the GLib objects the calls below hand out.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Two string attributes, ended by the null-named entry. With SECRET_SCHEMA_NONE the schema name is
// matched as well, so searches find only items stored under this schema.
const SecretSchema kSchema = {
    "com.corvane.desktop.Password",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The two prefixes let callers tell an unreachable store apart from one that answered with an
// error.
Failure no_access(const std::string& description) {
  return fail("Couldn't access platform secure storage: " + description);
}

Failure platform_failure(const std::string& description) {
  return fail("Platform secure storage failure: " + description);
}

// The bus or the service being away (or a keyring that stays locked) means the store cannot be
// reached; anything else the service reports is a failure of the store.
bool is_unreachable(const GError* error) {
  // These are D-Bus errors for a missing service or owner, a lost connection, a timeout or failed
  // service activation.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
           error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED ||
           error->code == G_IO_ERROR_TIMED_OUT;
  }
  return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

Failure from_error(const GError* error) {
  // message may be null, and a fixed text takes its place.
  const std::string description = utf8_lossy(error->message != nullptr ? error->message : "unknown error");
  return is_unreachable(error) ? no_access(description) : platform_failure(description);
}

Result<GObjectPtr<SecretService>> connect() {
  GError* raw_error = nullptr;
  SecretService* service = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
      &raw_error);
  // The error is owned before the null check, so it is freed on every path.
  ErrorPtr error(raw_error);
  if (service == nullptr) {
    // Whatever stops us from reaching the service at all is "no access".
    return no_access(error ? utf8_lossy(error->message) : "the Secret Service is not available");
  }
  return GObjectPtr<SecretService>(service);
}

// The default collection (null when there is none). A locked one is an error: a locked keyring
// can hide its items, and taking that for "no item" would lose a stored session.
Result<GObjectPtr<SecretCollection>> default_collection(SecretService* service) {
  GError* raw_error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error);
  ErrorPtr error(raw_error);
  if (error) return from_error(error.get());
  // Ownership is taken before the lock check, so a locked collection is released as well.
  GObjectPtr<SecretCollection> owned(collection);
  if (collection != nullptr && secret_collection_get_locked(collection)) {
    return no_access("the default keyring is locked");
  }
  return owned;
}

std::string object_path(gpointer proxy) {
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
  // "?" stands in the ambiguity message for a proxy without a path.
  return path != nullptr ? path : "?";
}

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string account)
      : service_name_(std::move(service)), account_(std::move(account)) {}

  Result<std::optional<std::string>> read() override {
    // Nothing is cached between calls, so every operation sees the store as it is now.
    auto found = find_item();
    if (!found) return found.failure();
    if (!found->item) return std::optional<std::string>();
    SecretItem* item = found->item.get();

    GError* raw_error = nullptr;
    // The search does not load secrets, so the item's secret is fetched here before it is read.
    if (!secret_item_load_secret_sync(item, nullptr, &raw_error)) {
      ErrorPtr error(raw_error);
      return error ? from_error(error.get()) : platform_failure("the secret could not be loaded");
    }
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return platform_failure("the item holds no secret");
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // The length is used rather than a terminator, and a null pointer yields an empty string.
    std::string text(data != nullptr ? data : "", data != nullptr ? length : 0);
    if (!is_valid_utf8(text)) return fail("Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(text));
  }

  Result<void> write(const std::string& secret) override {
    auto found = find_item();
    if (!found) return found.failure();
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    // A match in any collection is updated where it is, even outside the default one.
    if (found->item) {
      if (!secret_item_set_secret_sync(found->item.get(), value.get(), nullptr, &raw_error)) {
        ErrorPtr error(raw_error);
        return error ? from_error(error.get()) : platform_failure("the secret could not be replaced");
      }
      return ok();
    }
    // New items go to the default keyring; without one there is nowhere safe to keep them.
    if (!found->collection) return no_access("no default keyring exists");
    HashTablePtr attributes = attribute_table();
    const std::string label = service_name_ + " (" + account_ + ")";
    SecretItem* created = secret_item_create_sync(found->collection.get(), &kSchema, attributes.get(), label.c_str(),
                                                  value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (created == nullptr) return error ? from_error(error.get()) : platform_failure("the item could not be created");
    // Only success matters, so the reference to the new item is dropped.
    g_object_unref(created);
    return ok();
  }

  Result<bool> remove() override {
    auto found = find_item();
    if (!found) return found.failure();
    // No matching item means nothing was removed, and that is not an error.
    if (!found->item) return false;
    GError* raw_error = nullptr;
    if (!secret_item_delete_sync(found->item.get(), nullptr, &raw_error)) {
      ErrorPtr error(raw_error);
      return error ? from_error(error.get()) : platform_failure("the item could not be deleted");
    }
    return true;
  }

 private:
  struct Found {
    GObjectPtr<SecretService> service;
    GObjectPtr<SecretCollection> collection;  // the default collection; null when there is none
    GObjectPtr<SecretItem> item;              // null: no item
  };

  HashTablePtr attribute_table() const {
    // The table has no destroy functions, so it owns neither keys nor values; the values point
    // into the member strings, so it must not outlive this entry.
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service_name_.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return table;
  }

  // The one item of this service and account in any collection, refusing locked and ambiguous matches.
  Result<Found> find_item() const {
    auto service = connect();
    if (!service) return service.failure();
    auto collection = default_collection(service->get());
    if (!collection) return collection.failure();

    HashTablePtr attributes = attribute_table();
    GError* raw_error = nullptr;
    // SEARCH_ALL returns every match rather than the first, which the duplicate check needs;
    // without an unlock flag, locked items come back still locked.
    GList* matches = secret_service_search_sync(service->get(), &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                                nullptr, &raw_error);
    ErrorPtr error(raw_error);
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* node = matches; node != nullptr; node = node->next) {
      // Items are owned before the error check, so they are released on the error path too.
      items.emplace_back(static_cast<SecretItem*>(node->data));  // takes over the list's reference
    }
    g_list_free(matches);
    if (error) return from_error(error.get());

    // Two matches give, for example, "Entry is matched by 2 credentials: [pathA, pathB]".
    if (items.size() > 1) {
      std::string listed;
      for (const auto& item : items) listed += (listed.empty() ? "" : ", ") + object_path(item.get());
      return fail("Entry is matched by " + std::to_string(items.size()) + " credentials: [" + listed + "]");
    }
    // The service reference travels with the collection and item, so both stay usable for the
    // caller's next call.
    Found found{std::move(service).value(), std::move(collection).value(), nullptr};
    if (items.size() == 1) {
      // A single match in a locked keyring is reported as no access instead of being read or
      // written.
      if (secret_item_get_locked(items.front().get())) {
        return no_access("the keyring holding the item is locked");
      }
      found.item = std::move(items.front());
    }
    return found;
  }

  std::string service_name_;
  std::string account_;
};

}  // namespace

Result<std::unique_ptr<CredentialEntry>> SecretServiceStore::open(const std::string& service,
                                                                  const std::string& account) {
  // Attribute values travel over D-Bus as strings, which must be UTF-8.
  if (!is_valid_utf8(service)) return fail("Attribute service is invalid: not UTF-8 encoded");
  if (!is_valid_utf8(account)) return fail("Attribute account is invalid: not UTF-8 encoded");
  return std::unique_ptr<CredentialEntry>(std::make_unique<SecretServiceEntry>(service, account));
}

}  // namespace cvn
