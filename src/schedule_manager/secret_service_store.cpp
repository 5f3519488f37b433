// The credential store on Linux: the freedesktop Secret Service (GNOME
// Keyring, KWallet) through libsecret. Items carry the schema
// "com.vantorel.orrivel.ScheduledJobSecret" and three attributes, job_id,
// record and key, and go into the default collection. A locked collection
// is unlocked through the desktop's own prompt.
#ifndef __APPLE__

#include <optional>
#include <string>

#include <libsecret/secret.h>

#include "schedule_manager/credential_store.h"

namespace vo {
namespace {

// Items are matched by this name as well as by their attributes, so changing it would leave items
// already stored out of reach.
constexpr const char* kSchemaName = "com.vantorel.orrivel.ScheduledJobSecret";

// Built once on first use and kept for the life of the process, so the pointer stays valid. The
// zeroed start leaves the name after "key" null, which ends the attribute list.
const SecretSchema* job_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"job_id", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"record", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes ownership of `error`: the message is copied into the text before the error is freed. A
// null error reads "unknown error".
Error store_error(GError* error) {
  std::string text = "The system credential store could not be used: ";
  text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return Error(text);
}

// An attribute table borrowing the texts of `ref`.
class Attributes {
 public:
  // The table copies nothing, so `ref` must outlive this object. A null `ref` leaves the table
  // empty, which as a search matches every item of the schema.
  explicit Attributes(const SecretRef* ref) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    if (ref == nullptr) return;
    g_hash_table_insert(table_, text_ptr("job_id"), text_ptr(ref->job_id));
    g_hash_table_insert(table_, text_ptr("record"), text_ptr(ref->record));
    g_hash_table_insert(table_, text_ptr("key"), text_ptr(ref->key));
  }
  // The table was made without destroy functions, so this frees the table alone and not the
  // borrowed texts.
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  static gpointer text_ptr(const char* s) { return static_cast<gpointer>(const_cast<char*>(s)); }
  static gpointer text_ptr(const std::string& s) { return text_ptr(s.c_str()); }
  GHashTable* table_;
};

// A missing attribute reads as an empty string, so an item without one still gets a ref.
std::string attribute(GHashTable* attributes, const char* name) {
  auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value != nullptr ? value : "";
}

void unref_object(gpointer object) { g_object_unref(object); }

// Keeps no state between calls. The calls are synchronous: the calling thread waits, also while an
// unlock prompt is open.
class SecretServiceStore : public CredentialStore {
 public:
  Result<SecretMap> read_all() override {
    Attributes none(nullptr);
    GError* error = nullptr;
    // Without ALL the search would stop at the first match, and without LOAD_SECRETS even unlocked
    // items would come back with no value.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(nullptr, job_schema(), none.get(), flags, nullptr, &error);
    if (error != nullptr) return store_error(error);
    SecretMap out;
    std::optional<Error> failure;
    for (GList* l = items; l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      GHashTable* attributes = secret_item_get_attributes(item);
      SecretRef ref{attribute(attributes, "job_id"), attribute(attributes, "record"), attribute(attributes, "key")};
      // The ref holds its own copies of the texts by now, so the table can go.
      g_hash_table_unref(attributes);
      SecretValue* value = secret_item_get_secret(item);
      if (value == nullptr) {
        // Still locked: the user refused the unlock prompt.
        failure = Error("The system credential store could not be used: it stays locked");
        // Goes on instead of returning, so that the list is still freed below. One locked item
        // turns the whole read into an error rather than a partial map.
        continue;
      }
      const char* text = secret_value_get_text(value);
      // The text is null when the value is not stored as plain text; such an item is left out.
      if (text != nullptr) out[ref] = text;
      secret_value_unref(value);
    }
    g_list_free_full(items, unref_object);
    if (failure) return *failure;
    return out;
  }

  Result<void> write(const SecretRef& ref, const std::string& secret) override {
    Attributes attributes(&ref);
    // The label is what a keyring manager shows; items are found by their attributes.
    std::string label = "Vantorel Orrivel scheduled job " + ref.job_id + " (" + ref.record + " " + ref.key + ")";
    GError* error = nullptr;
    // An item in the collection with the same attributes is updated, so writing a ref again
    // replaces its secret.
    secret_password_storev_sync(job_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                secret.c_str(), nullptr, &error);
    if (error != nullptr) return store_error(error);
    return success();
  }

  Result<void> erase(const SecretRef& ref) override {
    Attributes attributes(&ref);
    GError* error = nullptr;
    // The returned boolean only tells whether anything was removed, so erasing an entry that does
    // not exist succeeds.
    secret_password_clearv_sync(job_schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return store_error(error);
    return success();
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace vo

#endif  // !__APPLE__
