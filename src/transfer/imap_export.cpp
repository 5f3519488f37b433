#include "transfer/imap_export.h"

#include <libetpan/libetpan.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>

#include "imap_service/imap_reads.h"
#include "imap_service/virtual_folders.h"
#include "transfer/graph_export.h"
#include "transfer/hand_off.h"
#include "transfer/migration_imap.h"
#include "transfer/search_criteria.h"
#include "transfer/stop_cutter.h"
#include "transfer/virtual_placeholder.h"

namespace vo {
namespace {

constexpr std::size_t kBatchSize = 50;
// A batch of bodies is cut before it would hold more than this, so memory
// follows the largest message rather than fifty of them. At most three
// groups exist at a time (one being sent, one waiting, one being fetched).
constexpr std::uint64_t kBodyBatchBytes = 8ull << 20;

constexpr std::string_view kVirtualPrefix = "virtual_";

bool is_virtual(const std::string& folder) { return folder.rfind(kVirtualPrefix, 0) == 0; }

bool skipped_when_missing(const std::string& folder) {
  std::string lower = folder;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "tasks" || lower == "notes" || lower == "journal" || lower == "calendar" || lower == "contacts";
}

// One message of a UID FETCH answer.
struct Fetched {
  std::uint32_t uid = 0;  // 0 when the answer carries none
  std::uint32_t size = 0;
  std::optional<std::string> section;  // BODY[HEADER] or BODY[]
  bool has_structure = false;
  bool has_attachments = false;
};

enum class Items { Sizes, SizesAndFilterView, Bodies };

// UID FETCH (RFC 3501 6.4.8) of `uids` with `items`; BODY.PEEK leaves the
// \Seen flags alone. Answers in the server's order.
Result<std::vector<Fetched>> uid_fetch(ImapSession& session, const std::vector<std::uint32_t>& uids, Items items) {
  mailimap_set* set = mailimap_set_new_empty();
  for (std::uint32_t uid : uids) mailimap_set_add_single(set, uid);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  if (items == Items::Bodies) {
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
  } else {
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  }
  if (items == Items::SizesAndFilterView) {
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new_header()));
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
  }
  clist* answers = nullptr;
  int code = mailimap_uid_fetch(session.raw(), set, type, &answers);
  mailimap_set_free(set);
  mailimap_fetch_type_free(type);
  auto ok = session.result_of(code);
  std::vector<Fetched> out;
  if (ok) {
    for (auto* msg : clist_items<mailimap_msg_att>(answers)) {
      Fetched f;
      bool asked_for = false;
      for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
        if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || item->att_data.att_static == nullptr) continue;
        const mailimap_msg_att_static& att = *item->att_data.att_static;
        switch (att.att_type) {
          case MAILIMAP_MSG_ATT_UID: f.uid = att.att_data.att_uid; break;
          case MAILIMAP_MSG_ATT_RFC822_SIZE:
            f.size = att.att_data.att_rfc822_size;
            asked_for = true;
            break;
          case MAILIMAP_MSG_ATT_BODY_SECTION:
            asked_for = true;
            if (att.att_data.att_body_section != nullptr && att.att_data.att_body_section->sec_body_part != nullptr)
              f.section.emplace(att.att_data.att_body_section->sec_body_part,
                                att.att_data.att_body_section->sec_length);
            break;
          case MAILIMAP_MSG_ATT_BODYSTRUCTURE:
            if (att.att_data.att_bodystructure != nullptr) {
              f.has_structure = true;
              f.has_attachments = body_structure_has_attachments(att.att_data.att_bodystructure);
            }
            break;
          default: break;
        }
      }
      // A FETCH that only reports flags (a change by another client) is
      // no answer to our command.
      if (asked_for) out.push_back(std::move(f));
    }
  }
  if (answers != nullptr) mailimap_fetch_list_free(answers);
  if (!ok) return ok.error();
  return out;
}

// What the fetching side of an unfiltered export hands over, in UID order:
// the UIDs asked for and the answers that came.
struct BodyGroup {
  enum class Kind { Bodies, Stopped, Failed, End };
  Kind kind = Kind::End;
  std::vector<Fetched> bodies;
  std::string error;
  std::vector<std::uint32_t> requested;
};

struct CountedFolder {
  std::string name;
  std::vector<std::uint32_t> uids;  // ascending
};

