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
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_fetch.h"
#include "imap_service/imap/imap_pipeline.h"
#include "imap_service/imap/imap_search.h"
#include "imap_service/imap/imap_session.h"

struct _MMAPString;  // libetpan (libetpan/mmapstring.h)

namespace vo {

// One mailbox of a LIST answer.
struct ListedMailbox {
  std::string name;               // as the server wrote it (modified UTF-7 not decoded)
  std::optional<char> delimiter;  // nullopt for NIL
  bool selectable = true;         // false for \Noselect and \NonExistent
};

// APPEND commands into one mailbox (RFC 3501 6.3.11), sent one after
// another without waiting for the answers of those before (RFC 3501 5.5),
// in three forms:
//  - send: one message per command, as a non-synchronizing literal
//    (RFC 7888 LITERAL+, or LITERAL- up to kLiteralMinusLimit bytes) or as
//    a synchronizing one; for the latter only the server's continuation
//    request is waited for, never the answers of the commands before it;
//  - add and close_batch: several messages in one command (RFC 3502
//    MULTIAPPEND, with LITERAL+), each written as soon as it is added, so
//    the messages are never held here; the server stores all of them when
//    the command ends, or none. The next command may be sent before the
//    answer of one closed.
// The server works on the commands in the order sent, so the messages keep
// that order in the mailbox. Each answer is matched to its command by its
// tag, whatever order they come in, and handed back in the order sent
// (read_oldest), so the caller knows exactly which messages the server has
// stored. The pipeline reads every answer to its commands itself (tagged
// completions, continuation requests, untagged lines on the way), nothing
// of them through libetpan. Made by MailStore::pipeline; the store must
// outlive it, and nothing else uses the connection while commands are in
// flight.
class AppendPipeline {
 public:
  AppendPipeline(ImapSession& session, std::string mailbox);
  AppendPipeline(AppendPipeline&&) noexcept;
  AppendPipeline& operator=(AppendPipeline&&) = delete;
  ~AppendPipeline();

  // Sends one message in a command of its own; its answer is read later.
  // With `synchronizing` the literal waits for the server's continuation
  // request; answers to earlier commands read on the way are kept, and
  // `answered` (when set) is called after each, so the caller may take the
  // stored ones at once (oldest_stored, read_oldest). A server that
  // refuses the command instead of the continuation has that refusal as
  // its answer. An error leaves the connection unusable.
  Result<void> send(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                    std::string_view raw, bool synchronizing = false, const std::function<void()>& answered = {});

  // Writes one message into the open MULTIAPPEND command, opening it
  // first. An error leaves the connection unusable.
  Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                   std::string_view raw);
  // Ends the open command and sends it; its answer is read later. Nothing
  // to do when none is open.
  Result<void> close_batch();
  std::size_t open_messages() const { return open_messages_; }
  std::size_t open_bytes() const { return open_bytes_; }

  // The answer for the oldest command in flight (closed): success once its
  // messages are stored, the server's text when it was refused (the
  // connection then still serves, and the answers for the commands after
  // it can be read). Nothing to do when none is in flight.
  Result<void> read_oldest();
  // The messages of the oldest command in flight (0 when none is).
  std::size_t oldest_messages() const { return in_flight_.empty() ? 0 : in_flight_.front().messages; }
  // Whether an answer read already refused a command still in flight.
  bool refusal_waiting() const;
  // Whether the answer for the oldest command in flight came, an OK: its
  // read_oldest answers at once.
  bool oldest_stored() const {
    return !in_flight_.empty() && in_flight_.front().outcome && in_flight_.front().outcome->ok();
  }

  std::size_t in_flight() const { return in_flight_.size(); }
  std::size_t bytes_in_flight() const { return bytes_; }

 private:
  struct Sent {
    int tag = 0;
    std::size_t messages = 0;
    std::size_t bytes = 0;
    std::optional<Result<void>> outcome;  // once its answer came
  };
  struct LineFree {
    void operator()(_MMAPString* line) const;
  };
  // Which answer read_answer stopped at.
  enum class Read { Completion, Continuation };

