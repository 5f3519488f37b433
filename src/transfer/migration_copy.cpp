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

// What the source side hands over, in UID-list order.
struct HandOff {
  enum class Kind { Message, Skipped, NoBody, Stopped, Renumbered, Failed, End };
  Kind kind = Kind::End;
  SourceMessage message;
  std::string error;
};

using MessageSlot = HandOffSlot<HandOff>;

// The source side's look at the job control before a message is handed
// over and before bodies are fetched.
bool may_go_on(const FolderCopy& job, MessageSlot& slot) {
  return producer_may_go_on(*job.control, slot, HandOff{HandOff::Kind::Stopped, {}, {}});
}

// BODY.PEEK[] leaves \Seen alone on the source.
void run_source_side(const FolderCopy& job, MessageSlot& slot) {
  const std::unique_ptr<GroupRead> reader = job.source->read_groups(
      *job.uids, GroupPlan{.open = job.folder,
                           .uid_validity = job.uid_validity,
                           .view = job.view,
                           .body = FetchItems{.flags = true, .internal_date = true, .body = true},
                           .group_messages = flow::kFetchGroupMessages,
                           .body_bytes = flow::kBodyGroupBytes,
                           .keep = job.keep,
                           .may_fetch_bodies = [&] { return may_go_on(job, slot); }});
  while (!reader->done()) {
    auto piece = reader->next();
    if (!piece) {
      slot.put({HandOff::Kind::Failed, {}, piece.error_text()});
      return;
    }
    if (reader->halted()) return;
    if (reader->renumbered()) {
      slot.put({HandOff::Kind::Renumbered, {}, {}});
      return;
    }
    for (auto& m : *piece) {
      if (!may_go_on(job, slot)) return;
      HandOff item;
      item.message.uid = m.uid;
      switch (m.kind) {
        case GroupedMessage::Kind::Missing: item.kind = HandOff::Kind::NoBody; break;
        case GroupedMessage::Kind::Skipped: item.kind = HandOff::Kind::Skipped; break;
        case GroupedMessage::Kind::Kept:
          if (has_no_bytes(m.message)) {
            imap_service_log()->warn(kEmptyMessageLog, job.folder, m.uid);
            item.kind = HandOff::Kind::Skipped;
            break;
          }
          item.kind = HandOff::Kind::Message;
          item.message.flags = std::move(m.message.flags);
          item.message.internal_date = m.message.internal_date;
          item.message.raw = std::move(m.message.data);
          break;
      }
      if (!slot.put(std::move(item))) return;
    }
  }
  slot.put({HandOff::Kind::End, {}, {}});
}

// The target side: appends, and reports each message once it is stored.
// With a batch or a pipeline, messages wait in `pending_` (in order, with
// those that needed no APPEND among them) until the server has answered
// for them.
class TargetSide {
 public:
  explicit TargetSide(const FolderCopy& job) : job_(job) {
    if (job.append_mode == AppendMode::Batched) batch_ = job.target->batch(job.mailbox);
    if (job.append_mode == AppendMode::LiteralPlus || job.append_mode == AppendMode::LiteralMinus)
      pipeline_ = job.target->pipeline(job.mailbox);
  }

  // Whether messages sent are still waiting for the server's answer.
  bool unanswered() const { return (batch_ && batch_->count() > 0) || (pipeline_ && pipeline_->in_flight() > 0); }

