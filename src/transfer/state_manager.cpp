/*
 * Turns the migration history into JSON text and back, and keeps one job's copy of it in step with
 * the file on disk. Reading streams the file through an event-driven parser that fills a
 * MigrationState; writing builds the text in pieces that go straight to the atomic file
 * replacement. Lookups and updates share a copy guarded by its own mutex and filled on first use.
 * An update compares the file's stamp with the copy's, reloads if they differ, applies the change
 * and writes everything back under the file's lock.
 */
#include "transfer/state_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>

#include "common/json_text.h"
#include "transfer/state_file.h"

namespace vo {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Missing and Unreadable both come with an empty state, but only Unreadable makes an update move
// the file aside before writing.
enum class FileRead { Missing, Unreadable, Read };

struct Loaded {
  FileRead outcome = FileRead::Missing;
  MigrationState state;
};

// Which version of the file a copy came from. Every write replaces the
// file by a rename, so a rewrite by anyone gives another inode.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp stamp_of(const fs::path& file) {
  struct stat st {};
  FileStamp s;
  // A file that cannot be examined gives the default stamp, so two looks at a missing file compare
  // equal and cause no reload.
  if (::stat(file.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  return s;
}

void ensure_dir(const fs::path& dir) {
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
}

}  // namespace

std::optional<MigrationState> parse_history(std::istream& in);

namespace {

Loaded load_file(const fs::path& file) {
  Loaded out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as
    // Unreadable rather than Missing.
    out.outcome = fs::exists(fs::symlink_status(file, ec)) ? FileRead::Unreadable : FileRead::Missing;
    return out;
  }
  // Read as it is parsed, so the text never exists whole in memory.
  auto parsed = parse_history(in);
  // A read error can look like a plain end of input to the parser, so the stream is asked as well.
  if (!parsed || in.bad()) {
    out.outcome = FileRead::Unreadable;
    return out;
  }
  out.outcome = FileRead::Read;
  out.state = std::move(*parsed);
  return out;
}

Result<void> write_file(const fs::path& file, const MigrationState& state) {
  return replace_file_atomically(file, [&](const ByteSink& sink) { write_history(state, sink); });
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects text that all_digits has accepted. There is no overflow check; the callers pass at most
// four digits.
int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string format_rfc3339(SyncInstant t) {
  // Rounds down rather than towards zero, so instants before 1970 still get a time of day that is
  // not negative: one nanosecond before the epoch becomes 1969-12-31T23:59:59.999999999Z.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> tod{t - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
                static_cast<long>(tod.seconds().count()));
  std::string out = buf;
  long long ns = tod.subseconds().count();
  if (ns != 0) {
    char frac[32];
    // Picks the shortest of the three widths that loses nothing: 123000000 ns gives .123,
    // 123456000 ns gives .123456, and 123456789 ns needs all nine digits.
    if (ns % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", ns / 1000000);
    else if (ns % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", ns / 1000);
    else
      std::snprintf(frac, sizeof frac, ".%09lld", ns);
    out += frac;
  }
  return out + "Z";
}

// Checks the fixed positions first, then walks the optional fraction and the zone with pos. Text
// left over after the zone is refused, as is a time without a zone.
std::optional<SyncInstant> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (s.size() < 20) return std::nullopt;
  auto field = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    auto part = s.substr(pos, len);
    if (!all_digits(part)) return std::nullopt;
    return number(part);
  };
  if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), sec = field(17, 2);
  if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
  year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute, so
  // 23:59:60 becomes 00:00:00 of the following day.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;

