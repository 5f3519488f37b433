// The export driver: runs one export from beginning to end. It starts the
// converter ("orrivel.exe"), sends it the options, waits for its ready
// line (the converter checks the options first), relays its complaints to
// the page, lets the source side feed it one message after another, and
// ends the conversation with the done line. The application writes no
// export file itself.
//
// Converter protocol (JSON, one object per line, "\n" after each):
//   to the converter    {"action":"init","combineIntoSingleFile":..,"folderName":"Migration_Export",
//                         "format":..,"namingConvention":..,"outputPath":..,"splitPstMbox":..,
//                         "splitSizeBytes":..}
//                       {"action":"convert","emlBase64":"..","folder":".."}   one per item
//                       ({"action":"convert","delimiter":"/",...} for a mailbox of a server with a hierarchy)
//                       {"action": "done"}                                     at a successful end
//   from the converter  {"status":"ready"} once (or, refusing the options, one error line),
//                       then {"status":"error"|"warning","message":".."}
//                       and {"status":"saved","count":n}: the first n items are in files
//                       under their final names
//
// An export succeeds only when every line reached the converter and the
// converter, after the done line and the end of its input, exited with 0;
// that confirms every item, also for a converter that never says "saved".
// The delta-run history hears of an item only once it is confirmed, and of
// a folder's sync date only when the export succeeded (sync_recorder.h).
// Writes to the converter never block a job for good: a stop request ends
// a write that the converter does not take.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/child_process.h"
#include "transfer/job_rules.h"
#include "transfer/state_manager.h"
#include "transfer/sync_recorder.h"

namespace vo {

inline constexpr const char* kConverterFileName = "orrivel.exe";
inline constexpr const char* kExportFolderName = "Migration_Export";
inline constexpr std::string_view kDoneLine = "{\"action\": \"done\"}\n";

// Where the converter is: "orrivel.exe" in `executable_dir` when anything
// exists there, else in `resource_dir` (not checked: a missing file fails
// at the start). `resource_dir` absent: "Failed to resolve binary: {}".
Result<std::filesystem::path> locate_converter(const std::optional<std::filesystem::path>& executable_dir,
                                               const std::optional<std::filesystem::path>& resource_dir);

// The protocol's lines, each with its "\n". A convert line carries the
// folder's hierarchy delimiter as "delimiter" (between "action" and
// "emlBase64") when the folder is an IMAP mailbox of a server that has one.
std::string init_line(const std::string& format, const std::string& output_path, const FilterSettings& options);
std::string convert_line(std::string_view item, const std::string& folder,
                         std::optional<char> delimiter = std::nullopt);

// The source side of an export (export_emails in production).
using ExportEngine = std::function<Result<void>(const ImapClient& account, const std::vector<std::string>& folders,
                                                const FilterSettings& options, MigrationManager& control,
                                                SyncRecorder* history, const ItemSink& deliver)>;

// Runs a task on its own (the relay); the default starts a detached thread.
using TaskSpawner = std::function<void(std::function<void()>)>;

// What the application lends one export. `events` must outlive the relay
// task, which may run on after the driver has answered.
struct ExportEnvironment {
  EventSink* events = nullptr;
  std::optional<std::filesystem::path> executable_dir;
  std::optional<std::filesystem::path> resource_dir;
  std::filesystem::path state_dir;  // where migration_history.json lives
  TaskSpawner spawn_task;
  ExportEngine engine;  // unset: export_emails (IMAP, or Graph for Graph accounts)
  // How long a converter may take to say it is ready.
  std::chrono::milliseconds ready_limit{std::chrono::seconds(60)};
  // Once the job is stopped, how long a converter may go without reading
  // (or, after the done line, without ending) before the export gives up
  // on it.
  std::chrono::milliseconds stop_grace{std::chrono::seconds(30)};
  // After the source side failed, how long the converter may take to put
  // the files it has into place before the export answers the failure.
  std::chrono::milliseconds failure_grace{std::chrono::seconds(10)};
};

struct ExportRequest {
  ImapClient account;
  std::vector<std::string> folders;
  std::string format;
  std::string output_path;
  FilterSettings options;
};

// Runs one export and answers success or the error's text. The init line
// is written right after the start, before the ready line is awaited: the
// converter checks the settings first, so a refusal ("Sidecar failed to
// start: {its text}") comes before the account is signed in. When the
// converter ends the export (a line cannot be written, or it exits with a
// status other than 0) after it has sent an error line, the answer is the
// text of its first one. Blocks the calling task until the converter has
// ended (or a stop gives up on it). The job's start and end (the control,
// the running flag, the tokens) are the launcher's (job_launcher.h).
Result<void> internal_run_export(ExportEnvironment& env, ExportRequest request,
                                 std::shared_ptr<MigrationManager> control,
                                 std::shared_ptr<ProgressManager> progress);

// ---- Pieces of the driver, exposed for the tests and the scheduled run ----

// The converter's input, shared by the driver and the per-item callback.
class SidecarChannel {
 public:
  explicit SidecarChannel(std::unique_ptr<ChildInput> input) : input_(std::move(input)) {}
  // Writes one line; `give_up` as in ChildInput::write_all.
  Result<void> write_line(std::string_view line, const GiveUp& give_up);
  void close();

 private:
  std::mutex mutex_;
  std::unique_ptr<ChildInput> input_;
};

// Waits for the converter's ready line. Answers the reason of a failed
// start (without the "Sidecar failed to start: " prefix).
Result<void> await_sidecar_ready(ChildEvents& events, std::chrono::milliseconds limit);

// How the converter ended, as the relay saw it, and the first error it
// reported; the driver waits on it.
class SidecarEnd {
 public:
  // nullopt: the stream ended without a termination record (the text says why).
  void set(std::optional<ChildTermination> termination, std::string why);
  // The message of an error line; only the first one is kept.
  void complain(const std::string& message);
  std::optional<std::string> complaint();
  // Waits until set or until `give_up` answers true (asked every half
  // second with the time waited); nullopt when it gave up.
  std::optional<std::pair<std::optional<ChildTermination>, std::string>> wait(const GiveUp& give_up);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
  std::optional<ChildTermination> termination_;
  std::string why_;
  std::optional<std::string> complaint_;
};

// How many items the converter has said are saved; fed by the relay.
class SavedCount {
 public:
  void saw(std::uint64_t count);
  std::uint64_t get() const { return count_.load(); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

// Relays the converter's complaints as "export-error" events until its
// event stream ends, then reports the end to `end` (when given). "saved"
// lines go to `saved` (when given).
void relay_sidecar_output(std::shared_ptr<ChildEvents> events, EventSink* sink, std::shared_ptr<SidecarEnd> end,
                          std::shared_ptr<SavedCount> saved = {});

// Gives up on a converter that has made no progress for `grace` once the
// job is stopped. A converter busy with a large message is not cut off by
// a stop; one that stopped reading does not hold the job for ever.
GiveUp give_up_when_stopped(const MigrationManager& control, std::chrono::milliseconds grace);

// The per-item callback: one convert line, then the progress report; with
// no item, the progress report alone.
Result<void> send_item_to_sidecar(SidecarChannel& channel, ProgressManager& progress, EventSink* events,
                                  const MigrationManager& control, std::chrono::milliseconds grace,
                                  std::uint32_t current, std::uint32_t total, const ItemFolder& folder,
                                  std::optional<std::string> item);

}  // namespace vo