  Result<int> start_command();
  Result<void> read_answer(Read& read);
  Result<void> skip_literal(std::uint64_t size);

  ImapSession& session_;
  std::string mailbox_;
  std::unique_ptr<_MMAPString, LineFree> line_;
  std::deque<Sent> in_flight_;  // oldest first
  std::size_t bytes_ = 0;
  std::optional<int> open_tag_;  // of the MULTIAPPEND command being written
  std::size_t open_messages_ = 0;
  std::size_t open_bytes_ = 0;
};

// One MULTIAPPEND command on its own: its messages written as they are
// added, its answer read at commit. Only for servers that offer both
// MULTIAPPEND and LITERAL+. Made by MailStore::batch; the store must
// outlive it.
class AppendBatch {
 public:
  AppendBatch(ImapSession& session, std::string mailbox) : pipeline_(session, std::move(mailbox)) {}

  // Writes one message into the command, opening it first. An error leaves
  // the connection unusable.
  Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                   std::string_view raw) {
    return pipeline_.add(flags, date, raw);
  }
  // Ends the command and reads its answer. Nothing to do when empty.
  Result<void> commit();

  std::size_t count() const { return pipeline_.open_messages(); }
  std::size_t bytes() const { return pipeline_.open_bytes(); }

 private:
  AppendPipeline pipeline_;
};

// The flags an APPEND may carry: system flags other than \Recent, and
// keywords that are valid atoms. Anything else is dropped rather than
// letting a server's text into our command line.
std::vector<std::string> appendable_flags(const std::vector<std::string>& flags);

class MailStore;

// One listed message as a grouped read hands it back: kept (with what the
// body pass asked for), left out by the caller's rule, or never sent by
// the server (no message under that UID now).
struct GroupedMessage {
  enum class Kind { Kept, Skipped, Missing };
  std::uint32_t uid = 0;
  Kind kind = Kind::Missing;
  FetchedMessage message;  // the body pass's answer; only for Kept
};

// How a grouped read goes: per group of `group_messages` UIDs one UID
// FETCH of `view` (RFC822.SIZE always added), the decisions made locally
// by `keep`, then the kept messages' `body` items in UID FETCHes cut so
// that none asks for more than `body_bytes` (a single larger message goes
// alone). A body is asked for as a range a little above the size the view
// gave (BODY.PEEK[]<0.n>), so a FETCH never brings more than it asked for,
// whatever sizes the server announced; a message that fills its range is
// read on from there on its own.
struct GroupPlan {
  // When set, this mailbox is opened (EXAMINE) first, in the same flight
  // as the first views: a failure to open it is the read's error.
  std::optional<std::string> open;
  // With `open`: the UIDVALIDITY the UIDs belong to. A mailbox that opens
  // under another one (it was made anew) is not read: nothing is handed
  // back, and renumbered() tells.
  std::optional<std::uint32_t> uid_validity;
  FetchItems view;
  FetchItems body;
  std::size_t group_messages = 50;
  std::uint64_t body_bytes = 8ull << 20;
  // Unset keeps every message. Not asked for a message the view pass has
  // no answer for: its bodies FETCH tells whether it is still there.
  std::function<bool(std::uint32_t uid, const FetchedMessage& view)> keep;
  // Asked before each FETCH of bodies; false ends the read there (a pause
  // that turned into a stop, say). Unset always goes on.
  std::function<bool()> may_fetch_bodies;
};

// Reads the messages of `uids` (of the mailbox open on `store`) in pieces,
// every UID handed back exactly once and in the order given.
//
// The FETCHes go out ahead of the answers they wait for: the views of the
// next two groups are in flight while a group's bodies come in, and a
// group's bodies are asked for as soon as its view is in, so the server
// always has the next request and the connection never sits a round trip
// idle between two groups. Only one piece's bodies are read at a time (the
// answers behind them wait in the network), and a piece asks for up to the
// byte limit, so memory follows the byte limit or the largest message,
// never the folder nor the sizes the server claims. A piece whose messages
// turn out larger than announced is handed back a message at a time as
// each is read on to its end.
//
// The store and the list must outlive the reader. Once a read failed or
// was halted, answers may still be due on the connection: it only serves
// to be closed.
class GroupedReader {
 public:
  GroupedReader(MailStore& store, const std::vector<std::uint32_t>& uids, GroupPlan plan)
      : store_(store), uids_(uids), plan_(std::move(plan)) {}