  std::size_t pos = 19;
  long long frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
    // Brings the fraction to exactly nine digits, which makes it a count of nanoseconds: "5"
    // becomes 500000000, and digits after the ninth are cut off, not rounded.
    std::string digits(s.substr(start, std::min<std::size_t>(pos - start, 9)));
    digits.resize(9, '0');
    frac_ns = std::stoll(digits);
  }
  if (pos >= s.size()) return std::nullopt;
  long offset_s = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    if (s.size() - pos != 6 || s[pos + 3] != ':') return std::nullopt;
    auto oh = field(pos + 1, 2), om = field(pos + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // Seconds the local time is ahead of UTC, subtracted below: 14:00:00+02:00 has an offset of
    // 7200 and becomes 12:00:00Z.
    offset_s = (*oh * 3600L + *om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // Keep within what nanoseconds since 1970 in 64 bits can hold.
  long long secs = sys_days{ymd}.time_since_epoch().count() * 86400LL + *h * 3600LL + *mi * 60LL + *sec - offset_s;
  // One second less than the whole seconds that fit, so that adding a fraction of up to 999999999
  // ns cannot overflow the 64-bit count.
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 1000000000LL - 1;
  if (secs > kLimit || secs < -kLimit) return std::nullopt;
  return SyncInstant{nanoseconds{secs * 1000000000LL + frac_ns}};
}

// Written and read without a JSON tree of the whole file, and without the
// whole text in memory: a history of years of jobs runs to hundreds of
// megabytes, and a tree of it takes several times that.
void write_history(const MigrationState& state, const std::function<bool(std::string_view)>& sink) {
  constexpr std::size_t kPiece = 1 << 20;
  const auto quoted = [](const std::string& s) { return json_text(ojson(s)); };
  std::string out;
  // Hands what is gathered to the sink once it is a piece; false once the
  // sink failed.
  const auto pass_on = [&](bool last) {
    // Asked after each folder record, so a piece can grow somewhat past kPiece but a record is not
    // split between two pieces. The last call passes on whatever remains, however short.
    if (!last && out.size() < kPiece) return true;
    bool ok = sink(out);
    out.clear();
    return ok;
  };
  if (state.history.empty()) {
    out = "{\n  \"history\": {}\n}";
    pass_on(true);
    return;
  }
  out = "{\n  \"history\": {";
  bool first_key = true;
  for (const auto& [key, folders] : state.history) {
    out += first_key ? "\n    " : ",\n    ";
    first_key = false;
    out += quoted(key) + ": {";
    if (folders.empty()) {
      out += "}";
      continue;
    }
    bool first_folder = true;
    for (const auto& [name, r] : folders) {
      out += first_folder ? "\n      " : ",\n      ";
      first_folder = false;
      out += quoted(name) + ": {\n        \"last_sync_date\": \"" + format_rfc3339(r.last_sync_date) +
             "\",\n        \"last_uid\": " + (r.last_uid ? std::to_string(*r.last_uid) : "null");
      // Half a pair is not written, and done_above goes out only inside this block because its
      // UIDs mean nothing without the resume point. The reader applies the same rule when a record
      // ends.
      if (r.uid_validity && r.highest_uid) {
        out += ",\n        \"uid_validity\": " + std::to_string(*r.uid_validity) + ",\n        \"highest_uid\": " +
               std::to_string(*r.highest_uid);
        if (!r.done_above.empty()) {
          out += ",\n        \"done_above\": [";
          for (std::size_t i = 0; i < r.done_above.size(); ++i)
            out += (i == 0 ? "" : ", ") + std::to_string(r.done_above[i]);
          out += "]";
        }
      }
      out += "\n      }";
      if (!pass_on(false)) return;
    }
    out += "\n    }";
  }
  out += "\n  }\n}";
  pass_on(true);
}

std::string history_text(const MigrationState& state) {
  std::string text;
  write_history(state, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

namespace {

// Reads the file's text event by event into a MigrationState. Anything
// other than the form the file must have makes the whole text unreadable,
// as before; members it does not know are skipped.
class HistoryReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return scalar(Scalar::Null); }
  bool boolean(bool) override { return scalar(Scalar::Other); }
  // Non-negative values take the unsigned path, so the range checks in scalar see one kind of
  // number. A negative value becomes Other and is handled as a wrong type.
  bool number_integer(number_integer_t v) override {
    return v >= 0 ? number_unsigned(static_cast<number_unsigned_t>(v)) : scalar(Scalar::Other);
  }
  bool number_unsigned(number_unsigned_t v) override {
    number_ = v;
    return scalar(Scalar::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Other); }
  bool string(string_t& v) override {
    text_ = std::move(v);
    return scalar(Scalar::String);
  }
  bool binary(binary_t&) override { return scalar(Scalar::Other); }

  bool start_object(std::size_t) override {
    if (auto skipped = skip_container(false)) return *skipped;
    // depth_ counts the open objects that are being read: 1 inside the document, 2 inside
    // "history", 3 inside a folder map and 4 inside a record. The value before the increment tells
    // which of them starts here.
    switch (depth_++) {
      case 0: return true;                  // the document
      case 1: return history_seen_ = true;  // "history"
      // Creates the entry at once, so a key with an empty folder map survives a read and a write.
      // The pointer stays good because a std::map does not move its elements when others are
      // added.
      case 2: folders_ = &state_.history[key_]; return true;
      case 3: record_ = FolderSyncState{}; has_date_ = false; return true;
      default: return false;
    }
  }
  bool end_object() override {
    // Inside a skipped part only the nesting is counted; depth_ stays where it was when the
    // skipping began.
    if (skip_ > 0) return --skip_, true;
    if (--depth_ == 3) {
      // A record without a date makes the whole text unreadable, not just that record.
      if (!has_date_) return false;
      if (!record_.uid_validity || !record_.highest_uid) {
        record_.uid_validity = record_.highest_uid = std::nullopt;
        record_.done_above.clear();
      }
      auto& above = record_.done_above;
      std::sort(above.begin(), above.end());
      above.erase(std::unique(above.begin(), above.end()), above.end());
      // Restores the order the header promises. With highest_uid 4711, the list [4720, 4700, 4713,
      // 4713] is sorted, loses its duplicate and then everything up to 4711, leaving [4713, 4720].
      above.erase(above.begin(), std::upper_bound(above.begin(), above.end(), record_.highest_uid.value_or(0)));
      (*folders_)[folder_] = record_;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (auto skipped = skip_container(true)) return *skipped;
    if (depth_ != 4) return false;
    // "done_above", the one list a record holds.
    record_.done_above.clear();
    in_list_ = list_ok_ = true;
    return true;
  }
  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    in_list_ = false;
    // One wrong element anywhere costs the whole list, but the record and its resume point stay.
    if (!list_ok_) record_.done_above.clear();
    return true;
  }
  bool key(string_t& k) override {
    // Names inside a skipped part must not overwrite member_, key_ or folder_, which belong to the
    // levels being read.
    if (skip_ > 0) return true;
    switch (depth_) {
      case 1: member_ = k; break;
      case 2: key_ = k; break;
      case 3: folder_ = k; break;
      case 4: member_ = k; break;
    }
    return true;
  }
  // Returning false ends the parse with a plain failure, which read_history turns into nullopt.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<MigrationState> take() {
    // A document without a "history" object is unreadable, unlike one whose "history" is empty.
    if (!history_seen_) return std::nullopt;
    return std::move(state_);
  }

 private:
  enum class Scalar { Null, Unsigned, String, Other };

  // For an object or array that starts here: true when it is left out
  // (inside one left out already, a member of the document other than
  // "history", a member of a record that is not one of the two the record
  // must have right, anything inside the "done_above" list), false when it
  // makes the text unreadable, nullopt when it is read.
  std::optional<bool> skip_container(bool array) {
    // Starts or deepens a skipped part; the matching end events count skip_ back down to 0.
    const auto skip = [&] {
      ++skip_;
      return true;
    };
    if (skip_ > 0) return skip();
    if (in_list_) {
      list_ok_ = false;
      return skip();
    }
    if (depth_ == 1 && member_ != "history") return skip();
    if (depth_ != 4) return std::nullopt;
    // These two are strict: a container in their place fails the parse. For the resume point's
    // members it only clears the value, so the folder keeps its date.
    if (member_ == "last_sync_date" || member_ == "last_uid") return false;
    if (member_ == "uid_validity") record_.uid_validity.reset();
    if (member_ == "highest_uid") record_.highest_uid.reset();
    if (member_ == "done_above") {
      if (array) return std::nullopt;
      record_.done_above.clear();
    }
    return skip();
  }

  // Takes every plain value, with its content already in number_ or text_. The place is decided in
  // order: skipped part, UID list, document member, record member. Returning false stops the
  // parser and makes the text unreadable.
  bool scalar(Scalar kind) {
    if (skip_ > 0) return true;
    if (in_list_) {
      // A list with anything but UIDs in it is dropped whole, like a
      // damaged resume point.
      if (kind == Scalar::Unsigned && number_ <= std::numeric_limits<std::uint32_t>::max())
        record_.done_above.push_back(static_cast<std::uint32_t>(number_));
      else
        list_ok_ = false;
      return true;
    }
    if (depth_ == 1) return member_ != "history";  // "history" must be an object
    if (depth_ != 4) return false;                 // a folder map or a record that is no object
    if (member_ == "last_sync_date") {
      if (kind != Scalar::String) return false;
      auto instant = parse_rfc3339(text_);
      if (!instant) return false;
      record_.last_sync_date = *instant;
      has_date_ = true;
    } else if (member_ == "last_uid") {
      if (kind == Scalar::Null) {
        record_.last_uid.reset();
      } else {
        // Stricter than the UID pair below: 4294967296 or a string here refuses the whole text,
        // while the same value in highest_uid merely drops the resume point.
        if (kind != Scalar::Unsigned || number_ > std::numeric_limits<std::uint32_t>::max()) return false;
        record_.last_uid = static_cast<std::uint32_t>(number_);
      }
    } else if (member_ == "uid_validity" || member_ == "highest_uid") {
      // Read leniently: without them the folder only loses its UID resume
      // point, not its date.
      std::optional<std::uint32_t> v;
      if (kind == Scalar::Unsigned && number_ <= std::numeric_limits<std::uint32_t>::max())
        v = static_cast<std::uint32_t>(number_);
      (member_ == "uid_validity" ? record_.uid_validity : record_.highest_uid) = v;
    } else if (member_ == "done_above") {
      record_.done_above.clear();  // no list
    }
    return true;
  }

  MigrationState state_;
  int depth_ = 0;
  // How many containers are open within a part being left out; 0 while reading.
  int skip_ = 0;
  bool history_seen_ = false;
  std::string member_, key_, folder_, text_;
  std::uint64_t number_ = 0;
  std::map<std::string, FolderSyncState>* folders_ = nullptr;
  FolderSyncState record_;
  bool has_date_ = false;
  bool in_list_ = false;  // inside "done_above"
  bool list_ok_ = true;
};

}  // namespace

