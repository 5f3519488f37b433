#include "transfer/migration.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "imap_service/imap/imap_store.h"
#include "imap_service/providers/virtual_folders.h"
#include "transfer/flow_limits.h"
#include "transfer/folder_queue.h"
#include "transfer/job_end.h"
#include "transfer/job_plan.h"
#include "transfer/job_rules.h"
#include "transfer/keep_plan.h"
#include "transfer/mailbox_names.h"
#include "transfer/migration_copy.h"
#include "transfer/search_criteria.h"
#include "transfer/stop_cutter.h"
#include "transfer/sync_recorder.h"
#include "transfer/virtual_placeholder.h"

namespace vo {
namespace {

// The virtual folders a source host offers, in the order they are copied.
std::vector<std::string> virtual_candidates(const ImapClient& source) {
  if (source.is_google_host()) return {"virtual_calendar", "virtual_contacts", "virtual_tasks"};
  if (source.is_microsoft()) return {"virtual_calendar", "virtual_contacts", "virtual_tasks", "virtual_journals"};
  return {};
}

// Signs both accounts off at once: the target's LOGOUT need not wait a
// round trip for the source's answer. The source's answer first.
std::pair<Result<void>, Result<void>> sign_off(MailStore& source, MailStore& target) {
  auto target_out = std::async(std::launch::async, [&target] { return target.logout(); });
  auto source_out = source.logout();
  return {std::move(source_out), target_out.get()};
}

constexpr const char* kFewerLanesLog = "Copying fewer folders side by side: a further connection failed: {}";

struct WorkEntry {
  std::string folder;
  std::vector<std::uint32_t> uids;     // mail folder
  std::optional<std::uint32_t> uid_validity;  // of `uids`
  KnownViews known;                    // of each of `uids`, when the count learned it
  std::vector<std::string> item_ids;   // virtual folder
  bool virtual_folder = false;
};

// Where a folder's copy stands among folders copied side by side: its place
// in the queue. No queue for a copy of one folder after the other.
struct InQueue {
  FolderQueue* queue = nullptr;
  std::size_t index = 0;
};

// One run's state, from the first connection to the last LOGOUT.
class MigrationRun {
 public:
  MigrationRun(const ImapClient& source, const ImapClient& target, const MigrationRequest& request,
               const MigrationManager& control, const MigrationEnvironment& env)
      : source_account_(source),
        target_account_(target),
        request_(request),
        control_(control),
        env_(env),
        open_store_(env.open_store ? env.open_store : StoreOpener(&ImapStore::open_store)),
        history_(env.history, request.options, SyncRecorder::SyncDates::AtFolderEnd) {}
  // Whatever way the run ends, the history keeps what the target stored.
  ~MigrationRun() { history_.finish(false); }

  Result<void> run();

 private:
  Result<void> count_mail_folders(MailStore& source, const std::vector<std::string>& folders,
                                  const SearchCriteria& criteria);
  void count_virtual_folders();
  // A connection to `account` under the job's limits.
  Result<std::unique_ptr<MailStore>> open(const ImapClient& account) const {
    return open_store_(account, job_connect_limits(control_));
  }
  struct TargetMailbox {
    std::string name;
    bool create = false;  // first time in the run
  };
  using MailboxOf = std::function<TargetMailbox(const WorkEntry&)>;
  using MailboxName = std::function<std::string(const WorkEntry&)>;
  Result<CopyEnd> copy_mail(const MailboxName& name_of, const MailboxOf& mailbox_of);
  Result<CopyEnd> copy_mail_entries(const std::vector<WorkEntry*>& entries, const MailboxOf& mailbox_of);
  Result<CopyEnd> copy_in_lanes(const std::vector<WorkEntry*>& entries, std::size_t lanes, KeepPlan* plan,
                                const MailboxOf& mailbox_of);
  Result<CopyEnd> copy_lane(MailStore& source, MailStore& target, const std::vector<WorkEntry*>& entries,
                            FolderQueue& queue, KeepPlan* plan, const MailboxOf& mailbox_of);
  void open_lane(std::size_t lane, const std::function<void(MailStore&, MailStore&)>& copy);
  Result<void> count_again_after_renumbering(MailStore& source, WorkEntry& entry);
  Result<CopyEnd> copy_mail_list(const WorkEntry& entry, const TargetMailbox& mailbox, SourceReads& reads,
                                 MailStore& target, InQueue in_queue = {});
  Result<CopyEnd> copy_virtual_entry(const WorkEntry& entry, const std::string& mailbox);
  // With `shared_` held.
  void report(const std::string& folder);

