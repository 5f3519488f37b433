#include "transfer/migration_copy.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "transfer/flow_limits.h"
#include "transfer/hand_off.h"
#include "transfer/job_rules.h"

namespace vo {
namespace {

// What the source side hands over, in UID-list order; each folder ends with
// End, and the reading ends after Stopped, Renumbered or Failed.
struct HandOff {
  enum class Kind { Message, Skipped, NoBody, Stopped, Renumbered, Failed, End };
  Kind kind = Kind::End;
  SourceMessage message;
  std::string error;
};

using MessageSlot = HandOffSlot<HandOff>;

// The source side's look at the job control before a message is handed
// over and before bodies are fetched.
bool may_go_on(const MigrationManager& control, MessageSlot& slot) {
  return producer_may_go_on(control, slot, HandOff{HandOff::Kind::Stopped, {}, {}});
}

// Reads one folder and hands its messages over, then its End. False when
// the reading ends here (a failure, a stop, a folder made anew, or the
// consumer gone). BODY.PEEK[] leaves \Seen alone on the source.
bool read_folder(MailStore& source, const SourceFolder& folder, std::size_t reach, const MigrationManager& control,
                 MessageSlot& slot) {
  const std::unique_ptr<GroupRead> reader = source.read_groups(
      *folder.uids, GroupPlan{.open = folder.folder,
                              .uid_validity = folder.uid_validity,
                              .view = folder.view,
                              .body = FetchItems{.flags = true, .internal_date = true, .body = true},
                              .group_messages = flow::kFetchGroupMessages,
                              .body_bytes = flow::kBodyGroupBytes,
                              .reach = reach,
                              .keep = folder.keep,
                              .known = folder.known,
                              .may_fetch_bodies = [&] { return may_go_on(control, slot); }});
  while (!reader->done()) {
    auto piece = reader->next();
    if (!piece) {
      slot.put({HandOff::Kind::Failed, {}, piece.error_text()});
      return false;
    }
    if (reader->halted()) return false;
    if (reader->renumbered()) {
      slot.put({HandOff::Kind::Renumbered, {}, {}});
      return false;
    }
    for (auto& m : *piece) {
      if (!may_go_on(control, slot)) return false;
      HandOff item;
      item.message.uid = m.uid;
      switch (m.kind) {
        case GroupedMessage::Kind::Missing: item.kind = HandOff::Kind::NoBody; break;
        case GroupedMessage::Kind::Skipped: item.kind = HandOff::Kind::Skipped; break;
        case GroupedMessage::Kind::Kept:
          if (has_no_bytes(m.message)) {
            imap_service_log()->warn(kEmptyMessageLog, folder.folder, m.uid);
            item.kind = HandOff::Kind::Skipped;
            break;
          }
          item.kind = HandOff::Kind::Message;
          item.message.flags = std::move(m.message.flags);
          item.message.internal_date = m.message.internal_date;
          item.message.raw = std::move(m.message.data);
          break;
      }
      if (!slot.put(std::move(item))) return false;
    }
  }
  return slot.put({HandOff::Kind::End, {}, {}});
}

// The target side: appends, and reports each message once it is stored.
// Every APPEND goes out without waiting for the answers of those before it
// (a MULTIAPPEND batch once it is full, a single message at once), so
// messages wait in `pending_` (in order, with those that needed no APPEND
// among them) until the server has answered for them.
class TargetSide {
 public:
  explicit TargetSide(const FolderCopy& job) : job_(job), pipeline_(job.target->pipeline(job.mailbox, job.create)) {}

  // Whether any message went to the target.
  bool sent_any() const { return sent_any_; }

  // Whether messages sent are still waiting for the server's answer.
  bool unanswered() const { return pipeline_->open_messages() > 0 || pipeline_->in_flight() > 0; }

