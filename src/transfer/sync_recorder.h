// The delta-run history as one running job writes it: where each folder's
// search starts, how far the job safely got in each folder, and which
// folders it finished.
//
// A folder's messages are handled in ascending UID order. A message counts
// as safely done once its destination has confirmed it (the target's
// APPEND answer, or the converter's word that its file is in place), or
// when there was nothing to deliver (a rule left it out). The highest UID
// below which everything is safely done is the folder's resume point. A
// message the server listed and then did not send is never done: the point
// stays below it, and what is done after it goes in beside the point, so
// the next delta run asks for that message again and for nothing else it
// had. Once every listed message of a folder is done, the point stands
// for everything its search looked at: every UID the folder held when it
// was opened. The resume point goes into the history as the job runs,
// whenever the destination has confirmed more (once the last write's cost
// allows it), and once more when the job ends however it
// ends, so a delta run after an interrupted job starts where that job
// stopped instead of copying again what it already delivered. Messages
// the destination confirmed beyond one it refused (several were under way
// at once) go in beside the point, so that run leaves them out too.
//
// A folder's sync date (the date rule's starting day, used when the UID
// resume point cannot be: a folder whose UIDVALIDITY changed) is the time
// its search ran, recorded only once every message of it was handled and
// confirmed: at the folder's end in a migration, at the end of a
// successful export.
//
// Threads: one job's thread calls everything; `Confirmed` may be fed by
// another thread (it is only read), and is also read on the recorder's own
// thread, which writes a settle the pacing held back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/mime/mail_records.h"
#include "transfer/state_manager.h"

namespace vo {

class SyncRecorder {
 public:
  // How many items the destination has confirmed, counted from the job's
  // first delivery; confirmations come in delivery order.
  using Confirmed = std::function<std::uint64_t()>;

  enum class SyncDates { AtFolderEnd, AtSuccessfulEnd };

  // `history` null: nothing is read or recorded. `confirmed` unset: an
  // item is confirmed when it is reported delivered (a migration reports a
  // message only once the target has stored it).
  SyncRecorder(const StateManager* history, const FilterSettings& options, SyncDates dates,
               Confirmed confirmed = {});
  ~SyncRecorder();
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // Where a delta run starts in a folder whose UIDVALIDITY is now
  // `uid_validity`: above the recorded UID when the UIDVALIDITY is the
  // recorded one; else from the recorded sync date; else (no record, or a
  // folder that was never finished) the whole folder. With a UID start,
  // `skip` lists the higher UIDs an earlier job already handled (ascending).
  struct Start {
    std::optional<std::uint32_t> above_uid;
    std::optional<SyncInstant> since;
    std::vector<std::uint32_t> skip{};
  };
  Start delta_start(const std::string& folder, std::optional<std::uint32_t> uid_validity) const;
  // The UIDVALIDITY the history holds for the folder, if any: the one a
  // search sent before the folder's own answer can assume.
  std::optional<std::uint32_t> recorded_uid_validity(const std::string& folder) const;

  // The folder was searched at `at` and holds `uid_validity` (nullopt when
  // the server gave none: then no resume point is kept for it). `skipped`:
  // the start's `skip`, left out of the list; `uid_next`: the folder's
  // UIDNEXT when it was opened for the search. Once every listed message
  // is done the resume point moves past both. Searched again under
  // another UIDVALIDITY (the folder was made anew), what the job knew of
  // it is dropped.
  void searched(const std::string& folder, std::optional<std::uint32_t> uid_validity, SyncInstant at,
                std::vector<std::uint32_t> skipped = {}, std::optional<std::uint32_t> uid_next = std::nullopt);
  // One message of the folder went out as an item and waits for its
  // confirmation.
  void delivered(const std::string& folder, std::uint32_t uid);
  // One message needed no delivery: a rule left it out.
  void passed_over(const std::string& folder, std::uint32_t uid);
  // The server listed a message and then never sent it.
  void missing(const std::string& folder, std::uint32_t uid);
  // The destination confirmed a message while one before it (in UID order)
  // was not delivered: it cannot count towards the resume point, so it is
  // recorded by itself until the point passes it.
  void done_beyond(const std::string& folder, std::uint32_t uid);
  // An item that belongs to no mail folder (a virtual item) went out.
  void delivered_other();
  // Every message listed for the folder was handled.
  void folder_done(const std::string& folder);
  // The destination has just confirmed what went out so far: it is
  // written as soon as the pacing allows, on a thread of the recorder's
  // own (so the job does not wait for it, and it is written also when
  // nothing more comes).
  void settle();

  // Ends the job and writes what is left. `succeeded`: the job succeeded
  // and its destination confirmed every item.
  void finish(bool succeeded);

  // Write pacing: a batch goes out once `batch` messages were handled,
  // `period` has passed since the last write, a folder's date is due or
  // settle() asks, but never sooner than `cost_factor` times the last
  // write's own duration after it, so history writes take a few per cent
  // of the job at most, however large the history; the end of the job
  // writes whatever is left.
  void set_pacing(std::size_t batch, std::chrono::milliseconds period, unsigned cost_factor = 30);

 private:
  struct Pending {
    std::uint32_t uid = 0;
    std::uint64_t item = 0;  // 0: nothing to confirm
    bool came = true;        // false: listed, never sent
  };
  struct Folder {
    std::optional<std::uint32_t> uid_validity;
    std::optional<std::uint32_t> uid_next;
    SyncInstant searched_at{};
    std::deque<Pending> pending;
    bool gap = false;                      // a listed message never came: the point stays below it
    std::optional<std::uint32_t> reached;  // resume point of this job
    std::optional<std::uint32_t> written;  // resume point last written
    std::set<std::uint32_t> beyond;        // done beyond a message that was not
    std::vector<std::uint32_t> skipped;    // handled by an earlier job, not listed
    bool beyond_unwritten = false;
    bool done = false;
    bool date_due = false;
    bool date_written = false;
  };

  void handled(const std::string& folder, Pending message);
  void advance(std::uint64_t confirmed);
  enum class Due { WhenPaced, Now, Forced };
  // False when the pacing (or a write under way) held a write due Now back.
  bool flush(Due due);
  void settle_later();

  const StateManager* history_;
  std::string key_;
  bool delta_ = false;
  SyncDates dates_;
  Confirmed confirmed_;
  std::mutex writing_;  // one write at a time; taken before mutex_
  std::mutex mutex_;
  std::condition_variable wake_;
  bool settle_waiting_ = false;  // a settle the pacing held back
  bool closing_ = false;
  std::thread settler_;  // started by the first settle held back
  std::map<std::string, Folder> folders_;
  std::uint64_t items_ = 0;
  std::size_t unwritten_ = 0;
  bool dates_waiting_ = false;  // a finished folder's date is due
  std::size_t batch_ = 100;
  std::chrono::milliseconds period_{std::chrono::seconds(2)};
  unsigned cost_factor_ = 30;
  std::chrono::steady_clock::time_point last_write_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration last_cost_{};
};

}  // namespace vo
