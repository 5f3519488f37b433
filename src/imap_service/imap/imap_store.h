// ImapStore: the IMAP implementation of MailStore (mail_store.h), one
// signed-in connection over libetpan. Besides the store's calls it offers
// what only the browsing reads need (message counts, pages by sequence
// number) and the pipelined commands the grouped reader is built on.
//
// Errors carry the session's error text (ImapSession::error_text) and its
// grade (ImapSession::grade_of); a NO or BAD answer is scoped by the
// command it answers.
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
#include "imap_service/imap/mail_store.h"

struct _MMAPString;  // libetpan (libetpan/mmapstring.h)

namespace vo {

// Commands that go out just before the first APPEND, in the same flight,
// their answers passed over whatever they say: a CREATE of the mailbox
// (it may exist already; an APPEND into a mailbox that could not be made
// is refused for itself), and a SELECT of it, so a server appends into
// the mailbox it has open instead of opening it anew for every APPEND
// (Dovecot, given one APPEND per message, spends a directory scan on
// each); a server that refuses the SELECT still answers every APPEND.
struct AppendOpening {
  bool create = false;
  bool select = false;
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
// of them through libetpan. Behind ImapStore::pipeline and
// ImapStore::append; the store must outlive it, and nothing else uses the
// connection while commands are in flight.
class AppendPipeline final : public AppendQueue {
 public:
  AppendPipeline(ImapSession& session, std::string mailbox, AppendOpening opening = {});
  AppendPipeline(AppendPipeline&&) noexcept;
  AppendPipeline& operator=(AppendPipeline&&) = delete;
  ~AppendPipeline() override;

  // Sends one message in a command of its own; its answer is read later.
  // With `synchronizing` the literal waits for the server's continuation
  // request; answers to earlier commands read on the way are kept, and
  // `answered` (when set) is called after each, so the caller may take the
  // stored ones at once (oldest_stored, read_oldest). A server that
  // refuses the command instead of the continuation has that refusal as
  // its answer. An error leaves the connection unusable.
  Result<void> send(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                    std::string_view raw, bool synchronizing = false, const std::function<void()>& answered = {}) override;

  // Writes one message into the open MULTIAPPEND command, opening it
  // first. An error leaves the connection unusable.
  Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                   std::string_view raw) override;
  // Ends the open command and sends it; its answer is read later. Nothing
  // to do when none is open.
  Result<void> close_batch() override;
  std::size_t open_messages() const override { return open_messages_; }
  std::size_t open_bytes() const override { return open_bytes_; }

  // The answer for the oldest command in flight (closed): success once its
  // messages are stored, the server's text when it was refused (the
  // connection then still serves, and the answers for the commands after
  // it can be read). Nothing to do when none is in flight.
  Result<void> read_oldest() override;
  // The messages of the oldest command in flight (0 when none is).
  std::size_t oldest_messages() const override { return in_flight_.empty() ? 0 : in_flight_.front().messages; }
  // Whether an answer read already refused a command still in flight.
  bool refusal_waiting() const override;
  // Whether the answer for the oldest command in flight came, an OK: its
  // read_oldest answers at once.
  bool oldest_stored() const override {
    return !in_flight_.empty() && in_flight_.front().outcome && in_flight_.front().outcome->ok();
  }

