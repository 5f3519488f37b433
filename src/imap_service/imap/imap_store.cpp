/*
 * Lists, opens, searches and reads mailboxes over one signed-in session. Simple operations send a
 * command and wait for it; list and examine_and_search write several tagged commands first and
 * read the completions afterwards, which saves round trips. Answer lines gather in libetpan's
 * session on the way to a completion, so they have to be taken out before the next completion is
 * read, or they would count for the wrong command. The selection is shared in the same way:
 * fresh_selection runs before an EXAMINE's answer is read, and uid_validity, uid_next and exists
 * report whatever it holds.
 */
#include "imap_service/imap/imap_store.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"
#include "imap_service/imap/imap_pipeline.h"
#include "imap_service/imap/imap_reads.h"

namespace vo {
namespace {

// Missing flags count as selectable. The mark can sit in two places, libetpan's own flag field or
// the list of extension flags, so both are looked at.
bool has_selectable_flags(const mailimap_mbx_list_flags* flags) {
  if (flags == nullptr) return true;
  if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG && flags->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
    return false;
  for (auto* oflag : clist_items<mailimap_mbx_list_oflag>(flags->mbf_oflags)) {
    if (oflag->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || oflag->of_flag_ext == nullptr) continue;
    std::string_view name = oflag->of_flag_ext;
    // Compared without the backslash, so "\NonExistent" and "NonExistent" both match. front()
    // needs the test for an empty name.
    if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    // RFC 5258 6: \NonExistent implies \Noselect.
    if (equals_ignore_case(name, "Noselect") || equals_ignore_case(name, "NonExistent")) return false;
  }
  return true;
}

std::vector<ListedMailbox> listed_mailboxes(clist* listed) {
  std::vector<ListedMailbox> out;
  for (auto* mb : clist_items<mailimap_mailbox_list>(listed)) {
    ListedMailbox m;
    m.name = mb->mb_name != nullptr ? mb->mb_name : "";
    // A NUL stands for NIL, a server without hierarchy; the delimiter then stays unset.
    if (mb->mb_delimiter != '\0') m.delimiter = mb->mb_delimiter;
    m.selectable = has_selectable_flags(mb->mb_flag);
    out.push_back(std::move(m));
  }
  return out;
}

Result<std::vector<ListedMailbox>> run_list(ImapSession& session, const char* pattern) {
  clist* raw = nullptr;
  const int code = mailimap_list(session.raw(), "", pattern, &raw);
  // Owned before the code is checked, so the error return frees what was read until then.
  OwnedMailboxList listed(raw);
  if (auto r = session.result_of(code); !r) return r.error();
  return listed_mailboxes(listed.get());
}

// The LIST answers read on the way to the last completion.
std::vector<ListedMailbox> take_listed(ImapSession& session) {
  mailimap_response_info* info = session.raw() != nullptr ? session.raw()->imap_response_info : nullptr;
  // Null is left behind, so the lines of one LIST are not handed out again with those of the next.
  OwnedMailboxList listed(info != nullptr ? std::exchange(info->rsp_mailbox_list, nullptr) : nullptr);
  return listed_mailboxes(listed.get());
}

// nullopt covers both a server that sent no line and one whose line had no delimiter. Only the
// first line counts.
std::optional<char> root_delimiter(const std::vector<ListedMailbox>& root) {
  if (root.empty()) return std::nullopt;
  return root.front().delimiter;
}

// A refusal of a command on one mailbox costs that mailbox only.
Result<void> in_folder(Result<void> r) {
  if (r) return r;
  return r.error().at_scope(Scope::Folder);
}

}  // namespace

Result<ImapStore> ImapStore::open(const ImapClient& account, const ConnectLimits& limits) {
  auto session = open_signed_in(account, limits);
  if (!session) return session.error();
  return ImapStore(std::move(session).value());
}

Result<std::unique_ptr<MailStore>> ImapStore::open_store(const ImapClient& account, const ConnectLimits& limits) {
  auto store = open(account, limits);
  if (!store) return store.error();
  return std::unique_ptr<MailStore>(std::make_unique<ImapStore>(std::move(store).value()));
}

std::unique_ptr<AppendQueue> ImapStore::pipeline(std::string mailbox, bool create) {
  return std::make_unique<AppendPipeline>(session_, std::move(mailbox),
                                          AppendOpening{.create = create, .select = true});
}

// 0 means an empty mailbox as well as no selection; this number alone does not tell them apart.
std::uint32_t ImapStore::exists() const {
  const mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_selection_info == nullptr) return 0;
  return imap->imap_selection_info->sel_exists;
}

