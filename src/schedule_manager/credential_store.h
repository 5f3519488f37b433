// Where the secrets of the stored jobs live: the operating system's
// credential store (the Secret Service on Linux, the login keychain on
// macOS). One item per job id, record and key, e.g.
// ("daily-1", "source_config", "pass"); the three parts are kept apart, so
// any job id is safe in it.
//
// Every call may block (a D-Bus round trip, an unlock prompt of the
// desktop); call from a task, never from the UI thread. Errors say that the
// store could not be used and carry the store's own text; they never carry
// a secret. Implementations are safe to call from several threads.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"

namespace vo {

struct SecretRef {
  std::string job_id;
  std::string record;  // "source_config" or "target_config"
  std::string key;     // "pass", "clientSecret" or "refreshToken"

  auto operator<=>(const SecretRef&) const = default;
  bool operator==(const SecretRef&) const = default;
};

using SecretMap = std::map<SecretRef, std::string>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Every item of this application with its secret.
  virtual Result<SecretMap> read_all() = 0;
  // Creates or replaces one item.
  virtual Result<void> write(const SecretRef& ref, const std::string& secret) = 0;
  // Deletes one item; an absent item is no error.
  virtual Result<void> erase(const SecretRef& ref) = 0;
};

// The system's store: the Secret Service (libsecret) on Linux, the keychain
// on macOS.
std::shared_ptr<CredentialStore> system_credential_store();

// A store in memory, for tests. set_unusable() makes every call fail as a
// locked or missing system store would.
class MemoryCredentialStore : public CredentialStore {
 public:
  Result<SecretMap> read_all() override;
  Result<void> write(const SecretRef& ref, const std::string& secret) override;
  Result<void> erase(const SecretRef& ref) override;

  void set_unusable(bool unusable);
  SecretMap items() const;

 private:
  mutable std::mutex mutex_;
  SecretMap items_;
  bool unusable_ = false;
};

}  // namespace vo
