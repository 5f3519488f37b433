#include "transfer/imap_export.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "imap_service/imap/imap_store.h"
#include "imap_service/providers/virtual_folders.h"
#include "transfer/graph_export.h"
#include "transfer/flow_limits.h"
#include "transfer/hand_off.h"
#include "transfer/job_end.h"
#include "transfer/job_plan.h"
#include "transfer/keep_plan.h"
#include "transfer/search_criteria.h"
#include "transfer/stop_cutter.h"
#include "transfer/virtual_placeholder.h"

namespace vo {
namespace {

// What the bodies pass asks for.
constexpr FetchItems kBodies{.body = true};

// What the fetching side hands over, in UID order: a piece of a grouped
// read (each listed message kept with its body, left out by a rule, or
// never sent). The last piece of a folder says so itself, so the fetching
// side goes on into the next folder without waiting for room for a
// separate end.
struct BodyGroup {
  enum class Kind { Messages, Stopped, Renumbered, Failed };
  Kind kind = Kind::Messages;
  std::vector<GroupedMessage> messages;
  std::string error;
  bool ends_folder = false;
};

using BodySlot = HandOffSlot<BodyGroup>;

// Renumbered: the folder opened under another UIDVALIDITY than counted;
// nothing of it was exported.
enum class Outcome { Done, Stopped, Renumbered };

// Read side by side, each folder's groups may wait up to this many bytes
// of bodies (a single larger group alone) until the converter's turn comes
// to that folder.
constexpr std::size_t kLaneGroups = 64;
constexpr std::uint64_t kLaneAheadBytes = 16ull << 20;

constexpr const char* kFewerLanesLog = "Reading fewer folders side by side: a further connection failed: {}";

class ImapExport {
 public:
  ImapExport(const ImapClient& account, const FilterSettings& options, MigrationManager& control,
             SyncRecorder* history, const ItemSink& deliver, const StoreOpener& open_store)
      : account_(account),
        options_(options),
        control_(control),
        history_(history),
        deliver_(deliver),
        open_store_(open_store ? open_store : StoreOpener(&ImapStore::open_store)) {}

  Result<void> run(const std::vector<std::string>& requested) {
    return stop_ends_as_success(run_job(requested), control_);
  }

 private:
  Result<void> run_job(const std::vector<std::string>& requested) {
    SearchCriteria criteria = build_search_criteria(options_);
    auto opened = open_store_(account_, job_connect_limits(control_));
    // A stop while the connection was still being opened cut it short.
    if (!opened) return control_.get() == MigrationControl::Stopped ? success() : opened.error();
    const std::unique_ptr<MailStore> owned = std::move(opened).value();
    MailStore& store = *owned;
    StopCutter stalled(control_);
    stalled.watch(store);
    stalled_ = &stalled;

    auto listing = store.list(requested.empty());
    trip_.saw(listing.delimiter_wait);
    auto folders = job_folders(std::move(listing.mailboxes), requested);
    if (!folders) return folders.error();
    // The delimiter only names the folders on disk: a server that does not
    // give it leaves them unnested.
    if (listing.delimiter) delimiter_ = *listing.delimiter;
    if (auto counted = count(store, *folders, criteria); !counted) return counted;
    if (counters_.total == 0) return success();

    // A folder made anew since it was counted is counted again, and the
    // reading starts again from it, by its new list.
    std::size_t at = 0;
    Renumberings renumberings;
    for (;;) {
      auto r = export_from(store, at);
      if (!r) return r.error();
      if (*r == Outcome::Stopped) return success();
      if (*r == Outcome::Done) break;
      CountedFolder& folder = mail_[at];
      if (auto go_on = renumberings.saw(at, folder.name); !go_on) return go_on;
      if (auto again = recount(store, folder, criteria); !again) return again;
      if (folder.uids.empty()) {
        // Nothing of it matches now: done with it, sync date and all.
        if (history_ != nullptr) history_->folder_done(folder.name);
        ++at;
      }
    }
    if (auto r = send_placeholders(); !r) return r;
    // Every connection is signed off at once. A further lane's failure then
    // is the server's affair, every message being exported.
    auto lanes_out = sign_off_lanes();
    const auto out = store.logout();
    for (auto& lane_out : lanes_out) (void)lane_out.get();
    if (!out) return out;
    spdlog::info("Export completed. Processed {} out of {} total messages from {} folders.", counters_.processed,
                 counters_.total, folders->size());
    return success();
  }