  std::size_t in_flight() const override { return in_flight_.size(); }
  std::size_t bytes_in_flight() const override { return bytes_; }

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
  AppendOpening opening_;         // what is still to be sent
  std::vector<int> passed_over_;  // tags of the opening commands in flight
};

// The flags an APPEND may carry: system flags other than \Recent, and
// keywords that are valid atoms. Anything else is dropped rather than
// letting a server's text into our command line.
std::vector<std::string> appendable_flags(const std::vector<std::string>& flags);

class ImapStore;

// Reads the messages of `uids` (of the mailbox open on `store`) in pieces,
// every UID handed back exactly once and in the order given: per group one
// UID FETCH of the plan's view (RFC822.SIZE always added), the mailbox
// opened by EXAMINE in the same flight when the plan names one, then the
// kept messages' bodies in UID FETCHes cut by the byte limit. A body is
// asked for as a range a little above the size the view gave
// (BODY.PEEK[]<0.n>), so a FETCH never brings more than it asked for,
// whatever sizes the server announced; a message that fills its range is
// read on from there on its own. Where the plan holds every view already
// (learned when the messages were counted), none is fetched: the groups
// are judged and cut from those, and the first bodies go out right behind
// the EXAMINE.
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
//
// Folder after folder on one connection: a reader that leads the reader
// of the next folder (lead) sends that one's EXAMINE and first views as
// soon as it has asked for all of its own bodies, so they are answered
// right behind them; the next reader then goes on from there. Should a
// message of this folder still have to be read on after that (its answer
// filled its range), the next reader's answers are read and dropped, this
// mailbox is opened again (under the same UIDVALIDITY, or the read fails)
// and the next reader starts afresh when its turn comes.
class GroupedReader : public GroupRead {
 public:
  GroupedReader(ImapStore& store, const std::vector<std::uint32_t>& uids, GroupPlan plan)
      : store_(store), uids_(uids), plan_(std::move(plan)) {}

  // Whether every UID has been handed back.
  bool done() const override {
    return (opened_ || !plan_.open) && next_view_ >= uids_.size() && sent_.empty() && pieces_.empty();
  }
  // Whether may_fetch_bodies ended the read.
  bool halted() const override { return halted_; }
  // Whether the mailbox opened under another UIDVALIDITY than the plan's:
  // the read ended there, with the connection ready for other commands.
  bool renumbered() const override { return renumbered_; }

  // The next piece, in list order; empty once done or halted. Errors carry
  // the server's text of the failed FETCH.
  Result<std::vector<GroupedMessage>> next() override;

  // The most bytes of bodies held at once: answers read and not handed
  // back yet.
  std::uint64_t held_high_water() const override { return held_high_water_; }

  // The reader of the folder read next on this connection (see above), or
  // none. Only a reader whose plan opens a mailbox by a name
  // ImapStore::can_send_examine takes, and made by the same store, is
  // started early. It must outlive this one's reading.
  void lead(GroupRead* next) override { next_ = dynamic_cast<GroupedReader*>(next); }

 private:
  // A FETCH in flight: the view of the group of `count` UIDs from `first`
  // in the list, the bodies of a piece, or more of a message whose answer
  // filled its range.
  struct Sent {
    enum class Kind { Open, Reopen, View, Bodies, More };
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
  bool may_start_next() const;
  Result<void> start();
  Result<void> stand_down();
  bool views_known() const;
  Result<void> send_more();
  Result<void> ask_for_bodies();
  Result<void> send_view();
  Result<void> send_bodies(Piece& piece);
  Result<void> read_on();
  Result<void> read_completion();
  void cut(std::size_t first, std::size_t count);
  void bodies_came(int tag);
  void more_came();
  std::optional<std::vector<GroupedMessage>> take_settled();
  void note_held();

  ImapStore& store_;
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
  GroupedReader* next_ = nullptr;
  bool next_started_ = false;
  bool read_on_seen_ = false;  // a message of this folder was read on
};

class ImapStore : public MailStore {
 public:
  // Connects and signs in (ImapClient::connect, then private_login); their
  // errors unchanged.
  static Result<ImapStore> open(const ImapClient& account, const ConnectLimits& limits = {});
  // The same, as the engines' StoreOpener.
  static Result<std::unique_ptr<MailStore>> open_store(const ImapClient& account, const ConnectLimits& limits);

  explicit ImapStore(ImapSession session) : session_(std::move(session)) {}

  const ImapSession* session() const override { return &session_; }

  // LIST "" "" (RFC 3501 6.3.8): the hierarchy delimiter of the namespace
  // root; nullopt when the server answers NIL (a flat namespace).
  Result<std::optional<char>> hierarchy_delimiter() override;