// The answer for each UID asked for, in the order asked; nullptr for a
// message the server did not send. Answers for other UIDs are ignored.
std::vector<Fetched*> answers_in_order(const std::vector<std::uint32_t>& requested, std::vector<Fetched>& answers) {
  std::unordered_map<std::uint32_t, Fetched*> by_uid;
  for (auto& a : answers)
    if (a.uid != 0) by_uid.try_emplace(a.uid, &a);
  std::vector<Fetched*> out;
  out.reserve(requested.size());
  for (std::uint32_t uid : requested) {
    auto it = by_uid.find(uid);
    out.push_back(it == by_uid.end() ? nullptr : it->second);
  }
  return out;
}

enum class Outcome { Done, Stopped };

class ImapExport {
 public:
  ImapExport(const ImapClient& account, const FilterSettings& options, MigrationManager& control,
             SyncRecorder* history, const ItemSink& deliver)
      : account_(account), options_(options), control_(control), history_(history), deliver_(deliver) {}

  Result<void> run(const std::vector<std::string>& requested) {
    auto r = run_job(requested);
    // A stop ends the export as a success, also one that had to cut a
    // stalled connection to take effect.
    if (!r && control_.get() == MigrationControl::Stopped) return success();
    return r;
  }

 private:
  Result<void> run_job(const std::vector<std::string>& requested) {
    SearchCriteria criteria = build_search_criteria(options_);
    auto opened = open_signed_in(account_, job_connect_limits(control_));
    // A stop while the connection was still being opened cut it short.
    if (!opened) return control_.get() == MigrationControl::Stopped ? success() : opened.error();
    ImapSession session = std::move(opened).value();
    StopCutter stalled(control_);
    stalled.watch(session);

    std::vector<std::string> folders = requested;
    if (folders.empty()) {
      // Every folder that can hold mail: \Noselect and \NonExistent
      // names only stand for a level of the hierarchy.
      auto listed = list_all_mailboxes(session);
      if (!listed) return listed.error();
      for (auto& m : *listed)
        if (m.selectable) folders.push_back(std::move(m.name));
    }
    // Only to name the folders on disk: a server that does not answer
    // leaves them unnested.
    if (auto delimiter = hierarchy_delimiter(session)) delimiter_ = *delimiter;
    if (auto counted = count(session, folders, criteria); !counted) return counted;
    if (counters_.total == 0) return success();

    for (const auto& folder : mail_) {
      if (folder.uids.empty()) continue;  // no matching mail: no sync date either
      const std::uint32_t before = counters_.processed;
      auto r = export_folder(session, folder);
      if (!r) return r.error();
      if (*r == Outcome::Stopped) return success();
      warn_if_missing(folder, counters_.processed - before);
      if (history_ != nullptr) history_->folder_done(folder.name);
    }
    if (auto r = send_placeholders(); !r) return r;
    if (auto out = session.logout(); !out) return out;
    spdlog::info("Export completed. Processed {} out of {} total messages from {} folders.", counters_.processed,
                 counters_.total, folders.size());
    return success();
  }

  bool filtering() const { return options_.remove_duplicates || options_.exclude_attachments; }

  Result<void> count(ImapSession& session, const std::vector<std::string>& folders, const SearchCriteria& criteria) {
    for (const auto& name : folders) {
      if (is_virtual(name)) {
        auto rows = fetch_virtual_previews(account_, name);
        if (!rows)
          return Error("Failed to fetch items from " + name + ": " + rows.error_text() +
                       ". Make sure you are using OAuth2 for Calendar/Contacts.");
        counters_.total += static_cast<std::uint32_t>(rows->size());
        virtual_.push_back(name);
        continue;
      }
      if (auto opened = examine_folder(session, name); !opened) {
        if (skipped_when_missing(name)) continue;
        return opened;
      }
      SearchCriteria folder_criteria = criteria;
      const auto uid_validity = selected_uid_validity(session);
      if (history_ != nullptr) {
        auto start = history_->delta_start(name, uid_validity);
        if (start.above_uid) add_uid_above(folder_criteria, *start.above_uid);
        if (start.since) add_delta_since(folder_criteria, *start.since);
      }
      const auto searched_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
      auto uids = uid_search(session, folder_criteria);
      if (!uids) return uids.error();
      if (history_ != nullptr) history_->searched(name, uid_validity, searched_at);
      if (options_.exclude_empty_folders && uids->empty()) continue;
      counters_.total += static_cast<std::uint32_t>(uids->size());
      mail_.push_back({name, std::move(uids).value()});
    }
    return success();
  }