  const ImapClient& source_account_;
  const ImapClient& target_account_;
  const MigrationRequest& request_;
  const MigrationManager& control_;
  const MigrationEnvironment& env_;
  const StoreOpener open_store_;
  SyncRecorder history_;

  std::vector<WorkEntry> work_;
  SearchCriteria criteria_;
  // The counters, the history and the progress, for folders copied side by
  // side on several threads.
  std::mutex shared_;
  JobCounters counters_;
  MessageRules rules_{request_.options};
  std::unique_ptr<MailStore> source_;
  std::unique_ptr<MailStore> target_;
  // The source and target connections of the lanes after the first.
  std::vector<std::pair<std::unique_ptr<MailStore>, std::unique_ptr<MailStore>>> lanes_;
  std::optional<StopCutter> stalled_;  // after the sessions: it ends before them
  AppendMode append_mode_ = AppendMode::Synchronizing;
  // The round trips to the source (how far its reads look ahead) and to
  // the target (how large its MULTIAPPEND batches grow).
  flow::RoundTrip source_trip_;
  flow::RoundTrip target_trip_;
};

Result<void> MigrationRun::count_mail_folders(MailStore& source, const std::vector<std::string>& folders,
                                              const SearchCriteria& criteria) {
  auto counted = count_messages(source, folders,
                                {criteria, request_.options.exclude_empty_folders, &history_, {}, rules_.view()});
  if (!counted) return counted.error();
  counters_.total += message_count(*counted);
  for (auto& folder : *counted)
    work_.push_back(
        {std::move(folder.name), std::move(folder.uids), folder.uid_validity, std::move(folder.known), {}, false});
  return success();
}

void MigrationRun::count_virtual_folders() {
  const auto& named = request_.folders;
  for (const auto& candidate : virtual_candidates(source_account_)) {
    if (std::find(named.begin(), named.end(), candidate) == named.end()) continue;
    auto rows = env_.virtual_rows ? env_.virtual_rows(source_account_, candidate)
                                  : fetch_virtual_previews(source_account_, candidate);
    if (!rows || rows->empty()) continue;
    WorkEntry entry{candidate, {}, {}, {}, {}, true};
    for (auto& row : *rows) entry.item_ids.push_back(std::move(row.id));
    counters_.total += static_cast<std::uint32_t>(entry.item_ids.size());
    work_.push_back(std::move(entry));
  }
}

void MigrationRun::report(const std::string& folder) {
  if (env_.progress) env_.progress(counters_.processed, counters_.total, folder);
}

// The mail folders in order, on one source reading that goes on into the
// next folder while the target stores the last messages of one; each
// folder goes to the mailbox `mailbox_of` names. A folder made anew since
// it was counted is counted again, and the reading starts again from it
// with the new list.
Result<CopyEnd> MigrationRun::copy_mail_entries(const std::vector<WorkEntry*>& entries, const MailboxOf& mailbox_of) {
  std::size_t next = 0;
  Renumberings renumberings;
  while (next < entries.size()) {
    std::vector<SourceFolder> folders;
    for (std::size_t i = next; i < entries.size(); ++i) {
      const WorkEntry& entry = *entries[i];
      // The rules run on the source side's thread; the seen keys are touched there only.
      folders.push_back(
          {entry.folder, &entry.uids, entry.uid_validity, rules_.view(), rules_.keeper(entry.folder), &entry.known});
    }
    bool renumbered = false;
    {
      SourceReads reads(*source_, std::move(folders), control_, flow::read_reach(source_trip_.shortest()));
      for (; next < entries.size(); ++next) {
        auto copied = copy_mail_list(*entries[next], mailbox_of(*entries[next]), reads, *target_);
        if (!copied || *copied == CopyEnd::Stopped) return copied;
        if (*copied == CopyEnd::Renumbered) {
          renumbered = true;
          break;
        }
        history_.folder_done(entries[next]->folder);
      }
    }
    if (!renumbered) break;
    if (auto go_on = renumberings.saw(next, entries[next]->folder); !go_on) return go_on.error();
    if (auto again = count_again_after_renumbering(*source_, *entries[next]); !again) return again.error();
    if (entries[next]->uids.empty()) {
      // Nothing of it matches now: done with it, sync date and all.
      history_.folder_done(entries[next]->folder);
      ++next;
    }
  }
  return CopyEnd::Done;
}

Result<void> MigrationRun::count_again_after_renumbering(MailStore& source, WorkEntry& entry) {
  // The history hears of the new search; the other lanes wait meanwhile
  // (a folder made anew is rare).
  std::lock_guard lock(shared_);
  auto again = count_again(source, entry.folder, {criteria_, false, &history_, {}, std::nullopt});
  if (!again) return again.error();
  counters_.total = counters_.total - static_cast<std::uint32_t>(entry.uids.size()) +
                    static_cast<std::uint32_t>(again->uids.size());
  entry.uids = std::move(again->uids);
  entry.uid_validity = again->uid_validity;
  entry.known = std::move(again->known);
  return success();
}

Result<CopyEnd> MigrationRun::copy_mail_list(const WorkEntry& entry, const TargetMailbox& mailbox,
                                             SourceReads& reads, MailStore& target, InQueue in_queue) {
  FolderCopy job;
  job.target = &target;
  job.mailbox = mailbox.name;
  job.create = mailbox.create;
  job.control = &control_;
  job.append_mode = append_mode_;
  job.limits = flow::append_limits(target_trip_.shortest());
  std::size_t handled = 0;  // of this folder
  job.counted = [this, &entry, &handled](std::uint32_t uid, Handled how) {
    std::lock_guard lock(shared_);
    switch (how) {
      case Handled::Appended:
        ++handled;
        counters_.delivered();
        history_.delivered(entry.folder, uid);
        return report(entry.folder);
      case Handled::Skipped:
        // Counted as handled, and reported like a copy, so progress
        // reaches its total also when the last messages are left out.
        ++handled;
        counters_.skipped();
        history_.passed_over(entry.folder, uid);
        return report(entry.folder);
      case Handled::Missing:
        history_.missing(entry.folder, uid);
        return;
    }
  };
  job.settled = [this] {
    std::lock_guard lock(shared_);
    history_.settle();
  };
  job.stored_beyond = [this, &entry](std::uint32_t uid) {
    std::lock_guard lock(shared_);
    history_.done_beyond(entry.folder, uid);
  };
  if (FolderQueue* queue = in_queue.queue) {
    job.opened = [queue, index = in_queue.index] { queue->opened(index); };
    job.called_off = [queue] { return queue->called_off(); };
  }
  auto copied = copy_folder(job, reads);
  if (copied && *copied == CopyEnd::Done) warn_if_unsent(*imap_service_log(), entry.folder, entry.uids.size(), handled);
  return copied;
}

// The mail folders side by side when that may pay and keeps the duplicate
// rule's decisions as they would be folder after folder; else one after
// the other.
Result<CopyEnd> MigrationRun::copy_mail(const MailboxName& name_of, const MailboxOf& mailbox_of) {
  std::vector<WorkEntry*> entries;
  for (auto& entry : work_)
    if (!entry.virtual_folder && !entry.uids.empty()) entries.push_back(&entry);

  std::size_t lanes = env_.lanes > 0 ? env_.lanes : flow::job_lanes_setting();
  // Folders that share a mailbox (no folder tree) fill it in the job's
  // order, one after the other.
  std::set<std::string> mailboxes;
  std::vector<KeepPlan::Folder> folders;
  for (const WorkEntry* entry : entries) {
    if (!mailboxes.insert(name_of(*entry)).second) lanes = 1;
    folders.push_back({entry->folder, &entry->uids, &entry->known});
  }
  auto side = side_by_side(rules_, lanes, std::move(folders));
  if (side.lanes <= 1) return copy_mail_entries(entries, mailbox_of);
  return copy_in_lanes(entries, side.lanes, side.plan ? &*side.plan : nullptr, mailbox_of);
}

// Folders side by side: each lane takes the next folder from the queue and
// copies it on its own pair of connections; the first lane is the run's
// own, on this thread, the others open theirs on threads of their own. A
// lane that cannot connect leaves its share to the others. The first
// failure calls the others off; they store what they sent and end.
Result<CopyEnd> MigrationRun::copy_in_lanes(const std::vector<WorkEntry*>& entries, std::size_t lanes, KeepPlan* plan,
                                            const MailboxOf& mailbox_of) {
  FolderQueue queue(entries.size(), plan);
  std::mutex ends_mutex;
  std::optional<Error> failure;
  bool stopped = false;
  const auto copy = [&](MailStore& source, MailStore& target) {
    auto copied = copy_lane(source, target, entries, queue, plan, mailbox_of);
    if (copied && *copied == CopyEnd::Done) return;
    queue.call_off();
    control_.wake();
    std::lock_guard lock(ends_mutex);
    if (!copied && !failure) failure = copied.error();
    if (copied) stopped = true;
  };
  lanes_.resize(lanes - 1);
  std::vector<std::thread> others;
  for (std::size_t lane = 1; lane < lanes; ++lane) others.emplace_back([this, lane, &copy] { open_lane(lane - 1, copy); });
  copy(*source_, *target_);
  for (auto& thread : others) thread.join();
  if (failure) return *failure;
  return stopped ? CopyEnd::Stopped : CopyEnd::Done;
}

// Opens the connections of one more lane, copies with them and signs them
// off.
void MigrationRun::open_lane(std::size_t lane, const std::function<void(MailStore&, MailStore&)>& copy) {
  auto target_opened = std::async(std::launch::async, [&] { return open(target_account_); });
  auto source = open(source_account_);
  auto target = target_opened.get();
  if (!source || !target) {
    if (control_.get() != MigrationControl::Stopped)
      imap_service_log()->warn(kFewerLanesLog, (!source ? source : target).error_text());
    return;
  }
  auto& [lane_source, lane_target] = lanes_[lane];
  lane_source = std::move(*source);
  lane_target = std::move(*target);
  stalled_->watch(*lane_source);
  stalled_->watch_answers(*lane_target);
  copy(*lane_source, *lane_target);
  // Signed off here when its work is done; a failure then is the server's
  // affair, every message being stored.
  (void)sign_off(*lane_source, *lane_target);
}

// One lane: the queue's folders until none is left, each read on `source`
// and stored on `target`. A folder made anew since it was counted is
// counted again on this lane and copied from its new list.
Result<CopyEnd> MigrationRun::copy_lane(MailStore& source, MailStore& target, const std::vector<WorkEntry*>& entries,
                                        FolderQueue& queue, KeepPlan* plan, const MailboxOf& mailbox_of) {
  Renumberings renumberings;
  while (const auto index = queue.next()) {
    WorkEntry& entry = *entries[*index];
    KeepPlan::Keeper keep = plan != nullptr ? plan->keeper(*index) : rules_.keeper(entry.folder);
    const auto read_and_copy = [&] {
      const TargetMailbox mailbox = mailbox_of(entry);
      std::vector<SourceFolder> folder;
      folder.push_back({entry.folder, &entry.uids, entry.uid_validity, rules_.view(), keep, &entry.known});
      SourceReads reads(source, std::move(folder), control_, flow::read_reach(source_trip_.shortest()));
      return copy_mail_list(entry, mailbox, reads, target, {&queue, *index});
    };
    for (;;) {
      // The reading has ended (and its thread with it) before the folder is
      // counted again on the same connection.
      auto copied = read_and_copy();
      if (!copied || *copied == CopyEnd::Stopped) return copied;
      if (*copied == CopyEnd::Done) break;
      if (auto go_on = renumberings.saw(*index, entry.folder); !go_on) return go_on.error();
      keep = queue.renumbered(*index, rules_.keeper(entry.folder));
      if (auto again = count_again_after_renumbering(source, entry); !again) return again.error();
      if (entry.uids.empty()) break;  // nothing of it matches now: done with it
    }
    {
      std::lock_guard lock(shared_);
      history_.folder_done(entry.folder);
    }
    queue.done(*index);
  }
  return CopyEnd::Done;
}

Result<CopyEnd> MigrationRun::copy_virtual_entry(const WorkEntry& entry, const std::string& mailbox) {
  const auto placeholder = virtual_placeholder(entry.folder);
  for (std::size_t i = 0; i < entry.item_ids.size(); ++i) {
    if (check_pause_stop(control_) == ControlCheck::Stop) return CopyEnd::Stopped;
    if (!placeholder) continue;
    auto appended =
        target_->append(mailbox, {}, std::nullopt, *placeholder, non_synchronizing(append_mode_, *placeholder));
    if (!appended) return Error("Failed to migrate virtual item: " + appended.error_text());
    std::lock_guard lock(shared_);
    counters_.delivered();
    report(entry.folder);
  }
  return CopyEnd::Done;
}

Result<void> MigrationRun::run() {
  const FilterSettings& o = request_.options;
  // The label is checked before anything is sent: a refused label must not
  // cost a connection.
  auto label = encode_mailbox_label(request_.target_label);
  if (!label) return label.error();
  criteria_ = build_search_criteria(o);

  // A stop while a connection is still being opened cuts it short and ends
  // the run as any stop does.
  const auto stopped = [this] { return control_.get() == MigrationControl::Stopped; };
  auto source = open(source_account_);
  if (!source) return stopped() ? success() : source.error();
  source_ = std::move(*source);
  stalled_.emplace(control_);
  stalled_->watch(*source_);

  MailboxDelimiters delimiters;
  auto listing = source_->list(request_.folders.empty());
  source_trip_.saw(listing.delimiter_wait);
  if (!listing.delimiter) return listing.delimiter.error();
  delimiters.source = *listing.delimiter;

  auto folders = job_folders(std::move(listing.mailboxes), request_.folders);
  if (!folders) return folders.error();

  if (auto counted = count_mail_folders(*source_, *folders, criteria_); !counted) return counted;
  count_virtual_folders();
  if (counters_.total == 0) return success();

  auto target = open(target_account_);
  if (!target) return stopped() ? success() : target.error();
  target_ = std::move(*target);
  stalled_->watch_answers(*target_);
  if (env_.use_literal_plus && target_->offers_literal_plus())
    append_mode_ = env_.use_multiappend && target_->offers_multiappend() ? AppendMode::Batched : AppendMode::LiteralPlus;
  else if (env_.use_literal_plus && target_->offers_literal_minus())
    append_mode_ = AppendMode::LiteralMinus;
  auto target_delimiter = target_trip_.timed([&] { return target_->hierarchy_delimiter(); });
  if (!target_delimiter) return target_delimiter.error();
  delimiters.target = *target_delimiter;

  // CREATE answers are not looked at (the mailbox may exist already), so
  // each name is asked for once per run. A mail folder's mailbox is made in
  // the flight of its first APPEND.
  std::set<std::string> created;
  const auto first_time = [&](const std::string& name) { return !name.empty() && created.insert(name).second; };
  const auto create_once = [&](const std::string& name) -> Result<void> {
    if (!first_time(name)) return success();
    return target_trip_.timed([&] { return target_->create_quietly(name); });
  };
  if (auto made = create_once(*label); !made) return made;

  counters_.processed = 0;
  const auto name_of = [&](const WorkEntry& entry) {
    return target_mailbox_name(*label, entry.folder, o.maintain_folder_tree, delimiters);
  };
  auto copied = copy_mail(name_of, [&](const WorkEntry& entry) {
    std::string mailbox = name_of(entry);
    std::lock_guard lock(shared_);
    const bool create = first_time(mailbox);
    return TargetMailbox{std::move(mailbox), create};
  });
  if (!copied) return copied.error();
  if (*copied == CopyEnd::Stopped) return success();
  for (const auto& entry : work_) {
    if (!entry.virtual_folder || entry.item_ids.empty()) continue;
    const std::string mailbox = target_mailbox_name(*label, entry.folder, o.maintain_folder_tree, delimiters);
    if (auto made = create_once(mailbox); !made) return made;
    auto virtual_copied = copy_virtual_entry(entry, mailbox);
    if (!virtual_copied) return virtual_copied.error();
    if (*virtual_copied == CopyEnd::Stopped) return success();
  }

  const auto [source_out, target_done] = sign_off(*source_, *target_);
  if (!source_out) return source_out;
  if (!target_done) return target_done;
  imap_service_log()->info(kMigrationCompletedLog, counters_.processed, counters_.total, folders->size());
  return success();
}

}  // namespace

Result<void> migrate_emails(const ImapClient& source, const ImapClient& target, const MigrationRequest& request,
                            const MigrationManager& control, const MigrationEnvironment& env) {
  MigrationRun run(source, target, request, control, env);
  return stop_ends_as_success(run.run(), control);
}

std::optional<std::string> virtual_placeholder(const std::string& folder) {
  const VirtualPlaceholder* p = find_virtual_placeholder(folder);
  if (p == nullptr) return std::nullopt;
  return wrap_virtual_as_email(std::string(p->subject), std::string(p->content), std::string(p->filename), folder);
}

void report_migration_progress(ProgressManager& progress, EventSink* events, std::uint32_t current,
                               std::uint32_t total, const std::string& folder) {
  progress.report(current, total, folder, events);
}

}  // namespace vo