  // LIST "" "*": every mailbox, in the server's order.
  Result<std::vector<ListedMailbox>> list_mailboxes() override;

  // Both LISTs in one flight, the delimiter's first.
  Listing list(bool mailboxes) override;

  // EXAMINE (RFC 3501 6.3.2), the read-only SELECT: the mailbox is opened
  // so that nothing about it changes, \Recent included.
  Result<void> examine(const std::string& folder) override;

  std::optional<std::uint32_t> uid_validity() const override;
  std::optional<std::uint32_t> uid_next() const override;
  // EXISTS of the mailbox last opened: how many messages it holds.
  std::uint32_t exists() const;

  // STATUS (MESSAGES) of `mailbox` (RFC 3501 6.3.10), which need not be
  // open; nullopt when the server refuses it (a \Noselect parent, a
  // vanished mailbox) or the name cannot be sent.
  std::optional<std::uint32_t> message_count(const std::string& mailbox);

  // UID SEARCH on the open mailbox (imap_search.h).
  Result<std::vector<std::uint32_t>> search(const SearchCriteria& criteria) override;

  // One UID FETCH of a group of messages of the open mailbox (imap_fetch.h).
  Result<std::vector<FetchedMessage>> fetch(const std::vector<std::uint32_t>& uids, const FetchItems& items);
  // One FETCH of the messages `first` to `last` by sequence number.
  Result<std::vector<FetchedMessage>> fetch_range(std::uint32_t first, std::uint32_t last, const FetchItems& items);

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
  std::unique_ptr<GroupRead> read_groups(const std::vector<std::uint32_t>& uids, GroupPlan plan) override {
    return std::make_unique<GroupedReader>(*this, uids, std::move(plan));
  }

  // EXAMINE and UID SEARCH of each folder, every command sent before the
  // first answer is read, so a pass over many folders costs about one
  // round trip. Only for names can_send_examine takes and criteria
  // can_send_search takes. Errors: a broken connection, or a server that
  // answers out of order.
  bool can_examine_and_search(std::string_view folder, const SearchCriteria& criteria) const override;
  // With `views`, a folder whose search selects by UID only (every
  // message, or those above a UID) is also sent UID FETCH n:* of those
  // items and RFC822.SIZE in the same flight; other folders get no views.
  Result<std::vector<Examined>> examine_and_search(const std::vector<std::pair<std::string, SearchCriteria>>& folders,
                                                   const std::optional<FetchItems>& views) override;

  // CREATE `mailbox` (RFC 3501 6.3.3). The answer is not looked at: a NO
  // usually means the mailbox exists already.
  Result<void> create_quietly(const std::string& mailbox) override;

  // APPEND (RFC 3501 6.3.11) of `raw` to `mailbox` with `flags` (those
  // appendable_flags keeps) and `date` (either may be empty). Bare LF line
  // ends are sent as CRLF. With `literal_plus` the message goes as a
  // non-synchronizing literal (RFC 7888) in the same write as the command,
  // saving the continuation round trip; only when the server offers
  // LITERAL+ (or LITERAL- and the message is small enough).
  Result<void> append(const std::string& mailbox, const std::vector<std::string>& flags,
                      const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus) override;

  // An empty pipeline of APPENDs into `mailbox` (see AppendPipeline).
  std::unique_ptr<AppendQueue> pipeline(std::string mailbox, bool create) override;


  // Whether the server announced the extension (in its greeting or after
  // sign-in; no CAPABILITY command is sent).
  bool offers_literal_plus() const override { return session_.offers("LITERAL+"); }
  bool offers_multiappend() const override { return session_.offers("MULTIAPPEND"); }
  bool offers_literal_minus() const override { return session_.offers("LITERAL-"); }

  // LOGOUT (ImapSession::logout).
  Result<void> logout() override { return session_.logout(); }

 private:
  // EXAMINE of a name can_send_examine takes, sent without waiting.
  Result<int> send_examine_line(const std::string& folder);
  void fresh_selection();

  ImapSession session_;
};

}  // namespace vo
