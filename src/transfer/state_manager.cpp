#include "transfer/state_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/json_text.h"
#include "transfer/state_file.h"

namespace vo {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

enum class FileRead { Missing, Unreadable, Read };

struct Loaded {
  FileRead outcome = FileRead::Missing;
  MigrationState state;
};

void ensure_dir(const fs::path& dir) {
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
}

Loaded load_file(const fs::path& file) {
  Loaded out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    out.outcome = fs::exists(fs::symlink_status(file, ec)) ? FileRead::Unreadable : FileRead::Missing;
    return out;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    out.outcome = FileRead::Unreadable;
    return out;
  }
  auto parsed = parse_history(text.str());
  if (!parsed) {
    out.outcome = FileRead::Unreadable;
    return out;
  }
  out.outcome = FileRead::Read;
  out.state = std::move(*parsed);
  return out;
}

Result<void> write_file(const fs::path& file, const MigrationState& state) {
  return replace_file_atomically(file, history_text(state));
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string format_rfc3339(SyncInstant t) {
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
  if (!ymd.ok() || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;

  std::size_t pos = 19;
  long long frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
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
    offset_s = (*oh * 3600L + *om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // Keep within what nanoseconds since 1970 in 64 bits can hold.
  long long secs = sys_days{ymd}.time_since_epoch().count() * 86400LL + *h * 3600LL + *mi * 60LL + *sec - offset_s;
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 1000000000LL - 1;
  if (secs > kLimit || secs < -kLimit) return std::nullopt;
  return SyncInstant{nanoseconds{secs * 1000000000LL + frac_ns}};
}

std::string history_text(const MigrationState& state) {
  ojson history = ojson::object();
  for (const auto& [key, folders] : state.history) {
    ojson f = ojson::object();
    for (const auto& [name, record] : folders) {
      ojson r;
      r["last_sync_date"] = format_rfc3339(record.last_sync_date);
      r["last_uid"] = record.last_uid ? ojson(*record.last_uid) : ojson(nullptr);
      f[name] = std::move(r);
    }
    history[key] = std::move(f);
  }
  ojson doc;
  doc["history"] = std::move(history);
  return json_text_indented(doc);
}

std::optional<MigrationState> parse_history(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  auto h = doc.find("history");
  if (h == doc.end() || !h->is_object()) return std::nullopt;
  MigrationState state;
  for (const auto& [key, folders] : h->items()) {
    if (!folders.is_object()) return std::nullopt;
    auto& out = state.history[key];
    for (const auto& [name, record] : folders.items()) {
      if (!record.is_object()) return std::nullopt;
      auto date = record.find("last_sync_date");
      if (date == record.end() || !date->is_string()) return std::nullopt;
      auto instant = parse_rfc3339(date->get_ref<const std::string&>());
      if (!instant) return std::nullopt;
      FolderSyncState f;
      f.last_sync_date = *instant;
      auto uid = record.find("last_uid");
      if (uid != record.end() && !uid->is_null()) {
        if (!uid->is_number_unsigned() || uid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
          return std::nullopt;
        f.last_uid = static_cast<std::uint32_t>(uid->get<std::uint64_t>());
      }
      out[name] = f;
    }
  }
  return state;
}

StateManager::StateManager(fs::path base_dir) : base_dir_(std::move(base_dir)) {}

fs::path StateManager::file_path() const { return base_dir_ / kHistoryFileName; }

std::string StateManager::sync_key(const std::string& source_user, const std::string& target_user,
                                   const std::string& target_path) {
  return source_user + ":" + target_user + ":" + target_path;
}

MigrationState StateManager::load() const {
  ensure_dir(base_dir_);
  return load_file(file_path()).state;
}

Result<void> StateManager::save(const MigrationState& state) const {
  ensure_dir(base_dir_);
  auto lock = lock_state_file(file_path());
  return write_file(file_path(), state);
}

std::optional<SyncInstant> StateManager::get_last_sync_date(const std::string& source_user,
                                                            const std::string& target_user,
                                                            const std::string& target_path,
                                                            const std::string& folder) const {
  MigrationState state = load();
  auto entry = state.history.find(sync_key(source_user, target_user, target_path));
  if (entry == state.history.end()) return std::nullopt;
  auto record = entry->second.find(folder);
  if (record == entry->second.end()) return std::nullopt;
  return record->second.last_sync_date;
}

Result<void> StateManager::update_sync_date(const std::string& source_user, const std::string& target_user,
                                            const std::string& target_path, const std::string& folder) const {
  ensure_dir(base_dir_);
  const fs::path file = file_path();
  auto lock = lock_state_file(file);
  Loaded loaded = load_file(file);
  if (loaded.outcome == FileRead::Unreadable) {
    auto aside = set_aside_unreadable(file);
    if (!aside) return Error(aside.error_text());
  }
  auto& folders = loaded.state.history[sync_key(source_user, target_user, target_path)];
  folders[folder] = FolderSyncState{time_point_cast<nanoseconds>(system_clock::now()), std::nullopt};
  return write_file(file, loaded.state);
}

}  // namespace vo
