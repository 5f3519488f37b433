// Rules that the export and the migration apply alike, message by message:
// the pause and stop check, the duplicate key, the attachment rule, the
// counters, and the shape of the per-item delivery.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_fetch.h"
#include "imap_service/imap/imap_session.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

// The folder an item comes from: its name as the job selected it, and for
// an IMAP mailbox the server's hierarchy delimiter (absent for other
// sources, and for servers without a hierarchy), so that whoever files the
// item can rebuild the folder tree. Made from a bare name where no
// delimiter is known; read as the name where only the name matters.
struct ItemFolder {
  ItemFolder(std::string folder_name, std::optional<char> folder_delimiter = std::nullopt)
      : name(std::move(folder_name)), delimiter(folder_delimiter) {}
  ItemFolder(const char* folder_name) : name(folder_name) {}
  operator const std::string&() const { return name; }

  std::string name;
  std::optional<char> delimiter;
};

// Delivers one item (`current` already counts it). An error ends the job
// with that text: an item that did not reach its destination is never
// reported as done. Without an item it only reports the counters, for a
// message that a rule left out.
using ItemSink = std::function<Result<void>(std::uint32_t current, std::uint32_t total, const ItemFolder& folder,
                                            std::optional<std::string> item)>;

enum class ControlCheck { Go, Stop };

// Looks at the job control before a message: Running goes on; Paused waits
// until a resume or a stop wakes it (MigrationManager::wait_while_paused);
// Stopped answers Stop, which ends the job as a success.
ControlCheck check_pause_stop(const MigrationManager& control);

// The same look for a producer thread that feeds another side: while
// paused it also gives up (answering Stop) once `wanted` turns false, so a
// producer whose consumer has ended, with an error say, is never kept
// waiting for a resume. The consumer's end wakes it (ProducerThread,
// hand_off.h); `recheck` is only the longest time between two looks.
ControlCheck check_pause_stop(const MigrationManager& control, const std::function<bool()>& wanted,
                              std::chrono::milliseconds recheck = std::chrono::milliseconds(100));

// The limits of a job's IMAP connections: a stop closes a connection that
// is still being opened or signed in, instead of waiting for a silent
// server. `control` must outlive the opening.
ConnectLimits job_connect_limits(const MigrationManager& control);

// The counters of a job. `total` is what the counting pass found. A
// message that the duplicate or the attachment rule leaves out counts as
// handled, so `processed` reaches `total` once every counted message has
// been looked at, and never passes it.
struct JobCounters {
  std::uint32_t total = 0;
  std::uint32_t processed = 0;

  std::uint32_t delivered() { return ++processed; }  // the `current` of the item's callback
  void skipped() { ++processed; }
};

// A message whose body came with no bytes has nothing to deliver (a target
// refuses to store it): it is left out like a message a rule left out,
// with this warning (folder, UID).
inline constexpr const char* kEmptyMessageLog = "Skipped an empty message in {} (UID {}): it has no bytes to copy";
inline bool has_no_bytes(const FetchedMessage& m) { return m.data && m.data->empty(); }

// The duplicate key of a message from its header block: the decoded value
// of its first Message-ID header (angle brackets kept), or
// "{folder}_{uid}" when it has none or that header is blank. nullopt when the block cannot be
// parsed: the rule then does not apply to the message.
std::optional<std::string> duplicate_key(std::string_view header_block, const std::string& folder,
                                         std::uint32_t uid);

// The attachment rule, on a body structure as FetchedMessage::structure
// renders it: the text holds "mixed" or "attachment". So every
// multipart/mixed message counts, and so does one with a parameter such as
// a file name holding either word.
bool structure_has_attachments(std::string_view structure);

// The duplicate and attachment rules of one job over a message's view,
// with the duplicate keys seen so far in the job (over all its folders).
class MessageRules {
 public:
  explicit MessageRules(const FilterSettings& options) : options_(options) {}

  // Whether either rule is on.
  bool any() const { return options_.remove_duplicates || options_.exclude_attachments; }
  // What the rules look at: the Message-ID header fields and the body
  // structure, each only when its rule is on.
  FetchItems view() const {
    return FetchItems{.message_id = options_.remove_duplicates, .structure = options_.exclude_attachments};
  }
  // False when a rule leaves the message out; a kept duplicate key is
  // remembered.
  bool keeps(const std::string& folder, std::uint32_t uid, const FetchedMessage& view);
  // The two halves of `keeps`, for a caller that keeps the seen keys itself:
  // the key the duplicate rule judges the message by (nullopt when that rule
  // is off or does not apply to it), and whether the attachment rule leaves
  // it out.
  std::optional<std::string> duplicate_key_of(const std::string& folder, std::uint32_t uid,
                                              const FetchedMessage& view) const;
  bool attachment_leaves_out(const FetchedMessage& view) const;
  // A key kept already (by a decision made elsewhere, KeepPlan).
  void remember(std::string key) { seen_.insert(std::move(key)); }
  // `keeps` for the messages of `folder`, for a grouped read's plan; unset
  // when no rule is on. The rules must outlive it; it touches the seen keys,
  // so only one thread may call it.
  std::function<bool(std::uint32_t uid, const FetchedMessage& view)> keeper(std::string folder);

 private:
  const FilterSettings& options_;
  std::unordered_set<std::string> seen_;
};

}  // namespace vo