// Every failure ends as nullopt: a refused name, a NO, a lost connection, or an answer without a
// MESSAGES item. A caller that must know which has to learn it from another command.
std::optional<std::uint32_t> ImapStore::message_count(const std::string& mailbox) {
  if (!check_command_text("mailbox name", mailbox)) return std::nullopt;
  OwnedStatusItems items(mailimap_status_att_list_new_empty());
  if (items == nullptr) return std::nullopt;
  mailimap_status_att_list_add(items.get(), MAILIMAP_STATUS_ATT_MESSAGES);
  mailimap_mailbox_data_status* raw = nullptr;
  // STATUS asks about a mailbox without selecting it, so the current selection stays.
  const int code = mailimap_status(session_.raw(), mailbox.c_str(), items.get(), &raw);
  OwnedMailboxStatus status(raw);
  std::optional<std::uint32_t> count;
  if (session_.result_of(code) && status != nullptr) {
    for (auto* info : clist_items<mailimap_status_info>(status->st_info_list)) {
      if (info->st_att == MAILIMAP_STATUS_ATT_MESSAGES) count = info->st_value;
    }
  }
  return count;
}

bool ImapStore::can_examine_and_search(std::string_view folder, const SearchCriteria& criteria) const {
  return can_send_examine(folder) && can_send_search(criteria);
}

Result<std::optional<char>> ImapStore::hierarchy_delimiter() {
  // An empty pattern asks for no mailbox: the server answers with the root's name and the
  // hierarchy delimiter.
  auto listed = run_list(session_, "");
  if (!listed) return listed.error();
  return root_delimiter(*listed);
}

Result<std::vector<ListedMailbox>> ImapStore::list_mailboxes() { return run_list(session_, "*"); }

// The answers of each LIST are the lines read up to its completion: a
// server works on them one after the other, and the root's name is the
// empty one, which no mailbox has.
MailStore::Listing ImapStore::list(bool mailboxes) {
  Listing out;
  const auto asked = std::chrono::steady_clock::now();
  // Used when a command could not be sent. The mailboxes take the error only if they were asked
  // for.
  const auto broken = [&](const Error& why) {
    out.delimiter = why;
    if (mailboxes) out.mailboxes = why;
    return out;
  };
  auto root = send_tagged(session_, R"(LIST "" "")");
  if (!root) return broken(root.error());
  std::optional<int> all;
  if (mailboxes) {
    auto tag = send_tagged(session_, R"(LIST "" "*")");
    if (!tag) return broken(tag.error());
    all = *tag;
  }
  std::vector<ListedMailbox> root_lines, mailbox_lines;
  // Without a mailbox listing there is no second completion, so that half counts as done and the
  // loop waits for the root alone.
  bool root_done = false, all_done = !all;
  while (!root_done || !all_done) {
    // Either completion may come first, and each is accepted once: after its half is done, its tag
    // no longer matches.
    auto done = read_completion(session_, [&](int tag) {
      return (!root_done && tag == *root) || (!all_done && all && tag == *all);
    });
    if (!done) {
      if (!root_done) out.delimiter = done.error();
      if (!all_done) out.mailboxes = done.error();
      return out;
    }
    const bool for_root = done->tag == *root;
    for (auto& m : take_listed(session_)) {
      // Lines read up to the root's completion belong to the root. An empty name read on the way
      // to the other completion is the root as well, so it never appears among the mailboxes.
      auto& lines = for_root || m.name.empty() ? root_lines : mailbox_lines;
      lines.push_back(std::move(m));
    }
    auto answered = outcome(session_, *done, MAILIMAP_ERROR_LIST);
    if (for_root) {
      root_done = true;
      // Counted from before the first send to the root's completion, so the sending of the second
      // LIST is included, but not the wait for its answer.
      out.delimiter_wait =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
      if (!answered) out.delimiter = answered.error();
    } else {
      all_done = true;
      if (!answered) out.mailboxes = answered.error();
    }
  }
  // Filled in only where no error was recorded above; an error stays as it is.
  if (out.delimiter) out.delimiter = root_delimiter(root_lines);
  if (mailboxes && out.mailboxes) out.mailboxes = std::move(mailbox_lines);
  return out;
}

Result<void> ImapStore::examine(const std::string& folder) {
  if (auto ok = check_command_text("mailbox name", folder); !ok) return ok;
  // The pipelined road tells NO from BAD; libetpan's own EXAMINE, kept for
  // the names it must send as literals, answers both as NO.
  if (!can_send_examine(folder)) return in_folder(session_.result_of(mailimap_examine(session_.raw(), folder.c_str())));
  // The order matters: send_examine makes the new selection, read_completion lets the answer fill
  // it, and examined then sets libetpan's state and words the outcome.
  auto tag = send_examine(folder);
  if (!tag) return tag.error();
  auto done = read_completion(session_, *tag);
  if (!done) return done.error();
  return examined(*done);
}