  // Whether every UID has been handed back.
  bool done() const {
    return (opened_ || !plan_.open) && next_view_ >= uids_.size() && sent_.empty() && pieces_.empty();
  }
  // Whether may_fetch_bodies ended the read.
  bool halted() const { return halted_; }
  // Whether the mailbox opened under another UIDVALIDITY than the plan's:
  // the read ended there, with the connection ready for other commands.
  bool renumbered() const { return renumbered_; }

  // The next piece, in list order; empty once done or halted. Errors carry
  // the server's text of the failed FETCH.
  Result<std::vector<GroupedMessage>> next();

  // The most bytes of bodies held at once: answers read and not handed
  // back yet.
  std::uint64_t held_high_water() const { return held_high_water_; }

 private:
  // A FETCH in flight: the view of the group of `count` UIDs from `first`
  // in the list, the bodies of a piece, or more of a message whose answer
  // filled its range.
  struct Sent {
    enum class Kind { Open, View, Bodies, More };
    int tag = 0;
    Kind kind = Kind::View;
    std::size_t first = 0, count = 0;
    bool complete = false;  // its completion came (OK: any other ends the read)
  };
  struct Kept {
    std::uint32_t uid = 0;
    std::uint32_t range = 0;  // bytes asked for
  };
  struct Piece {
    std::vector<GroupedMessage> messages;
    std::vector<Kept> kept;
    std::uint64_t bytes = 0;       // asked for, all its ranges together
    bool asked = false;            // its bodies FETCHes went out
    std::vector<int> bodies_tags;  // those still in flight
    // Kept messages, in list order, whose answer filled the range asked
    // for: read on one at a time.
    std::deque<std::uint32_t> unfinished;
    bool ready = false;  // every message settled
  };

  Result<void> open();
  bool opened_as_planned();
  Result<void> drain();
  Result<void> send_more();
  Result<void> send_view();
  Result<void> send_bodies(Piece& piece);
  Result<void> read_on();
  Result<void> read_completion();
  void viewed(const Sent& group);
  void bodies_came(int tag);
  void more_came();
  std::optional<std::vector<GroupedMessage>> take_settled();
  void note_held();

