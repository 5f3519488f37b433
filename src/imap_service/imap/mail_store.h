// MailStore: one signed-in IMAP connection as the transfer engines see it.
// The engines (transfer/) list, open, search, fetch, create and append
// through this interface only; the IMAP protocol and libetpan stay inside
// imap_service.
//
// Every call blocks on the network, on the thread that uses the store (one
// at a time; a store may be moved between threads). Errors carry the
// session's error text (ImapSession::error_text): the server's text for a
// NO or BAD answer, or the reason of a failed read or write. Outside text
// that goes into a command line (mailbox names, search values) is checked
// first (check_command_text): a name with CR, LF or NUL is refused before
// anything is sent.
//
// Ending: `logout()` after work that succeeded; any other end simply drops
// the store, which closes the connection without LOGOUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_fetch.h"
#include "imap_service/imap/imap_search.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

// One mailbox of a LIST answer.
struct ListedMailbox {
  std::string name;               // as the server wrote it (modified UTF-7 not decoded)
  std::optional<char> delimiter;  // nullopt for NIL
  bool selectable = true;         // false for \Noselect and \NonExistent
};

// One APPEND command carrying several messages (RFC 3502 MULTIAPPEND), each
// a non-synchronizing literal written as soon as it is added: the messages
// are not held here. The server stores all of them in one transaction when
// the command ends, and none if it fails, so a batch costs one answer (and
// one commit on the server) instead of one per message. Only for servers
// that offer both MULTIAPPEND and LITERAL+. Made by MailStore::batch; the
// store must outlive it.
class AppendBatch {
 public:
  AppendBatch(ImapSession& session, std::string mailbox) : session_(session), mailbox_(std::move(mailbox)) {}

  // Writes one message into the command, opening it first. An error leaves
  // the connection unusable.
  Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                   std::string_view raw);
  // Ends the command and reads its answer. Nothing to do when empty.
  Result<void> commit();

  std::size_t count() const { return count_; }
  std::size_t bytes() const { return bytes_; }

 private:
  ImapSession& session_;
  std::string mailbox_;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// The flags an APPEND may carry: system flags other than \Recent, and
// keywords that are valid atoms. Anything else is dropped rather than
// letting a server's text into our command line.
std::vector<std::string> appendable_flags(const std::vector<std::string>& flags);

class MailStore {
 public:
  // Connects and signs in (ImapClient::connect, then private_login); their
  // errors unchanged.
  static Result<MailStore> open(const ImapClient& account, const ConnectLimits& limits);

  explicit MailStore(ImapSession session) : session_(std::move(session)) {}

  // The connection under the store, for a watcher that may cut it
  // (transfer/stop_cutter.h).
  const ImapSession& session() const { return session_; }

  // LIST "" "" (RFC 3501 6.3.8): the hierarchy delimiter of the namespace
  // root; nullopt when the server answers NIL (a flat namespace).
  Result<std::optional<char>> hierarchy_delimiter();

  // LIST "" "*": every mailbox, in the server's order.
  Result<std::vector<ListedMailbox>> list_mailboxes();

  // EXAMINE (RFC 3501 6.3.2), the read-only SELECT: the mailbox is opened
  // so that nothing about it changes, \Recent included.
  Result<void> examine(const std::string& folder);

  // The UIDVALIDITY of the mailbox last opened (RFC 3501 2.3.1.1); nullopt
  // when the server gave none.
  std::optional<std::uint32_t> uid_validity() const;

  // UID SEARCH on the open mailbox (imap_search.h).
  Result<std::vector<std::uint32_t>> search(const SearchCriteria& criteria);

  // One UID FETCH of a group of messages of the open mailbox (imap_fetch.h).
  Result<std::vector<FetchedMessage>> fetch(const std::vector<std::uint32_t>& uids, const FetchItems& items);

  // CREATE `mailbox` (RFC 3501 6.3.3). The answer is not looked at: a NO
  // usually means the mailbox exists already. Only the name check can
  // refuse.
  Result<void> create_quietly(const std::string& mailbox);

  // APPEND (RFC 3501 6.3.11) of `raw` to `mailbox` with `flags` (those
  // appendable_flags keeps) and `date` (either may be empty). Bare LF line
  // ends are sent as CRLF. With `literal_plus` the message goes as a
  // non-synchronizing literal (RFC 7888) in the same write as the command,
  // saving the continuation round trip; only when the server offers
  // LITERAL+.
  Result<void> append(const std::string& mailbox, const std::vector<std::string>& flags,
                      const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus);

  // An empty MULTIAPPEND batch into `mailbox` (see AppendBatch).
  AppendBatch batch(std::string mailbox) { return AppendBatch(session_, std::move(mailbox)); }

  // Whether the server announced the extension (in its greeting or after
  // sign-in; no CAPABILITY command is sent).
  bool offers_literal_plus() const { return session_.offers("LITERAL+"); }
  bool offers_multiappend() const { return session_.offers("MULTIAPPEND"); }

  // LOGOUT (ImapSession::logout).
  Result<void> logout() { return session_.logout(); }

 private:
  ImapSession session_;
};

}  // namespace vo
