#include "transfer/migration_copy.h"

#include <chrono>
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
  enum class Kind { Message, Skipped, NoBody, Stopped, Failed, End };
  Kind kind = Kind::End;
  SourceMessage message;
  std::string error;
};

using MessageSlot = HandOffSlot<HandOff>;

// UID FETCH uid (UID FLAGS INTERNALDATE BODY.PEEK[]): PEEK leaves \Seen
// alone on the source. An answer without the message gives no value.
Result<std::optional<SourceMessage>> fetch_for_copy(MailStore& source, std::uint32_t uid) {
  auto answers = source.fetch({uid}, FetchItems{.flags = true, .internal_date = true, .body = true});
  if (!answers) return answers.error();
  const FetchedMessage* m = answer_for(*answers, uid);
  if (m == nullptr) return std::optional<SourceMessage>{};
  return std::optional<SourceMessage>(SourceMessage{uid, m->flags, m->internal_date, m->data});
}

void run_source_side(const FolderCopy& job, MessageSlot& slot) {
  for (std::uint32_t uid : *job.uids) {
    if (slot.closed()) return;
    if (check_pause_stop(*job.control, [&] { return !slot.closed(); }) == ControlCheck::Stop) {
      slot.put({HandOff::Kind::Stopped, {}, {}});
      return;
    }
    if (job.filter) {
      auto verdict = job.filter(*job.source, uid);
      if (!verdict) {
        slot.put({HandOff::Kind::Failed, {}, verdict.error_text()});
        return;
      }
      if (*verdict == FilterVerdict::Skip) {
        if (!slot.put({HandOff::Kind::Skipped, SourceMessage{uid, {}, {}, {}}, {}})) return;
        continue;
      }
    }
    auto fetched = fetch_for_copy(*job.source, uid);
    if (!fetched) {
      slot.put({HandOff::Kind::Failed, {}, fetched.error_text()});
      return;
    }
    if (!*fetched || !(*fetched)->raw) {
      if (!slot.put({HandOff::Kind::NoBody, SourceMessage{uid, {}, {}, {}}, {}})) return;
      continue;
    }
    if (!slot.put({HandOff::Kind::Message, std::move(**fetched), {}})) return;
  }
  slot.put({HandOff::Kind::End, {}, {}});
}

// The target side: appends, and reports each message once it is stored.
class TargetSide {
 public:
  explicit TargetSide(const FolderCopy& job) : job_(job) {
    if (job.append_mode == AppendMode::Batched) batch_.emplace(job.target->batch(job.mailbox));
  }

  bool batch_open() const { return batch_ && batch_->count() > 0; }

  Result<void> append(const SourceMessage& m) {
    if (!batch_) {
      auto appended = job_.target->append(job_.mailbox, m.flags, m.internal_date, *m.raw,
                                          job_.append_mode == AppendMode::LiteralPlus);
      if (!appended) return failed(appended);
      job_.counted(m.uid, Handled::Appended);
      return success();
    }
    if (auto added = batch_->add(m.flags, m.internal_date, *m.raw); !added) return failed(added);
    pending_.emplace_back(m.uid, Handled::Appended);
    if (batch_->count() >= flow::kAppendBatchMessages || batch_->bytes() >= flow::kAppendBatchBytes) return store();
    return success();
  }

  // A message that needs no APPEND, counted in its place after the open
  // batch's messages.
  void passed(std::uint32_t uid, Handled how) {
    if (batch_open())
      pending_.emplace_back(uid, how);
    else
      job_.counted(uid, how);
  }

  // Ends the open batch; its messages are counted only once the server has
  // stored them.
  Result<void> store() {
    if (batch_open())
      if (auto stored = batch_->commit(); !stored) return failed(stored);
    for (const auto& [uid, how] : pending_) job_.counted(uid, how);
    pending_.clear();
    return success();
  }

 private:
  static Result<void> failed(const Result<void>& r) {
    return Error("Failed to append message to target: " + r.error_text());
  }

  const FolderCopy& job_;
  std::optional<AppendBatch> batch_;
  std::vector<std::pair<std::uint32_t, Handled>> pending_;  // the open batch's messages, in order
};

}  // namespace

Result<CopyEnd> copy_folder(const FolderCopy& job) {
  // One message waits in the slot while the next is being fetched and the
  // previous one appended: at most three in memory.
  MessageSlot slot(flow::kHandOffDepth);
  ProducerThread<HandOff> source_side(slot, [&] { job.control->wake(); }, [&] { run_source_side(job, slot); });

  TargetSide target(job);
  for (;;) {
    std::optional<HandOff> next = slot.take_within(target.batch_open() ? std::optional(flow::kAppendLinger) : std::nullopt);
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
