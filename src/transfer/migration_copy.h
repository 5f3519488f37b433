// Copying the messages of one folder, with the source's reads overlapping
// the target's APPENDs.
//
// The source side runs on a helper thread of its own and reads each folder
// in groups (MailStore::read_groups: the rules' view of each message,
// learned with the count or a group's in one FETCH, then the kept bodies
// in FETCHes cut by size); it hands each message over through a slot that
// holds a few MB of messages (flow_limits.h), so it reads on while the
// target waits for an answer, into the next folder too; the calling thread
// appends, counts and reports. Both sides read the job control before
// every message, so a pause stops the traffic of both and a stop never
// lets another message reach the target.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <spdlog/logger.h>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/mail_store.h"
#include "transfer/flow_limits.h"

namespace vo {

// One source message as the migration copies it.
struct SourceMessage {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;  // as fetched, \Recent left out
  std::optional<InternalDate> internal_date;
  std::optional<std::string> raw;  // BODY[]; absent when the server sent none
};

// How one listed message was handled: stored on the target, left out by a
// filter, or never sent by the source (no message under that UID now).
enum class Handled { Appended, Skipped, Missing };

// How messages reach the target, from the cheapest the server allows:
// several per APPEND (MULTIAPPEND with LITERAL+), one per APPEND with a
// non-synchronizing literal (LITERAL+; with LITERAL- only for messages of
// up to 4096 bytes, larger ones synchronizing), or one with a
// synchronizing literal. In every mode the APPENDs go out without waiting
// for the answers of those before them, on the one connection, so the
// messages keep their order in the mailbox; a synchronizing literal waits
// only for the server's continuation request.
enum class AppendMode { Batched, LiteralPlus, LiteralMinus, Synchronizing };

// The migration's log ("imap_service", else the default logger).
std::shared_ptr<spdlog::logger> imap_service_log();

// Whether `raw` may go as a non-synchronizing literal in that mode.
bool non_synchronizing(AppendMode mode, std::string_view raw);

// What the source side reads of one folder.
struct SourceFolder {
  std::string folder;  // opened on the source first; progress, duplicate keys
  const std::vector<std::uint32_t>* uids = nullptr;
  std::optional<std::uint32_t> uid_validity;  // the numbering of `uids`
  // What `keep` looks at, fetched for a group of messages at once.
  FetchItems view;
  // Runs on the source side before the body is fetched, on the message's
  // view: false leaves it out. Unset copies every message.
  std::function<bool(std::uint32_t uid, const FetchedMessage& view)> keep;
  // What is known of `uids` already (GroupPlan::known), or null.
  const KnownViews* known = nullptr;
};

// The target side of one folder.
struct FolderCopy {
  MailStore* target = nullptr;
  std::string mailbox;
  // Whether the mailbox is to be made: with the first APPEND, in the same
  // flight, or once the folder ends when none went out.
  bool create = false;
  const MigrationManager* control = nullptr;
  AppendMode append_mode = AppendMode::Synchronizing;
  // When a MULTIAPPEND batch is full, how many APPENDs may wait for answers.
  flow::AppendLimits limits;
  // Called on the calling thread for every message of the UID list, in
  // that order: once it is stored on the target (for a batch: once the
  // batch is), or as soon as it is known to need no APPEND.
  std::function<void(std::uint32_t uid, Handled how)> counted;
  // Called on the calling thread each time an answer of the target has
  // confirmed messages, once they are counted. Unset: nothing is told.
  std::function<void()> settled;
  // Called for a message the target stored although one before it was
  // refused: the run ends with that refusal and the message is not
  // counted, but it is on the target. Unset: nothing is told.
  std::function<void(std::uint32_t uid)> stored_beyond;
  // Called once the folder has opened under its counted numbering (the
  // first word of the source side that is not Renumbered). Unset: nothing
  // is told.
  std::function<void()> opened;
  // Read before every message with the job control: true ends the copy as
  // a stop does (another folder's copy has failed). Unset: never.
  std::function<bool()> called_off;
};

// Renumbered: the folder opened under another UIDVALIDITY than `uid_validity`
// (it was made anew since it was counted); nothing of it was copied.
enum class CopyEnd { Done, Stopped, Renumbered };

// The source side of a migration: reads its folders one after the other on
// a helper thread of its own, handing each message over in UID-list order
// and each folder's end after its last message, then going straight on to
// the next folder. So the next folder is opened and its first bodies come
// while the target still stores the last messages of the one before, and
// a job of many folders pays fewer round trips at each folder's start. It
// ends at the first folder that fails, stops or was made anew. The
// destructor ends the reading and joins the helper, whatever the outcome.
class SourceReads {
 public:
  // `reach`: how far each folder's read looks ahead (GroupPlan::reach).
  SourceReads(MailStore& source, std::vector<SourceFolder> folders, const MigrationManager& control,
              std::size_t reach);
  ~SourceReads();
  SourceReads(const SourceReads&) = delete;
  SourceReads& operator=(const SourceReads&) = delete;

 private:
  struct Reading;  // the helper and what it hands over (migration_copy.cpp)
  friend Result<CopyEnd> copy_folder(const FolderCopy& job, SourceReads& reads);
  std::unique_ptr<Reading> reading_;
};

// Copies the messages of the next folder of `reads` in UID-list order.
// Whatever was sent is stored (every answer read) before the control is
// obeyed, before the source side's error is answered, when a batch is
// full, and when no further message has come for a moment, so progress
// never waits long on a slow source. Errors: the source's FETCH text, or
// "Failed to append message to target: {}"; after a refused APPEND (or
// batch) the answers for those sent behind it are still read, so that
// stored_beyond hears of each message the target took. After anything but
// Done, `reads` has ended: a folder made anew is read again with new reads.
Result<CopyEnd> copy_folder(const FolderCopy& job, SourceReads& reads);

}  // namespace vo
