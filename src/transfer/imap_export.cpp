#include "transfer/imap_export.h"

#include <libetpan/libetpan.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "imap_service/imap_reads.h"
#include "imap_service/virtual_folders.h"
#include "transfer/graph_export.h"
#include "transfer/hand_off.h"
#include "transfer/migration_imap.h"
#include "transfer/search_criteria.h"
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

// What the fetching side of an unfiltered export hands over, in UID order.
struct BodyGroup {
  enum class Kind { Bodies, Stopped, Failed, End };
  Kind kind = Kind::End;
  std::vector<Fetched> bodies;
  std::string error;
};

struct CountedFolder {
  std::string name;
  std::vector<std::uint32_t> uids;
};

enum class Outcome { Done, Stopped };

class ImapExport {
 public:
  ImapExport(const ImapClient& account, const FilterSettings& options, MigrationManager& control,
             const StateManager* state, const ItemSink& deliver)
      : account_(account), options_(options), control_(control), state_(state), deliver_(deliver) {}

  Result<void> run(const std::vector<std::string>& requested) {
    SearchCriteria criteria = build_search_criteria(options_);
    auto opened = open_signed_in(account_, job_connect_limits(control_));
    // A stop while the connection was still being opened cut it short.
    if (!opened) return control_.get() == MigrationControl::Stopped ? success() : opened.error();
    ImapSession session = std::move(opened).value();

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
      auto r = export_folder(session, folder);
      if (!r) return r.error();
      if (*r == Outcome::Stopped) return success();
      if (state_ != nullptr)
        (void)state_->update_sync_date(options_.source_user.value_or(""), options_.target_user.value_or(""),
                                       options_.target_path.value_or(""), folder.name);
    }
    if (auto r = send_placeholders(); !r) return r;
    if (auto out = session.logout(); !out) return out;
    spdlog::info("Export completed. Processed {} out of {} total messages from {} folders.", counters_.processed,
                 counters_.total, folders.size());
    return success();
  }

 private:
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
      if (options_.delta_migration && state_ != nullptr) {
        if (auto last = state_->get_last_sync_date(options_.source_user.value_or(""), options_.target_user.value_or(""),
                                                   options_.target_path.value_or(""), name))
          add_delta_since(folder_criteria, *last);
      }
      auto uids = uid_search(session, folder_criteria);
      if (!uids) return uids.error();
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
      auto view = uid_fetch(session, uid_batch(folder, start), Items::SizesAndFilterView);
      if (!view) return view.error();
      auto r = deliver_filtered(session, folder.name, *view);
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
      for (auto& m : group.bodies) {
        if (check_pause_stop(control_) == ControlCheck::Stop) return Outcome::Stopped;
        if (!m.section) continue;
        if (auto r = deliver(folder.name, std::move(*m.section)); !r) return r.error();
        m.section.reset();
      }
    }
  }

  // The sizes of each batch, then its bodies in groups that stay under the
  // byte limit. A paused job fetches nothing until it is resumed.
  void fetch_groups(ImapSession& session, const CountedFolder& folder, HandOffSlot<BodyGroup>& slot) const {
    const auto failed = [&](const std::string& text) { slot.put({BodyGroup::Kind::Failed, {}, text}); };
    for (std::size_t start = 0; start < folder.uids.size(); start += kBatchSize) {
      auto sizes = uid_fetch(session, uid_batch(folder, start), Items::Sizes);
      if (!sizes) return failed(sizes.error_text());
      std::size_t i = 0;
      while (i < sizes->size()) {
        std::vector<std::uint32_t> group;
        std::uint64_t bytes = 0;
        for (; i < sizes->size(); ++i) {
          const Fetched& m = (*sizes)[i];
          if (m.uid == 0) continue;
          if (!group.empty() && bytes + m.size > kBodyBatchBytes) break;
          group.push_back(m.uid);
          bytes += m.size;
        }
        if (group.empty()) continue;
        if (!may_fetch(slot)) return;
        auto bodies = uid_fetch(session, group, Items::Bodies);
        if (!bodies) return failed(bodies.error_text());
        if (!slot.put({BodyGroup::Kind::Bodies, std::move(bodies).value(), {}})) return;
      }
    }
    slot.put({BodyGroup::Kind::End, {}, {}});
  }

  // The fetching side's look at the job control: as check_pause_stop, but
  // a sending side that has ended (with an error, say) also ends a pause,
  // so that it is never kept waiting for a resume.
  bool may_fetch(HandOffSlot<BodyGroup>& slot) const {
    for (;;) {
      if (slot.closed()) return false;
      switch (control_.get()) {
        case MigrationControl::Running: return true;
        case MigrationControl::Stopped: slot.put({BodyGroup::Kind::Stopped, {}, {}}); return false;
        case MigrationControl::Paused: std::this_thread::sleep_for(std::chrono::milliseconds(100)); break;
      }
    }
  }

  // Duplicate and attachment rules on the header pass, then one body at a
  // time for the messages that pass.
  Result<Outcome> deliver_filtered(ImapSession& session, const std::string& folder, const std::vector<Fetched>& views) {
    for (const auto& m : views) {
      if (check_pause_stop(control_) == ControlCheck::Stop) return Outcome::Stopped;
      if (m.uid == 0) continue;  // no UID, no way to fetch its body
      if (options_.remove_duplicates && m.section) {
        if (auto key = duplicate_key(*m.section, folder, m.uid)) {
          if (!seen_.insert(*key).second) {
            counters_.skipped();
            continue;
          }
        }
      }
      if (options_.exclude_attachments && m.has_structure && m.has_attachments) {
        counters_.skipped();
        continue;
      }
      auto body = uid_fetch(session, {m.uid}, Items::Bodies);
      if (!body) return body.error();
      if (body->empty() || !body->front().section) continue;
      if (auto r = deliver(folder, std::move(*body->front().section)); !r) return r.error();
    }
    return Outcome::Done;
  }

  Result<void> deliver(const std::string& folder, std::string bytes) {
    std::uint32_t current = counters_.delivered();
    return deliver_(current, counters_.total, ItemFolder(folder, is_virtual(folder) ? std::nullopt : delimiter_),
                    std::move(bytes));
  }

  Result<void> send_placeholders() {
    for (const auto& folder : virtual_) {
      auto rows = fetch_virtual_previews(account_, folder);
      if (!rows) continue;
      const VirtualPlaceholder* item = find_virtual_placeholder(folder);
      if (item == nullptr) continue;
      for (std::size_t i = 0; i < rows->size(); ++i)
        if (auto r = deliver(folder, std::string(item->content)); !r) return r;
    }
    return success();
  }

  const ImapClient& account_;
  const FilterSettings& options_;
  MigrationManager& control_;
  const StateManager* state_;
  const ItemSink& deliver_;
  JobCounters counters_;
  std::vector<CountedFolder> mail_;
  std::vector<std::string> virtual_;
  std::set<std::string> seen_;
  std::optional<char> delimiter_;  // the server's hierarchy delimiter (LIST "" "")
};

}  // namespace

Result<void> export_emails(const ImapClient& account, const std::vector<std::string>& folders,
                           const FilterSettings& options, MigrationManager& control, const StateManager* state,
                           const ItemSink& deliver) {
  if (account.graph_mode()) return export_emails_via_graph(account, folders, options, control, deliver);
  return ImapExport(account, options, control, state, deliver).run(folders);
}

}  // namespace vo