  MailStore& store_;
  const std::vector<std::uint32_t>& uids_;
  GroupPlan plan_;
  std::size_t next_view_ = 0;  // first UID whose view is not asked for yet
  std::deque<Sent> sent_;      // oldest first; settled in this order
  std::deque<Piece> pieces_;   // not handed back yet, in list order
  // FETCH answers that came, by UID, until their command is settled: the
  // views (they carry a size), the bodies, and the rest of a body apart.
  std::unordered_map<std::uint32_t, FetchedMessage> views_in_, bodies_in_, more_in_;
  std::uint64_t body_bytes_in_flight_ = 0;
  std::optional<int> more_tag_;  // while a message is read on
  std::uint32_t more_length_ = 0;
  std::uint64_t held_high_water_ = 0;
  bool opened_ = false;
  bool halted_ = false;
  bool renumbered_ = false;
};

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
  // Its UIDNEXT: every message it held when it was opened has a lower UID;
  // nullopt when the server gave none.
  std::optional<std::uint32_t> uid_next() const;

  // UID SEARCH on the open mailbox (imap_search.h).
  Result<std::vector<std::uint32_t>> search(const SearchCriteria& criteria);

  // One UID FETCH of a group of messages of the open mailbox (imap_fetch.h).
  Result<std::vector<FetchedMessage>> fetch(const std::vector<std::uint32_t>& uids, const FetchItems& items);

  // Commands sent without waiting (imap_pipeline.h), for a reader that
  // keeps several in flight: each answers its tag, and its completion is
  // read with read_answers, then told by examined or fetched.
  //
  // EXAMINE as examine() does it; the mailbox is open once its completion
  // says so. Only for a name of printable ASCII (can_send_examine).
  static bool can_send_examine(std::string_view folder);
  Result<int> send_examine(const std::string& folder);
  // UID FETCH of `uids` (not empty) with `items`.
  Result<int> send_fetch(const std::vector<std::uint32_t>& uids, const FetchItems& items);
  // Reads up to the next completion of a command in flight (`in_flight`
  // knows their tags), which need not be the oldest, with the FETCH
  // answers read on the way: they may belong to any command in flight.
  struct Answered {
    Completion done;
    std::vector<FetchedMessage> fetched;
  };
  Result<Answered> read_answers(const std::function<bool(int)>& in_flight);
  // What a completion means: the mailbox of send_examine is open, or the
  // server's text; the FETCH succeeded, or the server's text.
  Result<void> examined(const Completion& done);
  Result<void> fetched(const Completion& done) const;

  // A grouped read of `uids` (see GroupedReader).
  GroupedReader read_groups(const std::vector<std::uint32_t>& uids, GroupPlan plan) {
    return GroupedReader(*this, uids, std::move(plan));
  }

  // EXAMINE and UID SEARCH of each folder, every command sent before the
  // first answer is read, so a pass over many folders costs about one
  // round trip. Per folder, in order: whether it opened (else the server's
  // text), its UIDVALIDITY and UIDNEXT, and what search() would have answered (a
  // folder that did not open has no search answer). Only for names
  // can_send_examine takes and criteria can_send_search takes. Errors: a
  // broken connection, or a server that answers out of order.
  struct Examined {
    Result<void> opened;
    std::optional<std::uint32_t> uid_validity, uid_next;
    Result<std::vector<std::uint32_t>> uids;
  };
  Result<std::vector<Examined>> examine_and_search(
      const std::vector<std::pair<std::string, SearchCriteria>>& folders);

  // CREATE `mailbox` (RFC 3501 6.3.3). The answer is not looked at: a NO
  // usually means the mailbox exists already. Only the name check can
  // refuse.
  Result<void> create_quietly(const std::string& mailbox);

  // APPEND (RFC 3501 6.3.11) of `raw` to `mailbox` with `flags` (those
  // appendable_flags keeps) and `date` (either may be empty). Bare LF line
  // ends are sent as CRLF. With `literal_plus` the message goes as a
  // non-synchronizing literal (RFC 7888) in the same write as the command,
  // saving the continuation round trip; only when the server offers
  // LITERAL+ (or LITERAL- and the message is small enough).
  Result<void> append(const std::string& mailbox, const std::vector<std::string>& flags,
                      const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus);

  // An empty pipeline of APPENDs into `mailbox` (see AppendPipeline).
  AppendPipeline pipeline(std::string mailbox) { return AppendPipeline(session_, std::move(mailbox)); }

  // An empty MULTIAPPEND batch into `mailbox` (see AppendBatch).
  AppendBatch batch(std::string mailbox) { return AppendBatch(session_, std::move(mailbox)); }

  // Whether the server announced the extension (in its greeting or after
  // sign-in; no CAPABILITY command is sent).
  bool offers_literal_plus() const { return session_.offers("LITERAL+"); }
  bool offers_multiappend() const { return session_.offers("MULTIAPPEND"); }
  // RFC 7888 LITERAL-: non-synchronizing literals of up to
  // kLiteralMinusLimit bytes.
  bool offers_literal_minus() const { return session_.offers("LITERAL-"); }
  static constexpr std::size_t kLiteralMinusLimit = 4096;
  // The size of `raw` as APPEND sends it (bare LF as CRLF).
  static std::size_t literal_size(std::string_view raw);

  // LOGOUT (ImapSession::logout).
  Result<void> logout() { return session_.logout(); }

 private:
  // EXAMINE of a name can_send_examine takes, sent without waiting.
  Result<int> send_examine_line(const std::string& folder);
  void fresh_selection();

  ImapSession session_;
};

}  // namespace vo