  Result<void> count(MailStore& store, const std::vector<std::string>& folders, const SearchCriteria& criteria) {
    CountingPass pass{criteria, options_.exclude_empty_folders, history_, [&](const std::string& name) -> Result<void> {
      // Virtual folders are counted in their place and sent at the end.
      auto rows = fetch_virtual_previews(account_, name);
      if (!rows)
        return Error("Failed to fetch items from " + name + ": " + rows.error_text() +
                     ". Make sure you are using OAuth2 for Calendar/Contacts.");
      counters_.total += static_cast<std::uint32_t>(rows->size());
      virtual_.push_back(name);
      return success();
    }, rules_.view()};
    auto counted = count_messages(store, folders, pass);
    if (!counted) return counted.error();
    mail_ = std::move(counted).value();
    counters_.total += message_count(mail_);
    return success();
  }

  // The folder at `at` was made anew since it was counted: its new list
  // takes the place of the old one in the counts.
  Result<void> recount(MailStore& store, CountedFolder& folder, const SearchCriteria& criteria) {
    auto again = count_again(store, folder.name, {criteria, false, history_, {}, std::nullopt});
    if (!again) return again.error();
    counters_.total = counters_.total - static_cast<std::uint32_t>(folder.uids.size()) +
                      static_cast<std::uint32_t>(again->uids.size());
    folder = std::move(again).value();
    return success();
  }

  // Exports the folders from `at` on: read side by side where there are
  // several and the duplicate rule's decisions can be made before (from
  // what the count learned), else one after the other. Either way they are
  // sent in their order. Renumbered: `at` is the folder made anew, of
  // which nothing was exported.
  Result<Outcome> export_from(MailStore& store, std::size_t& at) {
    std::vector<std::size_t> with_mail;
    for (std::size_t i = at; i < mail_.size(); ++i)
      if (!mail_[i].uids.empty()) with_mail.push_back(i);
    std::vector<KeepPlan::Folder> folders;
    for (const std::size_t i : with_mail) folders.push_back({mail_[i].name, &mail_[i].uids, &mail_[i].known});
    auto side = side_by_side(rules_, lanes_, std::move(folders));
    if (side.lanes > 1) return export_in_lanes(store, at, with_mail, side.lanes, side.plan ? &*side.plan : nullptr);
    return export_in_order(store, at);
  }

  // The folders from `at` on, read one after the other on `store`. The
  // fetching side reads them on a thread of its own, in groups, while this
  // one sends what it handed over, so the server's answers and the
  // converter's work overlap, from one folder into the next too: the
  // rules' decisions on the view of each message (its size, Message-ID,
  // body structure: learned with the count, or a group's in one FETCH),
  // then the kept bodies in groups cut by size. The session is the
  // fetching side's alone until it is joined, before this returns.
  Result<Outcome> export_in_order(MailStore& store, std::size_t& at) {
    HandOffSlot<BodyGroup> slot(flow::kHandOffDepth);
    ProducerThread<BodyGroup> fetcher(slot, [this] { control_.wake(); }, [&, first = at] { fetch_from(store, first, slot); });
    for (; at < mail_.size(); ++at) {
      const CountedFolder& folder = mail_[at];
      if (folder.uids.empty()) continue;  // no matching mail: no sync date either
      if (auto r = export_whole_folder(folder, slot); !r || *r != Outcome::Done) return r;
    }
    return Outcome::Done;
  }

