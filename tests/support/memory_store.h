// MemoryStore: a MailStore held in memory, for engine tests that need no
// server. An account (MemoryAccount) holds mailboxes of messages; every
// store opened on it (MemoryAccount::opener) works on those, so a test
// reads what a job left behind once the job has dropped its store.
//
// Any step can be made to fail (fail_at), and a test can act at a step
// (on_step), for example to pause or stop the job right there. Steps are
// counted per kind over the account's life: "the 3rd APPEND".
//
// Not thread-safe beyond what the engines do: one thread works a store at
// a time (the engines hand a store's reads to one helper thread while the
// other side works another store).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/imap/mail_store.h"

namespace vo::test {

// What a store does, as fail_at and on_step name it.
enum class StoreStep { Open, List, Examine, Search, Fetch, Create, Append };

struct StoredMessage {
  std::uint32_t uid = 0;
  std::string raw;
  std::vector<std::string> flags;
};

class MemoryAccount : public std::enable_shared_from_this<MemoryAccount> {
 public:
  static std::shared_ptr<MemoryAccount> make(std::optional<char> delimiter = '/') {
    return std::shared_ptr<MemoryAccount>(new MemoryAccount(delimiter));
  }

  // Adds a mailbox (UIDVALIDITY 1) holding `messages`, with UIDs from 1.
  void add_mailbox(const std::string& name, const std::vector<std::string>& messages = {}, bool selectable = true);

  // The `nth` (from 1) step of that kind whose folder is `folder` (any
  // folder when empty) answers `error` instead of working.
  void fail_at(StoreStep step, int nth, Error error, std::string folder = {});
  // Runs `act` before the `nth` step of that kind does its work.
  void on_step(StoreStep step, int nth, std::function<void()> act);

  // The mailboxes as a LIST gives them, in the order made.
  std::vector<ListedMailbox> listed() const;
  // The mailboxes' names, in the order made.
  std::vector<std::string> mailboxes() const;
  // The messages of `mailbox` (empty when there is none), in UID order.
  std::vector<StoredMessage> messages(const std::string& mailbox) const;
  // How many steps of that kind were made.
  int steps(StoreStep step) const;

  // A StoreOpener that opens stores on the account named by the user name
  // (`accounts`' key); a name it does not know fails the sign-in.
  static StoreOpener opener(std::map<std::string, std::shared_ptr<MemoryAccount>> accounts);

  // Internal to the store: counts the step and answers its scripted
  // failure, if any.
  std::optional<Error> step(StoreStep kind, const std::string& folder);

  struct Mailbox {
    std::string name;
    bool selectable = true;
    std::uint32_t uid_validity = 1;
    std::uint32_t next_uid = 1;
    std::vector<StoredMessage> messages;
  };
  // Internal to the store: the mailbox, or null.
  Mailbox* find(const std::string& name);
  Mailbox& make_mailbox(const std::string& name);
  std::optional<char> delimiter() const { return delimiter_; }
  mutable std::mutex mutex;

  // Whether stores refuse to open and search many folders as one pass, as
  // an IMAP store does for names it cannot pipeline: the engines then open
  // and search one folder after the other.
  bool one_by_one = false;

 private:
  explicit MemoryAccount(std::optional<char> delimiter) : delimiter_(delimiter) {}

  struct Scripted {
    StoreStep step;
    int nth;
    std::string folder;
    std::optional<Error> error;
    std::function<void()> act;
  };
  std::optional<char> delimiter_;
  std::vector<Mailbox> mailboxes_;
  std::vector<Scripted> scripted_;
  std::map<std::pair<StoreStep, std::string>, int> counts_;  // by kind and folder ("" for all)
};

// Errors as an IMAP store grades them.
Error refused_in_folder(const std::string& text);   // NO, scoped to the folder
Error refused_message(const std::string& text);     // NO, scoped to the message
Error connection_lost(const std::string& text);     // the connection failed

}  // namespace vo::test
