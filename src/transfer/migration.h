// The IMAP-to-IMAP migration: copies selected folders of a source account
// into a target account.
//
// A run counts the matching messages of every folder first (the search
// criteria, delta date and empty-folder rule of the export), then creates
// the target mailboxes and copies one message after another: fetched from
// the source with BODY.PEEK[] (the source is never changed) and appended to
// the target with the source's flags (without \Recent) and internal date.
// Items of Google and Microsoft virtual folders (calendar, contacts, tasks,
// journals) named in the folder list become one fixed placeholder message
// each. Progress is reported after every copied item, in order; the job
// control is read before every item (paused waits, stopped ends the run as
// a success). Each folder's messages go in ascending UID order; the delta-run
// history hears of every message the target stored, in batches, and of each
// finished mail folder's sync date (sync_recorder.h).
//
// Two connections, source and target, are held for the run. While the
// target stores one message, the source already fetches the next: a hand-off
// of a few MB of messages lies between the two (flow_limits.h), so memory
// stays bounded whatever the folder size. The target's APPENDs go out
// without waiting for the answers of those before them. A target that
// offers MULTIAPPEND gets the messages of a folder in batches (written as
// they come, stored by the server in one go); each message's progress is
// reported once its batch is stored.
//
// A job of several folders, each into a mailbox of its own, copies up to a
// few of them side by side (MigrationEnvironment::lanes), each lane on a
// source and a target connection of its own (the first on the run's two),
// taking the next folder when it is done with one, so a target that stores
// one message at a time (the go-ahead of each synchronizing literal) is kept
// busy on several mailboxes at once. Each folder still goes in UID order on
// one connection. With the duplicate rule on, every message is decided
// before the copy, in the job's folder order, from the Message-IDs the count
// learned (keep_plan.h); where the count did not learn them all, the folders
// go one after the other. Progress counts every folder's messages as they
// are stored, each report naming the folder of its message.
//
// Threads: migrate_emails blocks the calling task until the run ends; it
// starts a helper thread per copied folder (the source side) and one per
// further lane, and joins them all before it returns. The progress callback
// runs on the calling thread or a lane's, one call at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/mail_store.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/state_manager.h"

namespace vo {

inline constexpr const char* kMigrationCompletedLog =
    "Migration completed. Processed {} out of {} total messages from {} folders.";

// Called after every copied item with the counters after it.
using MigrationProgress = std::function<void(std::uint32_t current, std::uint32_t total, const std::string& folder)>;

// The rows of a virtual folder of the source (fetch_virtual_previews).
using VirtualRowsReader =
    std::function<Result<std::vector<EmailPreview>>(const ImapClient& account, const std::string& folder)>;

struct MigrationRequest {
  std::vector<std::string> folders;  // empty: every selectable mailbox of the source
  std::string target_label;          // UTF-8 as the user typed it
  FilterSettings options;
};

struct MigrationEnvironment {
  const StateManager* history = nullptr;  // optional delta-run history
  MigrationProgress progress;             // optional
  VirtualRowsReader virtual_rows;         // unset: fetch_virtual_previews
  // What the target's APPEND may use when the server offers it: LITERAL+
  // (one write per message), MULTIAPPEND (several messages per command).
  // Tests turn them off to exercise the plainer forms.
  bool use_literal_plus = true;
  bool use_multiappend = true;
  // How many folders may be copied side by side, each on its own source
  // and target connection; 0: the setting (flow::job_lanes_setting).
  std::size_t lanes = 0;
  // Gives the store of either account (unset: its IMAP store).
  StoreOpener open_store;
};

// Runs one migration. Errors:
//   the connection and sign-in texts of either account, unchanged;
//   the server's text of a failed LIST, SELECT, UID SEARCH, FETCH or LOGOUT;
//   "Failed to append message to target: {}", "Failed to migrate virtual item: {}";
//   a refused target label (line breaks or NUL).
// A stop request ends the run as a success. Nothing matching means no
// connection to the target at all.
Result<void> migrate_emails(const ImapClient& source, const ImapClient& target, const MigrationRequest& request,
                            const MigrationManager& control, const MigrationEnvironment& env);

// The progress callback of the migration's callers: replaces the shared
// progress record (running) and emits "migration-progress" with it.
void report_migration_progress(ProgressManager& progress, EventSink* events, std::uint32_t current,
                               std::uint32_t total, const std::string& folder);

// The fixed message that stands for every item of a virtual folder;
// nullopt for an identifier that is not a virtual folder.
std::optional<std::string> virtual_placeholder(const std::string& folder);

}  // namespace vo