  // The folders `with_mail` (indices into mail_, from `at` on) read side by
  // side: each lane takes the next folder not taken yet and reads it into
  // that folder's own slot, on a source connection of its own (the first
  // lane on `store`), while this thread sends the folders in their order,
  // so the converter gets them one after the other as before. A folder
  // read ahead waits in its slot up to kLaneAheadBytes, and no lane takes a
  // folder more than `lanes` places ahead of the one being sent, so memory
  // stays bounded however many small folders follow a large one. With the
  // duplicate rule on, `plan` has decided every message.
  Result<Outcome> export_in_lanes(MailStore& store, std::size_t& at, const std::vector<std::size_t>& with_mail,
                                  std::size_t lanes, KeepPlan* plan) {
    std::vector<std::unique_ptr<BodySlot>> slots;
    for (std::size_t k = 0; k < with_mail.size(); ++k)
      slots.push_back(std::make_unique<BodySlot>(kLaneGroups, kLaneAheadBytes, [](const BodyGroup& g) {
        std::uint64_t bytes = 0;
        for (const auto& m : g.messages) bytes += m.message.data ? m.message.data->size() : 0;
        return bytes;
      }));
    std::mutex turns;
    std::condition_variable turned;
    std::size_t next = 0;     // the next folder a lane takes
    std::size_t sending = 0;  // the folder being sent
    bool ended = false;
    const auto take = [&]() -> std::optional<std::size_t> {
      std::unique_lock lock(turns);
      turned.wait(lock, [&] { return ended || next < sending + lanes; });
      if (ended || next == with_mail.size()) return std::nullopt;
      return next++;
    };
    const auto read = [&](MailStore& source) {
      while (const auto k = take()) {
        const CountedFolder& folder = mail_[with_mail[*k]];
        auto keep = plan != nullptr ? plan->keeper(*k) : rules_.keeper(folder.name);
        if (!fetch_groups(*reader_for(source, folder, *slots[*k], std::move(keep)), *slots[*k])) return;
      }
    };
    if (extra_.size() < lanes - 1) extra_.resize(lanes - 1);
    std::vector<std::thread> readers;
    readers.emplace_back([&] { read(store); });
    for (std::size_t lane = 1; lane < lanes; ++lane)
      readers.emplace_back([&, lane] {
        if (MailStore* source = lane_store(lane - 1)) read(*source);
      });

    Result<Outcome> outcome = Outcome::Done;
    std::size_t k = 0;
    for (; k < with_mail.size(); ++k) {
      {
        std::lock_guard lock(turns);
        sending = k;
      }
      turned.notify_all();
      at = with_mail[k];
      outcome = export_whole_folder(mail_[at], *slots[k]);
      if (!outcome || *outcome != Outcome::Done) break;
    }
    {
      std::lock_guard lock(turns);
      ended = true;
    }
    turned.notify_all();
    for (auto& slot : slots) slot->close();
    control_.wake();
    for (auto& reader : readers) reader.join();
    if (outcome && *outcome == Outcome::Done) at = mail_.size();
    // Read again in order from the folder made anew: the rule then goes on
    // from the keys the folders before it keep.
    if (outcome && *outcome == Outcome::Renumbered && plan != nullptr)
      for (std::size_t before = 0; before < k; ++before)
        for (const auto& key : plan->kept_keys(before)) rules_.remember(key);
    return outcome;
  }

  // The further lane's source connection (`lane` from 0), opened at its
  // first use and kept for the run; null when it cannot be opened.
  MailStore* lane_store(std::size_t lane) {
    auto& owned = extra_[lane];
    if (!owned) {
      auto opened = open_store_(account_, job_connect_limits(control_));
      if (!opened) {
        if (control_.get() != MigrationControl::Stopped) spdlog::warn(kFewerLanesLog, opened.error_text());
        return nullptr;
      }
      owned = std::move(opened).value();
      stalled_->watch(*owned);
    }
    return owned.get();
  }

  // Starts signing off the further lanes' connections.
  std::vector<std::future<Result<void>>> sign_off_lanes() {
    std::vector<std::future<Result<void>>> out;
    for (auto& owned : extra_)
      if (owned) out.push_back(std::async(std::launch::async, [&owned] { return owned->logout(); }));
    return out;
  }

  // One folder from its slot, then its sync date.
  Result<Outcome> export_whole_folder(const CountedFolder& folder, BodySlot& slot) {
    const std::uint32_t before = counters_.processed;
    auto r = export_folder(folder, slot);
    if (!r || *r != Outcome::Done) return r;
    warn_if_unsent(*spdlog::default_logger(), folder.name, folder.uids.size(), counters_.processed - before);
    if (history_ != nullptr) history_->folder_done(folder.name);
    return Outcome::Done;
  }

  // Sends the messages of `folder` as the fetching side hands them over,
  // up to the folder's end.
  Result<Outcome> export_folder(const CountedFolder& folder, HandOffSlot<BodyGroup>& slot) {
    for (;;) {
      BodyGroup group = slot.take();
      switch (group.kind) {
        case BodyGroup::Kind::Stopped: return Outcome::Stopped;
        case BodyGroup::Kind::Renumbered: return Outcome::Renumbered;
        case BodyGroup::Kind::Failed: return Error(group.error);
        case BodyGroup::Kind::Messages: break;
      }
      for (auto& m : group.messages) {
        if (m.kind == GroupedMessage::Kind::Missing) {
          never_came(folder.name, m.uid);
          continue;
        }
        if (check_pause_stop(control_) == ControlCheck::Stop) return Outcome::Stopped;
        if (m.kind == GroupedMessage::Kind::Kept && has_no_bytes(m.message)) {
          spdlog::warn(kEmptyMessageLog, folder.name, m.uid);
          m.kind = GroupedMessage::Kind::Skipped;
        }
        if (m.kind == GroupedMessage::Kind::Skipped) {
          if (auto r = skipped(folder.name, m.uid); !r) return r.error();
          continue;
        }
        auto& body = m.message.data;
        if (auto r = deliver(folder.name, m.uid, std::move(*body)); !r) return r.error();
        body.reset();
      }
      if (group.ends_folder) return Outcome::Done;
    }
  }

