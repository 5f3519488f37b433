// MailStore: one signed-in mail account as the transfer engines and the
// browsing reads see it. The engines (transfer/) list, open, search, read,
// create and append through this interface only; the IMAP implementation
// (imap_store.h) keeps the protocol and libetpan behind it, and tests put
// an in-memory store in its place.
//
// Every call blocks, on the thread that uses the store (one at a time; a
// store may be moved between threads). Errors carry the text the user sees
// and their grade (common/result.h): a NO to opening a folder is scoped to
// that folder, a NO to an APPEND to that message, a lost or closed
// connection to the account. Outside text that goes into a command (mailbox
// names, search values) is checked first: a name with CR, LF or NUL is
// refused (Grade::Local) before anything is sent.
//
// Ending: `logout()` after work that succeeded; any other end simply drops
// the store, which closes the connection without LOGOUT.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_fetch.h"
#include "imap_service/imap/imap_search.h"

namespace vo {

struct ImapClient;
struct ConnectLimits;
class ImapSession;

// One mailbox of a LIST answer.
struct ListedMailbox {
  std::string name;               // as the server wrote it (modified UTF-7 not decoded)
  std::optional<char> delimiter;  // nullopt for NIL
  bool selectable = true;         // false for \Noselect and \NonExistent
};

// One listed message as a grouped read hands it back: kept (with what the
// body pass asked for), left out by the caller's rule, or never sent by
// the server (no message under that UID now).
struct GroupedMessage {
  enum class Kind { Kept, Skipped, Missing };
  std::uint32_t uid = 0;
  Kind kind = Kind::Missing;
  FetchedMessage message;  // the body pass's answer; only for Kept
};

// What was learned of each message of a list before it is read (with the
// count, MailStore::examine_and_search), in list order: its size, and its
// whole view where that holds more (what a rule looks at). Sizes alone
// cost four bytes a message, so a large account's lists stay small.
struct KnownViews {
  std::vector<std::uint32_t> sizes;
  std::vector<FetchedMessage> views;  // empty when the size is all there is

  // Keeps the messages `keep(i)` says, in order.
  template <typename Keep>
  void keep_only(Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (!keep(i)) continue;
      if (kept != i) {
        sizes[kept] = sizes[i];
        if (!views.empty()) views[kept] = std::move(views[i]);
      }
      ++kept;
    }
    sizes.resize(kept);
    if (!views.empty()) views.resize(kept);
  }
};

// How a grouped read goes: per group of `group_messages` UIDs the `view`
// of each message (its size always with it), the decisions made locally by
// `keep`, then the kept messages' `body` items in pieces of at most
// `body_bytes` (a single larger message goes alone).
struct GroupPlan {
  // When set, this mailbox is opened (read-only) first: a failure to open
  // it is the read's error.
  std::optional<std::string> open;
  // With `open`: the UIDVALIDITY the UIDs belong to. A mailbox that opens
  // under another one (it was made anew) is not read: nothing is handed
  // back, and renumbered() tells.
  std::optional<std::uint32_t> uid_validity;
  FetchItems view;
  FetchItems body;
  std::size_t group_messages = 50;
  std::uint64_t body_bytes = 8ull << 20;
  // How many times its usual distance the read looks ahead (views asked
  // for ahead of the bodies, bodies in flight): more over a far link, where
  // each request waits a long round trip for its answer.
  std::size_t reach = 1;
  // Unset keeps every message. Not asked for a message the view pass has
  // no answer for: its bodies FETCH tells whether it is still there.
  std::function<bool(std::uint32_t uid, const FetchedMessage& view)> keep;
  // What was learned of the listed messages already (of the plan's view
  // items), when it covers them all; it must outlive the read, like the
  // list. No view is fetched then: the decisions are made and the bodies
  // asked for from these, a mailbox's first ones right behind its EXAMINE.
  const KnownViews* known = nullptr;
  // Asked before each read of bodies; false ends the read there (a pause
  // that turned into a stop, say). Unset always goes on.
  std::function<bool()> may_fetch_bodies;
};