template <typename Input>
std::optional<MigrationState> read_history(Input&& input) {
  HistoryReader reader;
  try {
    if (!nlohmann::json::sax_parse(std::forward<Input>(input), &reader)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return reader.take();
}

std::optional<MigrationState> parse_history(std::string_view text) { return read_history(text); }
std::optional<MigrationState> parse_history(std::istream& in) { return read_history(in); }

// The job's copy of the history and the version of the file it matches.
struct StateManager::Copy {
  // Taken before the file's lock in both read_once and update. Keep that order, or two threads
  // could each wait for the lock the other holds.
  std::mutex mutex;
  bool read = false;
  FileRead outcome = FileRead::Missing;
  FileStamp stamp;
  MigrationState state;
};

StateManager::StateManager(fs::path base_dir) : base_dir_(std::move(base_dir)), copy_(std::make_unique<Copy>()) {}

StateManager::~StateManager() = default;

fs::path StateManager::file_path() const { return base_dir_ / kHistoryFileName; }

std::string StateManager::sync_key(const std::string& source_user, const std::string& target_user,
                                   const std::string& target_path) {
  return source_user + ":" + target_user + ":" + target_path;
}

MigrationState StateManager::load() const {
  ensure_dir(base_dir_);
  // Takes no lock: writers replace the file by a rename, so an open file shows either the old text
  // or the new one in full.
  return load_file(file_path()).state;
}

Result<void> StateManager::save(const MigrationState& state) const {
  ensure_dir(base_dir_);
  auto lock = lock_state_file(file_path());
  // The job's copy is left alone. Lookups go on answering from it until the next update notices
  // the new stamp and reloads.
  return write_file(file_path(), state);
}

// Called with the copy's mutex held.
void StateManager::read_once() const {
  if (copy_->read) return;
  ensure_dir(base_dir_);
  const fs::path file = file_path();
  auto lock = lock_state_file(file);
  // Stamped before reading. If something that ignores the lock replaces the file in between, the
  // stamp is older than the content and the next update reloads; the other order would hide the
  // change.
  copy_->stamp = stamp_of(file);
  Loaded loaded = load_file(file);
  copy_->outcome = loaded.outcome;
  copy_->state = std::move(loaded.state);
  copy_->read = true;
}

std::optional<FolderSyncState> StateManager::folder_state(const std::string& key, const std::string& folder) const {
  std::lock_guard guard(copy_->mutex);
  read_once();
  auto entry = copy_->state.history.find(key);
  if (entry == copy_->state.history.end()) return std::nullopt;
  auto record = entry->second.find(folder);
  if (record == entry->second.end()) return std::nullopt;
  // Returned by value, so the caller's record does not depend on the copy once the mutex is
  // released.
  return record->second;
}

std::optional<SyncInstant> StateManager::get_last_sync_date(const std::string& source_user,
                                                            const std::string& target_user,
                                                            const std::string& target_path,
                                                            const std::string& folder) const {
  auto record = folder_state(sync_key(source_user, target_user, target_path), folder);
  if (!record) return std::nullopt;
  return record->last_sync_date;
}

Result<void> StateManager::update(const Change& change) const {
  std::lock_guard guard(copy_->mutex);
  read_once();
  const fs::path file = file_path();
  auto lock = lock_state_file(file);
  // Another job rewrote the file since this copy was taken: start again
  // from what it holds now.
  if (FileStamp now = stamp_of(file); !(now == copy_->stamp)) {
    Loaded loaded = load_file(file);
    copy_->outcome = loaded.outcome;
    copy_->state = std::move(loaded.state);
    copy_->stamp = now;
  }
  if (copy_->outcome == FileRead::Unreadable) {
    auto aside = set_aside_unreadable(file);
    if (!aside) return Error(aside.error_text());
    // The file is gone from its old name now. Should the write below fail, the next update must
    // not try to move it aside again. The state is empty here, so the change starts from an empty
    // history.
    copy_->outcome = FileRead::Missing;
  }
  change(copy_->state);
  auto written = write_file(file, copy_->state);
  // Taken again while the file's lock is still held, so the job's own rewrite is not mistaken for
  // another job's. After a failed write the change remains in the copy, and the next update writes
  // it too unless the file has changed meanwhile.
  copy_->stamp = stamp_of(file);
  if (written) copy_->outcome = FileRead::Read;
  return written;
}

Result<void> StateManager::update_sync_date(const std::string& source_user, const std::string& target_user,
                                            const std::string& target_path, const std::string& folder) const {
  const std::string key = sync_key(source_user, target_user, target_path);
  return update([&](MigrationState& state) {
    // Replaces the record whole, so an earlier resume point and its done_above list go as well.
    // Missing map levels are created on the way.
    state.history[key][folder] = FolderSyncState{time_point_cast<nanoseconds>(system_clock::now()), std::nullopt,
                                                 std::nullopt, std::nullopt};
  });
}

}  // namespace vo