  Result<void> append(const SourceMessage& m) {
    // Pending from here: answers read while a literal waits for its
    // continuation request may count it.
    pending_.emplace_back(m.uid, Handled::Appended);
    sent_any_ = true;
    if (job_.append_mode != AppendMode::Batched) {
      auto sent = pipeline_->send(m.flags, m.internal_date, *m.raw, !non_synchronizing(job_.append_mode, *m.raw),
                                 [&] { count_stored(); });
      if (!sent) return failed(sent);
      count_stored();
      return keep_within_window();
    }
    if (auto added = pipeline_->add(m.flags, m.internal_date, *m.raw); !added) return failed(added);
    if (pipeline_->open_messages() < job_.limits.batch_messages && pipeline_->open_bytes() < job_.limits.batch_bytes)
      return success();
    if (auto closed = pipeline_->close_batch(); !closed) return failed(closed);
    return keep_within_window();
  }

  // A message that needs no APPEND, counted in its place after the
  // messages still waiting for an answer.
  void passed(std::uint32_t uid, Handled how) {
    if (unanswered())
      pending_.emplace_back(uid, how);
    else
      job_.counted(uid, how);
  }

  // Waits for every answer outstanding; messages are counted only once the
  // server has stored them.
  Result<void> store() {
    if (auto closed = pipeline_->close_batch(); !closed) return failed(closed);
    while (pipeline_->in_flight() > 0)
      if (auto answered = answer_oldest(); !answered) return answered;
    count_pending(pending_.size());
    return success();
  }

 private:
  // Counts the messages whose answers came already (OK, oldest first),
  // without waiting for any.
  void count_stored() {
    while (pipeline_->oldest_stored()) (void)answer_oldest();
  }

  // Reads answers until the commands in flight fit the window. The first
  // command of the folder waits for its answer before any other goes out,
  // so a target that refuses the mailbox (or the first message) is told so
  // once, not for a window of messages; a refusal already read is acted on
  // at once.
  Result<void> keep_within_window() {
    const auto too_many = [&] {
      if (!answered_once_ || pipeline_->refusal_waiting()) return true;
      // A batch is answered before the next one opens, so what the target
      // stored is known batch by batch; the source reads on into the
      // hand-off meanwhile.
      if (job_.append_mode == AppendMode::Batched) return true;
      return pipeline_->in_flight() >= job_.limits.in_flight ||
             pipeline_->bytes_in_flight() >= job_.limits.in_flight_bytes;
    };
    while (pipeline_->in_flight() > 0 && too_many())
      if (auto answered = answer_oldest(); !answered) return answered;
    return success();
  }

  // Where the messages of the oldest command in flight lie in `pending_`:
  // the first of them, and just past the last.
  std::pair<std::size_t, std::size_t> oldest_span() const {
    std::size_t first = pending_.size(), end = 0, seen = 0;
    const std::size_t messages = pipeline_->oldest_messages();
    for (std::size_t i = 0; i < pending_.size() && seen < messages; ++i) {
      if (pending_[i].second != Handled::Appended) continue;
      if (seen++ == 0) first = i;
      end = i + 1;
    }
    return {std::min(first, pending_.size()), end};
  }

  // Reads the answer for the oldest command in flight and counts its
  // messages, with those passed over before them. When it was refused the
  // passed ones before it are still counted, and no message after them.
  Result<void> answer_oldest() {
    const auto [first, end] = oldest_span();
    auto answered = pipeline_->read_oldest();
    if (!answered) {
      count_pending(first);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end - first));
      answer_rest();
      return failed(answered);
    }
    answered_once_ = true;
    count_pending(end);
    return success();
  }

  // After a refusal: the commands sent behind the refused one may have been
  // stored all the same. Their answers are read (until the connection
  // fails) and each stored message is told, though not counted.
  void answer_rest() {
    while (pipeline_->in_flight() > 0) {
      const auto [first, end] = oldest_span();
      const std::size_t before = pipeline_->in_flight();
      auto answered = pipeline_->read_oldest();
      if (pipeline_->in_flight() == before) break;  // no answer came: the connection failed
      for (std::size_t i = first; i < end; ++i)
        if (answered && job_.stored_beyond && pending_[i].second == Handled::Appended)
          job_.stored_beyond(pending_[i].first);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    pending_.clear();
  }

  void count_pending(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) job_.counted(pending_[i].first, pending_[i].second);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    if (n > 0 && job_.settled) job_.settled();
  }

  static Result<void> failed(const Result<void>& r) {
    return r.error().reworded("Failed to append message to target: " + r.error_text());
  }