  Result<void> append(const SourceMessage& m) {
    if (pipeline_ && non_synchronizing(job_.append_mode, *m.raw)) return send(m);
    if (!batch_) {
      // A synchronizing APPEND waits for its own answers: those of the
      // pipeline's messages come first.
      if (auto stored = store(); !stored) return stored;
      auto appended = job_.target->append(job_.mailbox, m.flags, m.internal_date, *m.raw, false);
      if (!appended) return failed(appended);
      job_.counted(m.uid, Handled::Appended);
      if (job_.settled) job_.settled();
      return success();
    }
    if (auto added = batch_->add(m.flags, m.internal_date, *m.raw); !added) return failed(added);
    pending_.emplace_back(m.uid, Handled::Appended);
    if (batch_->count() >= flow::kAppendBatchMessages || batch_->bytes() >= flow::kAppendBatchBytes) return store();
    return success();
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
    if (pipeline_) {
      while (pipeline_->in_flight() > 0)
        if (auto answered = answer_oldest(); !answered) return answered;
    } else if (batch_ && batch_->count() > 0) {
      if (auto stored = batch_->commit(); !stored) return failed(stored);
    }
    count_pending(pending_.size());
    return success();
  }

 private:
  // One more APPEND in flight. The first of the folder waits for its answer
  // before any other goes out, so a target that refuses the mailbox (or
  // the first message) is told so once, not for a window of messages.
  Result<void> send(const SourceMessage& m) {
    if (auto sent = pipeline_->send(m.flags, m.internal_date, *m.raw); !sent) return failed(sent);
    pending_.emplace_back(m.uid, Handled::Appended);
    const bool first = !answered_once_;
    while (pipeline_->in_flight() > 0 &&
           (first || pipeline_->in_flight() >= flow::kAppendsInFlight ||
            pipeline_->bytes_in_flight() >= flow::kAppendsInFlightBytes))
      if (auto answered = answer_oldest(); !answered) return answered;
    return success();
  }

  // Reads the answer for the oldest APPEND in flight and counts it, with
  // the messages passed over before it. When it was refused those are
  // still counted, and no message after it is.
  Result<void> answer_oldest() {
    auto answered = pipeline_->read_oldest();
    std::size_t upto = 0;
    while (upto < pending_.size() && pending_[upto].second != Handled::Appended) ++upto;
    if (!answered) {
      count_pending(upto);
      if (upto < pending_.size()) pending_.pop_front();  // the refused one
      answer_rest();
      return failed(answered);
    }
    answered_once_ = true;
    count_pending(std::min(upto + 1, pending_.size()));
    return success();
  }

  // After a refusal: the APPENDs sent behind the refused one may have been
  // stored all the same. Their answers are read (until the connection
  // fails) and each stored message is told, though not counted.
  void answer_rest() {
    for (const auto& [uid, how] : pending_) {
      if (how != Handled::Appended) continue;
      const std::size_t before = pipeline_->in_flight();
      if (before == 0) break;
      auto answered = pipeline_->read_oldest();
      if (pipeline_->in_flight() == before) break;  // no answer came: the connection failed
      if (answered && job_.stored_beyond) job_.stored_beyond(uid);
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
  std::unique_ptr<AppendGroup> batch_;
  std::unique_ptr<AppendQueue> pipeline_;
  bool answered_once_ = false;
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

Result<CopyEnd> copy_folder(const FolderCopy& job) {
  // One message waits in the slot while the next is being fetched and the
  // previous one appended: at most three in memory.
  MessageSlot slot(flow::kHandOffDepth);
  ProducerThread<HandOff> source_side(slot, [&] { job.control->wake(); }, [&] { run_source_side(job, slot); });

  TargetSide target(job);
  for (;;) {
    std::optional<HandOff> next = slot.take_within(target.unanswered() ? std::optional(flow::kAppendLinger) : std::nullopt);
    if (!next) {
      if (auto stored = target.store(); !stored) return stored.error();
      continue;
    }
    HandOff item = std::move(*next);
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
    if (job.control->get() != MigrationControl::Running) {
      // Whatever was appended before the pause or stop is stored first.
      if (auto stored = target.store(); !stored) return stored.error();
      if (check_pause_stop(*job.control) == ControlCheck::Stop) return CopyEnd::Stopped;
    }
    if (auto appended = target.append(item.message); !appended) return appended.error();
  }
}

}  // namespace vo
