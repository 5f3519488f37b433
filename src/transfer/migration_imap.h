// The IMAP commands of a migration that the shared reads do not cover:
// the hierarchy delimiter, the mailbox list with attributes, the fetch of
// one message with its flags and internal date, and APPEND with both.
//
// All calls block on the session's thread and answer the session's error
// text (ImapSession::error_text) on failure. Outside text that goes into a
// command line passes check_command_text first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "imap_service/imap_session.h"

namespace vo {

// One mailbox of a LIST answer.
struct ListedMailbox {
  std::string name;                // as the server wrote it (modified UTF-7 not decoded)
  std::optional<char> delimiter;   // nullopt for NIL
  bool selectable = true;          // false for \Noselect and \NonExistent
};

// LIST "" "" (RFC 3501 6.3.8): the hierarchy delimiter of the namespace
// root; nullopt when the server answers NIL (a flat namespace).
Result<std::optional<char>> hierarchy_delimiter(ImapSession& session);

// LIST "" "*": every mailbox, in the server's order.
Result<std::vector<ListedMailbox>> list_all_mailboxes(ImapSession& session);

// EXAMINE (RFC 3501 6.3.2), the read-only SELECT: the source mailbox is
// opened so that nothing about it changes, \Recent included.
Result<void> examine_folder(ImapSession& session, const std::string& folder);

// The UIDVALIDITY of the mailbox last opened on the session (RFC 3501
// 2.3.1.1); nullopt when the server gave none.
std::optional<std::uint32_t> selected_uid_validity(const ImapSession& session);

// CREATE `mailbox` (RFC 3501 6.3.3). The answer is not looked at: a NO
// usually means the mailbox exists already. Only the guard can refuse.
Result<void> create_mailbox_quietly(ImapSession& session, const std::string& mailbox);

// An internal date (RFC 3501 2.3.3) as the server gave it; `zone` in the
// form +hhmm written as a number (+0200 is 200, -0530 is -530).
struct InternalDate {
  int day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0, zone = 0;
};

// "17-Jul-2024 10:00:00 +0000"
std::string format_internal_date(const InternalDate& date);

// One source message as the migration copies it.
struct SourceMessage {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;  // as fetched, \Recent left out
  std::optional<InternalDate> internal_date;
  std::optional<std::string> raw;  // BODY[]; absent when the server sent none
};

// UID FETCH uid (UID FLAGS INTERNALDATE BODY.PEEK[]). PEEK leaves \Seen
// alone on the source. An answer without the message gives no value.
Result<std::optional<SourceMessage>> fetch_for_copy(ImapSession& session, std::uint32_t uid);

// UID FETCH uid (UID BODY.PEEK[HEADER] BODYSTRUCTURE) for the filters: the
// header block and whether the body structure reads as having attachments
// (the attachment rule). Absent parts stay empty.
struct FilterView {
  std::optional<std::string> header;
  std::optional<bool> has_attachments;
};
Result<std::optional<FilterView>> fetch_filter_view(ImapSession& session, std::uint32_t uid);

// The flags an APPEND may carry: system flags other than \Recent, and
// keywords that are valid atoms. Anything else is dropped rather than
// letting a server's text into our command line.
std::vector<std::string> appendable_flags(const std::vector<std::string>& flags);

// APPEND (RFC 3501 6.3.11) of `raw` to `mailbox` with `flags` and `date`
// (either may be empty). Bare LF line ends are sent as CRLF. With
// `literal_plus` the message goes as a non-synchronizing literal (RFC 7888)
// in the same write as the command, saving the continuation round trip;
// only use it when the server offers LITERAL+.
Result<void> append_message(ImapSession& session, const std::string& mailbox, const std::vector<std::string>& flags,
                            const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus);

// One APPEND command carrying several messages (RFC 3502 MULTIAPPEND), each
// a non-synchronizing literal written as soon as it is added: the messages
// are not held here. The server stores all of them in one transaction when
// the command ends, and none if it fails, so a batch costs one answer (and
// one commit on the server) instead of one per message. Only for servers
// that offer both MULTIAPPEND and LITERAL+.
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

// Whether the server announced an extension (in its greeting or after
// sign-in; no CAPABILITY command is sent).
bool offers_literal_plus(const ImapSession& session);
bool offers_multiappend(const ImapSession& session);

}  // namespace vo