  // The fetching side: the grouped reads of the folders with mail from
  // `first` on, each folder's end handed over after its last group. A
  // paused job fetches no bodies until it is resumed. Each folder's reader
  // leads the next one's, so that folder is opened on the server while the
  // last bodies of this one are still coming; it reads on when its own
  // turn comes. Ends at the first folder that fails, stops or was made
  // anew.
  void fetch_from(MailStore& store, std::size_t first, HandOffSlot<BodyGroup>& slot) {
    const auto with_mail_from = [&](std::size_t i) {
      while (i < mail_.size() && mail_[i].uids.empty()) ++i;
      return i;
    };
    std::size_t at = with_mail_from(first);
    if (at == mail_.size()) return;
    std::unique_ptr<GroupRead> reader = reader_for(store, mail_[at], slot, rules_.keeper(mail_[at].name));
    while (reader) {
      const std::size_t next = with_mail_from(at + 1);
      std::unique_ptr<GroupRead> upcoming;
      if (next < mail_.size()) {
        upcoming = reader_for(store, mail_[next], slot, rules_.keeper(mail_[next].name));
        reader->lead(upcoming.get());
      }
      if (!fetch_groups(*reader, slot)) return;
      reader = std::move(upcoming);
      at = next;
    }
  }

  // One folder's groups, the last one marked. False: the fetching side
  // ends.
  bool fetch_groups(GroupRead& reader, HandOffSlot<BodyGroup>& slot) {
    for (;;) {
      auto piece = reader.next();
      if (!piece) {
        slot.put({BodyGroup::Kind::Failed, {}, piece.error_text()});
        return false;
      }
      if (reader.halted()) return false;
      if (reader.renumbered()) {
        slot.put({BodyGroup::Kind::Renumbered, {}, {}});
        return false;
      }
      const bool last = reader.done();
      if (!slot.put({BodyGroup::Kind::Messages, std::move(piece).value(), {}, last})) return false;
      if (last) return true;
    }
  }

  // The rules run on the fetching side only: the seen keys are touched
  // there (read one after the other), or the plan decides (side by side).
  std::unique_ptr<GroupRead> reader_for(MailStore& store, const CountedFolder& folder, HandOffSlot<BodyGroup>& slot,
                                        KeepPlan::Keeper keep) {
    GroupPlan plan{.open = folder.name,
                   .uid_validity = folder.uid_validity,
                   .view = rules_.view(),
                   .body = kBodies,
                   .group_messages = flow::kFetchGroupMessages,
                   .body_bytes = flow::kBodyGroupBytes,
                   .reach = flow::read_reach(trip_.shortest()),
                   .keep = std::move(keep),
                   .known = &folder.known,
                   .may_fetch_bodies = [this, &slot] { return may_fetch(slot); }};
    return store.read_groups(folder.uids, std::move(plan));
  }

  bool may_fetch(HandOffSlot<BodyGroup>& slot) const {
    return producer_may_go_on(control_, slot, BodyGroup{BodyGroup::Kind::Stopped, {}, {}});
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
    return ItemFolder(folder, is_virtual_folder(folder) ? std::nullopt : delimiter_);
  }

  // A message the server listed but never sent: nothing to deliver or count.
  void never_came(const std::string& folder, std::uint32_t uid) {
    if (history_ != nullptr) history_->missing(folder, uid);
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
  StoreOpener open_store_;
  flow::RoundTrip trip_;  // to the source: how far its reads look ahead
  JobCounters counters_;
  std::vector<CountedFolder> mail_;
  std::vector<std::string> virtual_;
  MessageRules rules_{options_};
  std::optional<char> delimiter_;  // the server's hierarchy delimiter (LIST "" "")
  // Folders read side by side at most, each further one on a connection
  // of its own, watched by the run's cutter.
  std::size_t lanes_ = flow::job_lanes_setting();
  std::vector<std::unique_ptr<MailStore>> extra_;
  StopCutter* stalled_ = nullptr;
};

}  // namespace

Result<void> export_emails(const ImapClient& account, const std::vector<std::string>& folders,
                           const FilterSettings& options, MigrationManager& control, SyncRecorder* history,
                           const ItemSink& deliver) {
  return export_emails_from(StoreOpener{}, account, folders, options, control, history, deliver);
}

Result<void> export_emails_from(const StoreOpener& open_store, const ImapClient& account,
                                const std::vector<std::string>& folders, const FilterSettings& options,
                                MigrationManager& control, SyncRecorder* history, const ItemSink& deliver) {
  if (account.graph_mode()) return export_emails_via_graph(account, folders, options, control, deliver);
  return ImapExport(account, options, control, history, deliver, open_store).run(folders);
}

}  // namespace vo