// A grouped read of a list of UIDs (MailStore::read_groups): every UID
// handed back exactly once and in the order given, a piece at a time.
// Once a read failed or was halted, the store only serves to be closed.
class GroupRead {
 public:
  virtual ~GroupRead() = default;
  // Whether every UID has been handed back.
  virtual bool done() const = 0;
  // Whether may_fetch_bodies ended the read.
  virtual bool halted() const = 0;
  // Whether the mailbox opened under another UIDVALIDITY than the plan's:
  // the read ended there, with the store ready for other commands.
  virtual bool renumbered() const = 0;
  // The next piece, in list order; empty once done or halted.
  virtual Result<std::vector<GroupedMessage>> next() = 0;
  // The most bytes of bodies held at once.
  virtual std::uint64_t held_high_water() const = 0;
  // The read of the folder read next on the same store, which this one may
  // start early (it must outlive this one's reading); stores that cannot
  // overlap two folders leave it alone.
  virtual void lead(GroupRead* /*next*/) {}
};

// APPEND commands into one mailbox, each sent without waiting for the
// answers of those before it: a message in a command of its own (send), or
// several in one command that stores all of them or none (add, then
// close_batch; only where the store offers MULTIAPPEND and LITERAL+). The
// answers are handed back in the order sent, so the caller knows exactly
// which messages are stored.
class AppendQueue {
 public:
  virtual ~AppendQueue() = default;
  // Sends one message; its answer is read later (read_oldest). With
  // `synchronizing` the message waits for the server's go-ahead, and
  // `answered` (when set) is called after each answer read meanwhile. An
  // error leaves the store unusable.
  virtual Result<void> send(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                            std::string_view raw, bool synchronizing = false,
                            const std::function<void()>& answered = {}) = 0;
  // Adds one message to the open batch, opening it first. An error leaves
  // the store unusable.
  virtual Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                           std::string_view raw) = 0;
  // Sends the open batch; its answer is read later. Nothing to do when
  // none is open.
  virtual Result<void> close_batch() = 0;
  virtual std::size_t open_messages() const = 0;
  virtual std::size_t open_bytes() const = 0;
  // The answer for the oldest command in flight: success once its messages
  // are stored, a message-scoped error when it was refused (the store then
  // still serves, and the answers after it can be read).
  virtual Result<void> read_oldest() = 0;
  // The messages of the oldest command in flight (0 when none is).
  virtual std::size_t oldest_messages() const = 0;
  // Whether an answer read already refused a command still in flight.
  virtual bool refusal_waiting() const = 0;
  // Whether the answer for the oldest command in flight came, an OK.
  virtual bool oldest_stored() const = 0;
  virtual std::size_t in_flight() const = 0;
  virtual std::size_t bytes_in_flight() const = 0;
};

class MailStore {
 public:
  virtual ~MailStore() = default;

  // The connection under the store, for a watcher that may cut it
  // (transfer/stop_cutter.h); null for a store without one.
  virtual const ImapSession* session() const { return nullptr; }

  // The hierarchy delimiter of the namespace root; nullopt for a flat
  // namespace.
  virtual Result<std::optional<char>> hierarchy_delimiter() = 0;

  // Every mailbox, in the server's order, \Noselect ones marked.
  virtual Result<std::vector<ListedMailbox>> list_mailboxes() = 0;

  // The two above, each with its own outcome, and how long the delimiter's
  // answer took to come: a round trip to the server (flow::RoundTrip).
  struct Listing {
    Result<std::optional<char>> delimiter = std::optional<char>{};
    Result<std::vector<ListedMailbox>> mailboxes = std::vector<ListedMailbox>{};
    std::chrono::microseconds delimiter_wait{0};
  };