  Result<Outcome> export_folder(ImapSession& session, const CountedFolder& folder) {
    if (auto opened = examine_folder(session, folder.name); !opened) return opened.error();
    if (!filtering()) return deliver_all(session, folder);
    for (std::size_t start = 0; start < folder.uids.size(); start += kBatchSize) {
      const std::vector<std::uint32_t> batch = uid_batch(folder, start);
      auto view = uid_fetch(session, batch, Items::SizesAndFilterView);
      if (!view) return view.error();
      auto r = deliver_filtered(session, folder.name, batch, *view);
      if (!r || *r == Outcome::Stopped) return r;
    }
    return Outcome::Done;
  }

  static std::vector<std::uint32_t> uid_batch(const CountedFolder& folder, std::size_t start) {
    const auto from = folder.uids.begin() + static_cast<std::ptrdiff_t>(start);
    return {from, from + static_cast<std::ptrdiff_t>(std::min(kBatchSize, folder.uids.size() - start))};
  }

  // No filter: the fetching side reads the bodies group by group on a
  // thread of its own while this one sends the previous group, so the
  // server's answers and the converter's work overlap. The session is the
  // fetching side's alone until it is joined, before this returns.
  Result<Outcome> deliver_all(ImapSession& session, const CountedFolder& folder) {
    HandOffSlot<BodyGroup> slot(1);
    std::thread fetcher([&] { fetch_groups(session, folder, slot); });
    struct Joiner {
      HandOffSlot<BodyGroup>& slot;
      std::thread& thread;
      ~Joiner() {
        slot.close();
        thread.join();
      }
    } joiner{slot, fetcher};

    for (;;) {
      BodyGroup group = slot.take();
      switch (group.kind) {
        case BodyGroup::Kind::End: return Outcome::Done;
        case BodyGroup::Kind::Stopped: return Outcome::Stopped;
        case BodyGroup::Kind::Failed: return Error(group.error);
        case BodyGroup::Kind::Bodies: break;
      }
      auto answers = answers_in_order(group.requested, group.bodies);
      for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::uint32_t uid = group.requested[i];
        if (answers[i] == nullptr || !answers[i]->section) {
          never_came(folder.name, uid);
          continue;
        }
        if (check_pause_stop(control_) == ControlCheck::Stop) return Outcome::Stopped;
        auto& body = answers[i]->section;
        if (auto r = deliver(folder.name, uid, std::move(*body)); !r) return r.error();
        body.reset();
      }
    }
  }

  // The sizes of each batch, then its bodies in groups that stay under the
  // byte limit. A paused job fetches nothing until it is resumed.
  void fetch_groups(ImapSession& session, const CountedFolder& folder, HandOffSlot<BodyGroup>& slot) const {
    const auto failed = [&](const std::string& text) { slot.put({BodyGroup::Kind::Failed, {}, text, {}}); };
    for (std::size_t start = 0; start < folder.uids.size(); start += kBatchSize) {
      const std::vector<std::uint32_t> batch = uid_batch(folder, start);
      auto sizes = uid_fetch(session, batch, Items::Sizes);
      if (!sizes) return failed(sizes.error_text());
      // A UID without a size answer still goes into a group: that its
      // message never comes shows in the bodies' answer.
      auto known = answers_in_order(batch, *sizes);
      std::size_t i = 0;
      while (i < batch.size()) {
        std::vector<std::uint32_t> group;
        std::uint64_t bytes = 0;
        for (; i < batch.size(); ++i) {
          const std::uint32_t size = known[i] != nullptr ? known[i]->size : 0;
          if (!group.empty() && bytes + size > kBodyBatchBytes) break;
          group.push_back(batch[i]);
          bytes += size;
        }
        if (!may_fetch(slot)) return;
        auto bodies = uid_fetch(session, group, Items::Bodies);
        if (!bodies) return failed(bodies.error_text());
        if (!slot.put({BodyGroup::Kind::Bodies, std::move(bodies).value(), {}, std::move(group)})) return;
      }
    }
    slot.put({BodyGroup::Kind::End, {}, {}, {}});
  }

  // The fetching side's look at the job control: as check_pause_stop, but
  // a sending side that has ended (with an error, say) also ends a pause,
  // so that it is never kept waiting for a resume.
  bool may_fetch(HandOffSlot<BodyGroup>& slot) const {
    for (;;) {
      if (slot.closed()) return false;
      switch (control_.get()) {
        case MigrationControl::Running: return true;
        case MigrationControl::Stopped: slot.put({BodyGroup::Kind::Stopped, {}, {}, {}}); return false;
        case MigrationControl::Paused: std::this_thread::sleep_for(std::chrono::milliseconds(100)); break;
      }
    }
  }

  // Duplicate and attachment rules on the header pass, then one body at a
  // time for the messages that pass.
  Result<Outcome> deliver_filtered(ImapSession& session, const std::string& folder,
                                   const std::vector<std::uint32_t>& batch, std::vector<Fetched>& views) {
    auto answers = answers_in_order(batch, views);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const std::uint32_t uid = batch[i];
      const Fetched* m = answers[i];
      if (m == nullptr) {
        never_came(folder, uid);
        continue;
      }
      if (check_pause_stop(control_) == ControlCheck::Stop) return Outcome::Stopped;
      if (options_.remove_duplicates && m->section) {
        if (auto key = duplicate_key(*m->section, folder, uid)) {
          if (!seen_.insert(*key).second) {
            if (auto r = skipped(folder, uid); !r) return r.error();
            continue;
          }
        }
      }
      if (options_.exclude_attachments && m->has_structure && m->has_attachments) {
        if (auto r = skipped(folder, uid); !r) return r.error();
        continue;
      }
      auto body = uid_fetch(session, {uid}, Items::Bodies);
      if (!body) return body.error();
      if (body->empty() || !body->front().section) {
        never_came(folder, uid);
        continue;
      }
      if (auto r = deliver(folder, uid, std::move(*body->front().section)); !r) return r.error();
    }
    return Outcome::Done;
  }

  Result<void> deliver(const std::string& folder, std::uint32_t uid, std::string bytes) {
    std::uint32_t current = counters_.delivered();
    if (auto r = deliver_(current, counters_.total, item_folder(folder), std::move(bytes)); !r) return r;
    if (history_ != nullptr) history_->delivered(folder, uid);
    return success();
  }

  // A message a rule left out: handled, so it is counted and reported.
  Result<void> skipped(const std::string& folder, std::uint32_t uid) {
    counters_.skipped();
    if (history_ != nullptr) history_->passed_over(folder, uid);
    return deliver_(counters_.processed, counters_.total, item_folder(folder), std::nullopt);
  }

  // An IMAP mailbox's items carry the server's hierarchy delimiter.
  ItemFolder item_folder(const std::string& folder) const {
    return ItemFolder(folder, is_virtual(folder) ? std::nullopt : delimiter_);
  }

  // A message the server listed but never sent: nothing to deliver or count.
  void never_came(const std::string& folder, std::uint32_t uid) {
    if (history_ != nullptr) history_->missing(folder, uid);
  }

  // A server that lists more messages than it then sends gets a word in the
  // log, so a short export does not pass for a complete one.
  static void warn_if_missing(const CountedFolder& folder, std::uint32_t handled) {
    if (handled < folder.uids.size())
      spdlog::warn("The server listed {} messages in {} but never sent {} of them", folder.uids.size(), folder.name,
                   folder.uids.size() - handled);
  }

  Result<void> send_placeholders() {
    for (const auto& folder : virtual_) {
      auto rows = fetch_virtual_previews(account_, folder);
      if (!rows) continue;
      const VirtualPlaceholder* item = find_virtual_placeholder(folder);
      if (item == nullptr) continue;
      for (std::size_t i = 0; i < rows->size(); ++i) {
        std::uint32_t current = counters_.delivered();
        if (auto r = deliver_(current, counters_.total, folder, std::string(item->content)); !r) return r;
        if (history_ != nullptr) history_->delivered_other();
      }
    }
    return success();
  }

  const ImapClient& account_;
  const FilterSettings& options_;
  MigrationManager& control_;
  SyncRecorder* history_;
  const ItemSink& deliver_;
  JobCounters counters_;
  std::vector<CountedFolder> mail_;
  std::vector<std::string> virtual_;
  std::set<std::string> seen_;
  std::optional<char> delimiter_;  // the server's hierarchy delimiter (LIST "" "")
};

}  // namespace

Result<void> export_emails(const ImapClient& account, const std::vector<std::string>& folders,
                           const FilterSettings& options, MigrationManager& control, SyncRecorder* history,
                           const ItemSink& deliver) {
  if (account.graph_mode()) return export_emails_via_graph(account, folders, options, control, deliver);
  return ImapExport(account, options, control, history, deliver).run(folders);
}

}  // namespace vo