  const FolderCopy& job_;
  std::unique_ptr<AppendQueue> pipeline_;
  bool answered_once_ = false;
  bool sent_any_ = false;
  std::deque<std::pair<std::uint32_t, Handled>> pending_;  // in order
};

}  // namespace

std::shared_ptr<spdlog::logger> imap_service_log() {
  auto logger = spdlog::get("imap_service");
  return logger ? logger : spdlog::default_logger();
}

bool non_synchronizing(AppendMode mode, std::string_view raw) {
  switch (mode) {
    case AppendMode::Batched:
    case AppendMode::LiteralPlus: return true;
    case AppendMode::LiteralMinus: return MailStore::literal_size(raw) <= MailStore::kLiteralMinusLimit;
    case AppendMode::Synchronizing: return false;
  }
  return false;
}

struct SourceReads::Reading {
  Reading(MailStore& source, std::vector<SourceFolder> read, const MigrationManager& control, std::size_t reach)
      : folders(std::move(read)),
        // Messages wait in the slot up to its byte budget while the next is
        // being fetched and the previous one appended.
        slot(flow::kHandOffMessages, flow::kHandOffBytes,
             [](const HandOff& item) -> std::uint64_t { return item.message.raw ? item.message.raw->size() : 0; }),
        helper(slot, [&control] { control.wake(); }, [this, &source, &control, reach] {
          for (const auto& folder : folders)
            if (!read_folder(source, folder, reach, control, slot)) return;
        }) {}

  const std::vector<SourceFolder> folders;
  MessageSlot slot;
  ProducerThread<HandOff> helper;  // last: it ends first
};

SourceReads::SourceReads(MailStore& source, std::vector<SourceFolder> folders, const MigrationManager& control,
                         std::size_t reach)
    : reading_(std::make_unique<Reading>(source, std::move(folders), control, reach)) {}

SourceReads::~SourceReads() = default;

namespace {

Result<CopyEnd> copy_messages(const FolderCopy& job, MessageSlot& slot, TargetSide& target) {
  bool looked = false;  // at the first word of the source side
  for (;;) {
    std::optional<HandOff> next = slot.take_within(target.unanswered() ? std::optional(flow::kAppendLinger) : std::nullopt);
    if (!next) {
      if (auto stored = target.store(); !stored) return stored.error();
      continue;
    }
    HandOff item = std::move(*next);
    if (!looked && job.opened && item.kind != HandOff::Kind::Renumbered) job.opened();
    looked = true;
    switch (item.kind) {
      case HandOff::Kind::End:
      case HandOff::Kind::Stopped:
        if (auto stored = target.store(); !stored) return stored.error();
        return item.kind == HandOff::Kind::End ? CopyEnd::Done : CopyEnd::Stopped;
      case HandOff::Kind::Renumbered:
        return CopyEnd::Renumbered;
      case HandOff::Kind::Failed:
        (void)target.store();
        return Error(item.error);
      case HandOff::Kind::NoBody:
        target.passed(item.message.uid, Handled::Missing);
        continue;
      case HandOff::Kind::Skipped:
        target.passed(item.message.uid, Handled::Skipped);
        continue;
      case HandOff::Kind::Message:
        break;
    }
    if (job.control->get() != MigrationControl::Running || (job.called_off && job.called_off())) {
      // Whatever was appended before the pause or stop is stored first.
      if (auto stored = target.store(); !stored) return stored.error();
      // A call-off ends a pause too.
      const auto wanted = [&] { return !job.called_off || !job.called_off(); };
      if (!wanted() || check_pause_stop(*job.control, wanted) == ControlCheck::Stop) return CopyEnd::Stopped;
    }
    if (auto appended = target.append(item.message); !appended) return appended.error();
  }
}

}  // namespace

Result<CopyEnd> copy_folder(const FolderCopy& job, SourceReads& reads) {
  TargetSide target(job);
  auto copied = copy_messages(job, reads.reading_->slot, target);
  // Every message passed over, a stop or a renumbering before the first
  // one: the mailbox is made all the same, as it would have been before.
  if (job.create && !target.sent_any())
    if (auto made = job.target->create_quietly(job.mailbox); !made && copied) return made.error();
  return copied;
}

}  // namespace vo