  // The hierarchy delimiter and, with `mailboxes`, every mailbox. A store
  // that can asks for both in one flight.
  virtual Listing list(bool mailboxes) {
    Listing out;
    const auto asked = std::chrono::steady_clock::now();
    out.delimiter = hierarchy_delimiter();
    out.delimiter_wait = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
    if (mailboxes) out.mailboxes = list_mailboxes();
    return out;
  }

  // Opens the mailbox read-only: nothing about it changes, \Recent and
  // \Seen included. A refusal is scoped to the folder.
  virtual Result<void> examine(const std::string& folder) = 0;

  // The UIDVALIDITY of the mailbox last opened; nullopt when unknown.
  virtual std::optional<std::uint32_t> uid_validity() const = 0;
  // Its UIDNEXT: every message it held when it was opened has a lower UID.
  virtual std::optional<std::uint32_t> uid_next() const = 0;

  // The UIDs of the open mailbox's messages that match, ascending.
  virtual Result<std::vector<std::uint32_t>> search(const SearchCriteria& criteria) = 0;

  // Whether examine_and_search takes this folder with these criteria.
  virtual bool can_examine_and_search(std::string_view folder, const SearchCriteria& criteria) const = 0;

  // examine and search of each folder, as one pass: per folder, in order,
  // whether it opened (else its folder-scoped error), its UIDVALIDITY and
  // UIDNEXT, and what search() would have answered (a folder that did not
  // open has no search answer). With `views`, a store that can also
  // fetches these items (and the size) of each message found, in the same
  // pass; it may leave them out (a search that selects by more than UIDs,
  // say). Errors: the account's (a broken connection).
  struct Examined {
    Result<void> opened;
    std::optional<std::uint32_t> uid_validity, uid_next;
    Result<std::vector<std::uint32_t>> uids;
    // What was learned of each of `uids`, in that order; empty when not given.
    KnownViews known;
  };
  virtual Result<std::vector<Examined>> examine_and_search(
      const std::vector<std::pair<std::string, SearchCriteria>>& folders, const std::optional<FetchItems>& views) = 0;

  // A grouped read of `uids` of the open mailbox, or of plan.open. The
  // list must outlive the read.
  virtual std::unique_ptr<GroupRead> read_groups(const std::vector<std::uint32_t>& uids, GroupPlan plan) = 0;

  // Creates `mailbox`. The answer is not looked at: a refusal usually
  // means the mailbox exists already. Only the name check can refuse.
  virtual Result<void> create_quietly(const std::string& mailbox) = 0;

  // Stores `raw` in `mailbox` with `flags` and `date` (either may be
  // empty). With `literal_plus` the message goes without waiting for the
  // server's go-ahead, only when the store offers it.
  virtual Result<void> append(const std::string& mailbox, const std::vector<std::string>& flags,
                              const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus) = 0;
  // An empty queue of APPENDs into `mailbox`; the store must outlive it.
  // With `create`, the mailbox is made as create_quietly makes it, with the
  // queue's first command (no wait of its own); a queue that sends nothing
  // makes nothing.
  virtual std::unique_ptr<AppendQueue> pipeline(std::string mailbox, bool create) = 0;

  // What the store offers for its appends (RFC 7888 LITERAL+ and
  // LITERAL-, RFC 3502 MULTIAPPEND).
  virtual bool offers_literal_plus() const = 0;
  virtual bool offers_multiappend() const = 0;
  virtual bool offers_literal_minus() const = 0;
  // The largest message LITERAL- lets go without waiting.
  static constexpr std::size_t kLiteralMinusLimit = 4096;
  // The size of `raw` as an APPEND sends it (bare LF as CRLF).
  static std::size_t literal_size(std::string_view raw);

  virtual Result<void> logout() = 0;
};

// How an engine comes by its store: connected and signed in with the
// account's settings, or the sign-in's error.
using StoreOpener =
    std::function<Result<std::unique_ptr<MailStore>>(const ImapClient& account, const ConnectLimits& limits)>;

}  // namespace vo