// A UIDVALIDITY is never 0 in IMAP, so 0 means that the server did not give one. The same goes for
// uid_next below.
std::optional<std::uint32_t> ImapStore::uid_validity() const {
  const mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_selection_info == nullptr || imap->imap_selection_info->sel_uidvalidity == 0)
    return std::nullopt;
  return imap->imap_selection_info->sel_uidvalidity;
}

std::optional<std::uint32_t> ImapStore::uid_next() const {
  const mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_selection_info == nullptr || imap->imap_selection_info->sel_uidnext == 0)
    return std::nullopt;
  return imap->imap_selection_info->sel_uidnext;
}

Result<std::vector<std::uint32_t>> ImapStore::search(const SearchCriteria& criteria) {
  return uid_search(session_, criteria);
}

Result<std::vector<FetchedMessage>> ImapStore::fetch_range(std::uint32_t first, std::uint32_t last,
                                                           const FetchItems& items) {
  return seq_fetch(session_, first, last, items);
}

Result<std::vector<FetchedMessage>> ImapStore::fetch(const std::vector<std::uint32_t>& uids,
                                                     const FetchItems& items) {
  return uid_fetch(session_, uids, items);
}

Result<int> ImapStore::send_fetch(const std::vector<std::uint32_t>& uids, const FetchItems& items) {
  return send_uid_fetch(session_, uids, items);
}

