// The credential store on macOS: generic-password items of the login
// keychain, service "com.vantorel.orrivel.scheduled-job", account
// "{record}\n{key}\n{job id}" (the job id last, so that it may hold any
// character).
#ifdef __APPLE__

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "schedule_manager/credential_store.h"

namespace vo {
namespace {

constexpr const char* kService = "com.vantorel.orrivel.scheduled-job";

// Deletes what a CfPtr owns. Only references from Create or Copy functions belong in one: a
// borrowed reference from a Get function would be released once too often.
struct CfRelease {
  void operator()(CFTypeRef ref) const {
    if (ref != nullptr) CFRelease(ref);
  }
};
// The CF reference types are pointers already, so the pointer is stripped first;
// CfPtr<CFStringRef> then holds a plain CFStringRef.
template <typename T>
using CfPtr = std::unique_ptr<std::remove_pointer_t<T>, CfRelease>;

CfPtr<CFStringRef> cf_text(const std::string& s) {
  return CfPtr<CFStringRef>(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()),
                                                    static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, false));
}

std::string from_cf(CFStringRef s) {
  if (s == nullptr) return {};
  CFIndex length = CFStringGetLength(s);
  // The length counts UTF-16 units, so the buffer is sized for the worst case in UTF-8, plus one
  // byte for the terminator that CFStringGetCString writes.
  CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The system may have no message for a status; the bare number is then shown instead.
Error keychain_error(OSStatus status) {
  CfPtr<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
  return Error("The system credential store could not be used: " +
               (message ? from_cf(message.get()) : "status " + std::to_string(status)));
}

// With record "source_config", key "pass" and job id "a\nb" this gives
// "source_config\npass\na\nb". read_all splits at the first two newlines only, so record and key
// must not contain one.
std::string account_of(const SecretRef& ref) { return ref.record + "\n" + ref.key + "\n" + ref.job_id; }

// Without a ref the query matches every item of the service, with one it matches a single account.
// The dictionary's callbacks retain what is put in, so the local strings may be released on
// return.
CfPtr<CFMutableDictionaryRef> item_query(const SecretRef* ref) {
  CfPtr<CFMutableDictionaryRef> q(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(q.get(), kSecClass, kSecClassGenericPassword);
  auto service = cf_text(kService);
  CFDictionarySetValue(q.get(), kSecAttrService, service.get());
  if (ref != nullptr) {
    auto account = cf_text(account_of(*ref));
    CFDictionarySetValue(q.get(), kSecAttrAccount, account.get());
  }
  return q;
}

class KeychainStore : public CredentialStore {
 public:
  Result<SecretMap> read_all() override {
    auto q = item_query(nullptr);
    CFDictionarySetValue(q.get(), kSecMatchLimit, kSecMatchLimitAll);
    CFDictionarySetValue(q.get(), kSecReturnAttributes, kCFBooleanTrue);
    CFDictionarySetValue(q.get(), kSecReturnData, kCFBooleanTrue);
    CFTypeRef found = nullptr;
    OSStatus status = SecItemCopyMatching(q.get(), &found);
    // Nothing stored yet is a normal state and reads as an empty map.
    if (status == errSecItemNotFound) return SecretMap{};
    if (status != errSecSuccess) return keychain_error(status);
    // With no limit on matches the result is an array, here of one dictionary per item, and the
    // caller owns it.
    CfPtr<CFArrayRef> items(static_cast<CFArrayRef>(found));
    SecretMap out;
    for (CFIndex i = 0; i < CFArrayGetCount(items.get()); ++i) {
      // The item and the values taken from it are borrowed from the array, so none of them goes
      // into a CfPtr.
      auto item = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(items.get(), i));
      std::string account = from_cf(static_cast<CFStringRef>(CFDictionaryGetValue(item, kSecAttrAccount)));
      auto data = static_cast<CFDataRef>(CFDictionaryGetValue(item, kSecValueData));
      auto first = account.find('\n');
      // If the first newline is missing, second becomes npos too, so the next line needs to test
      // only second.
      auto second = first == std::string::npos ? first : account.find('\n', first + 1);
      // An item whose account has another form is passed over, so that it does not fail the whole
      // read.
      if (second == std::string::npos || data == nullptr) continue;
      // For "source_config\npass\n42" the newlines are at 13 and 18: the job id is the text from
      // 19, the record the first 13 characters, and the key the 18 - 13 - 1 = 4 characters from
      // 14.
      SecretRef ref{account.substr(second + 1), account.substr(0, first), account.substr(first + 1, second - first - 1)};
      out[ref] = std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                             static_cast<std::size_t>(CFDataGetLength(data)));
    }
    return out;
  }

  Result<void> write(const SecretRef& ref, const std::string& secret) override {
    CfPtr<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(secret.data()), static_cast<CFIndex>(secret.size())));
    auto q = item_query(&ref);
    CfPtr<CFMutableDictionaryRef> change(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(change.get(), kSecValueData, data.get());
    // Update comes first because SecItemAdd refuses an account that already exists; adding is left
    // for the case where there is nothing to update.
    OSStatus status = SecItemUpdate(q.get(), change.get());
    if (status == errSecItemNotFound) {
      // The query already names class, service and account, so with the data added it describes
      // the complete new item.
      CFDictionarySetValue(q.get(), kSecValueData, data.get());
      status = SecItemAdd(q.get(), nullptr);
    }
    if (status != errSecSuccess) return keychain_error(status);
    return success();
  }

  Result<void> erase(const SecretRef& ref) override {
    OSStatus status = SecItemDelete(item_query(&ref).get());
    // An item that is already gone counts as erased, so erasing twice succeeds.
    if (status != errSecSuccess && status != errSecItemNotFound) return keychain_error(status);
    return success();
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<KeychainStore>(); }

}  // namespace vo

#endif  // __APPLE__
