/*
 * Keeps the secrets in a map guarded by a mutex and can be switched to behave like a locked store:
 * while the flag is set, reading, writing and erasing return the same error and leave the map as
 * it was.
 */
#include "schedule_manager/credential_store.h"

namespace vo {
namespace {

Error unusable_error() { return Error("The credential store could not be used: it is locked"); }

}  // namespace

Result<SecretMap> MemoryCredentialStore::read_all() {
  std::lock_guard lock(mutex_);
  if (unusable_) return unusable_error();
  return items_;
}

Result<void> MemoryCredentialStore::write(const SecretRef& ref, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (unusable_) return unusable_error();
  items_[ref] = secret;
  return success();
}

Result<void> MemoryCredentialStore::erase(const SecretRef& ref) {
  std::lock_guard lock(mutex_);
  if (unusable_) return unusable_error();
  items_.erase(ref);
  return success();
}

void MemoryCredentialStore::set_unusable(bool unusable) {
  std::lock_guard lock(mutex_);
  unusable_ = unusable;
}

// Does not look at the flag, so the content can be inspected even while the store refuses access.
SecretMap MemoryCredentialStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

}  // namespace vo