bool ImapStore::can_send_examine(std::string_view folder) {
  // Printable ASCII only; anything else does not fit the quoted string of the command line. Where
  // char is signed, bytes from 0x80 up are negative and fail the first test; where it is unsigned,
  // they fail the second.
  return !folder.empty() && std::all_of(folder.begin(), folder.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Leaves the selection alone, so several EXAMINE lines can be sent ahead. Whoever calls this
// directly must call fresh_selection before reading the answer.
Result<int> ImapStore::send_examine_line(const std::string& folder) {
  if (auto ok = check_command_text("mailbox name", folder); !ok) return ok.error();
  if (!can_send_examine(folder)) return Error("Invalid argument");
  return send_tagged(session_, "EXAMINE " + imap_quoted(folder));
}

// As libetpan's EXAMINE: what the answer says of the mailbox goes into a
// fresh selection, made before that answer is read.
void ImapStore::fresh_selection() {
  // There is no null check: both callers come here only after a line was sent. Pointers into the
  // old selection are invalid afterwards.
  mailimap* imap = session_.raw();
  if (imap->imap_selection_info != nullptr) mailimap_selection_info_free(imap->imap_selection_info);
  imap->imap_selection_info = mailimap_selection_info_new();
}

Result<int> ImapStore::send_examine(const std::string& folder) {
  auto tag = send_examine_line(folder);
  // Nothing else is read before its answer.
  if (tag) fresh_selection();
  return tag;
}

Result<ImapStore::Answered> ImapStore::read_answers(const std::function<bool(int)>& in_flight) {
  auto done = read_completion(session_, in_flight);
  if (!done) return done.error();
  // The FETCH lines read on the way come along with whichever completion ended the wait, so with
  // several commands in flight the caller has to match them by UID.
  return Answered{*done, take_fetched(session_)};
}

Result<void> ImapStore::examined(const Completion& done) {
  mailimap* imap = session_.raw();
  // The command went out past libetpan, which therefore does not know its own state, and its
  // SEARCH and FETCH answer BAD_STATE unless a mailbox is selected. A refused EXAMINE leaves none
  // selected, even if one was before.
  if (imap != nullptr) imap->imap_state = done.ok() ? MAILIMAP_STATE_SELECTED : MAILIMAP_STATE_AUTHENTICATED;
  return in_folder(outcome(session_, done, MAILIMAP_ERROR_EXAMINE));
}

Result<void> ImapStore::fetched(const Completion& done) const {
  return outcome(session_, done, MAILIMAP_ERROR_UID_FETCH);
}

namespace {

// The first UID a search can find when it selects by UID only (every
// message, or those above a UID); nullopt when it selects by more.
std::optional<std::uint32_t> first_uid_found(const SearchCriteria& criteria) {
  // UIDs begin at 1. All alone keeps 1, UidAbove 41 gives 42, and of several such keys the highest
  // counts.
  std::uint32_t first = 1;
  for (const auto& key : criteria.keys) {
    if (key.kind == SearchKey::Kind::UidAbove)
      first = std::max(first, key.uid + 1);
    else if (key.kind != SearchKey::Kind::All)
      return std::nullopt;
  }
  return first;
}

// What `answers` tell of each of `uids`, in that order: the whole view
// only where `items` asked for more than the size; nothing when a UID has
// no answer (gone between the search and the FETCH).
KnownViews known_views(const std::vector<std::uint32_t>& uids, std::vector<FetchedMessage> answers,
                       const FetchItems& items) {
  std::unordered_map<std::uint32_t, FetchedMessage> by_uid;
  // An answer needs both UID and size to count, which passes over a flag update the server sent
  // unasked. Of two full answers for one UID, the later wins.
  for (auto& m : answers)
    if (m.uid && m.size) by_uid.insert_or_assign(*m.uid, std::move(m));
  // Size is not in this list: it has its own vector, and alone it is no reason to keep the views.
  const bool whole = items.flags || items.internal_date || items.header || items.message_id || items.body ||
                     items.structure;
  KnownViews known;
  known.sizes.reserve(uids.size());
  if (whole) known.views.reserve(uids.size());
  for (auto uid : uids) {
    auto found = by_uid.find(uid);
    // All or nothing, because sizes[i] belongs to uids[i]: for 5, 7, 9 with no answer for 7, a
    // shorter list would give 9's size to 7.
    if (found == by_uid.end()) return {};
    known.sizes.push_back(*found->second.size);
    // The view is moved out, so each UID may occur once only; found_uids sees to that.
    if (whole) known.views.push_back(std::move(found->second));
  }
  return known;
}

}  // namespace

Result<std::vector<MailStore::Examined>> ImapStore::examine_and_search(
    const std::vector<std::pair<std::string, SearchCriteria>>& folders, const std::optional<FetchItems>& views) {
  struct Tags {
    int examine = 0, search = 0;
    std::optional<int> views;
  };
  std::vector<Tags> tags;
  // The first pass only sends. Criteria and names are checked folder by folder, so an error at the
  // second folder leaves the first one's answers unread; can_examine_and_search tells beforehand
  // whether a pair will be accepted.
  for (const auto& [folder, criteria] : folders) {
    if (!can_send_search(criteria)) return Error("Invalid argument");
    auto examine = send_examine_line(folder);
    if (!examine) return examine.error();
    auto search = send_tagged(session_, uid_search_command(criteria));
    if (!search) return search.error();
    tags.push_back({*examine, *search, std::nullopt});
    // The FETCH leaves before the search has answered, so it can only name an open range: above 41
    // it starts at 42. Criteria with a date or a text have no such range and go without views.
    const auto first = views ? first_uid_found(criteria) : std::nullopt;
    if (!first) continue;
    FetchItems items = *views;
    // known_views ignores answers without a size, so it is requested even when the caller did not
    // ask.
    items.size = true;
    auto fetch = send_uid_fetch_from(session_, *first, items);
    if (!fetch) return fetch.error();
    tags.back().views = *fetch;
  }
  // A server never opens the next mailbox before the commands in the one
  // before have ended, so the answers come folder by folder.
  std::vector<Examined> out;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A new one for each folder; otherwise a server that omits UIDVALIDITY or UIDNEXT would leave
    // the numbers of the folder before.
    fresh_selection();
    auto opened = read_completion(session_, tags[i].examine);
    if (!opened) return opened.error();
    // Braces evaluate from left to right, so the state is set before the numbers are read. The
    // error given for the UIDs stays unless the EXAMINE succeeded.
    Examined e{examined(*opened), uid_validity(), uid_next(), Error("the folder did not open"), {}};
    // Read even when the EXAMINE was refused: the search was already sent and gets its own
    // completion, which has to be consumed before the next folder's.
    auto searched = read_completion(session_, tags[i].search);
    if (!searched) return searched.error();
    auto uids = take_search_result(session_, folders[i].second);
    // A server may run the FETCH beside the search: its answers can come
    // before the search's completion.
    auto answers = take_fetched(session_);
    if (e.opened) {
      if (auto ok = in_folder(outcome(session_, *searched, MAILIMAP_ERROR_UID_SEARCH)); ok)
        e.uids = std::move(uids);
      else
        e.uids = ok.error();
    }
    if (tags[i].views) {
      // Only a help: a refused FETCH leaves the views out.
      auto viewed = read_completion(session_, *tags[i].views);
      if (!viewed) return viewed.error();
      for (auto& m : take_fetched(session_)) answers.push_back(std::move(m));
      // Needs a good search and a good FETCH. Passing the caller's items, not the copy with size
      // added, changes nothing, as known_views does not look at size there.
      if (e.uids && fetched(*viewed)) e.known = known_views(*e.uids, std::move(answers), *views);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Only a name that fails the check is an error. The server's NO, as for a mailbox that exists
// already, counts as success, and so does a lost connection, which is left for the next command to
// report.
Result<void> ImapStore::create_quietly(const std::string& mailbox) {
  if (auto ok = check_command_text("mailbox name", mailbox); !ok) return ok.error();
  (void)mailimap_create(session_.raw(), mailbox.c_str());
  return success();
}

}  // namespace vo
