/*
 * Splits a job list into a JSON file and a credential store when it is written, and joins the two
 * again when it is read. Loads go through load_unlocked, and save and edit both end in
 * save_unlocked. Neither helper takes the file lock, so save and edit take it first and hold it
 * over their read and their write. The load also notes which job ids the file held, and that set
 * limits which store items the write may delete.
 */
#include "schedule_manager/job_file.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <spdlog/spdlog.h>

#include "transfer/state_file.h"

namespace vo {
namespace fs = std::filesystem;

namespace {

void make_dir(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);  // a failure shows in the read or write that follows
}

// Calls fn(record name, record) for the records of a job that are objects.
template <typename Job, typename F>
void for_each_record(Job& job, F&& fn) {
  if (job.source_config.is_object()) fn(std::string(kSource), job.source_config);
  if (job.target_config.is_object()) fn(std::string(kTarget), job.target_config);
}

void fill_secrets(ScheduledJob& job, const SecretMap& secrets) {
  for_each_record(job, [&](const std::string& record, nlohmann::json& r) {
    for (auto key : kSecretKeys) {
      std::string k(key);
      // A key already in the record wins, even when its value is empty, so a value from the file
      // is not replaced by an older store item.
      if (r.contains(k)) continue;
      auto it = secrets.find(SecretRef{job.id, record, k});
      if (it != secrets.end()) r[k] = it->second;
    }
  });
}

}  // namespace

JobFile::JobFile(fs::path dir, std::shared_ptr<CredentialStore> store) : dir_(std::move(dir)), store_(std::move(store)) {}

JobFile::Loaded JobFile::load_unlocked(bool with_secrets) const {
  Loaded out;
  make_dir(dir_);
  std::error_code ec;
  if (!fs::exists(path(), ec)) {
    // A missing file leaves ec clear and counts as known although the store was not asked;
    // stored_ids is empty, so a save that follows deletes nothing.
    out.secrets_known = !ec;
    return out;
  }
  std::ifstream in(path(), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  auto parsed = in ? parse_schedule_file(text.str()) : Result<ScheduleConfig>(Error("unreadable"));
  if (!parsed) {
    out.unreadable = true;
    return out;
  }
  out.config = std::move(parsed).value();
  for (const auto& job : out.config.jobs) out.stored_ids.insert(job.id);
  if (!with_secrets) return out;
  auto secrets = store_->read_all();
  if (secrets) {
    out.secrets_known = true;
    for (auto& job : out.config.jobs) fill_secrets(job, *secrets);
  }
  return out;
}

ScheduleConfig JobFile::load() const { return load_unlocked().config; }

ScheduleConfig JobFile::load_without_secrets() const { return load_unlocked(false).config; }

Result<void> JobFile::save(const ScheduleConfig& config) const {
  auto lock = lock_state_file(path());
  // The ids come from the very file being replaced, read under the same lock.
  return save_unlocked(config, load_unlocked(false).stored_ids);
}

Result<void> JobFile::save_unlocked(const ScheduleConfig& config, const std::set<std::string>& tidy_ids) const {
  make_dir(dir_);
  SecretMap wanted;
  ScheduleConfig stripped = config;
  for (auto& job : stripped.jobs) {
    for_each_record(job, [&](const std::string& record, nlohmann::json& r) {
      for (auto key : kSecretKeys) {
        std::string k(key);
        auto it = r.find(k);
        // An empty string stays in the file and out of `wanted`: setting pass to "" makes the loop
        // at the end delete the stored item, and the "" keeps later loads from looking for one.
        if (it == r.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
        wanted[SecretRef{job.id, record, k}] = it->get<std::string>();
        r.erase(it);
      }
    });
  }

  auto existing = store_->read_all();
  // Past this line a non-empty `wanted` implies that `existing` holds a value, which the loop
  // below relies on.
  if (!existing && !wanted.empty()) return existing.error();
  for (const auto& [ref, secret] : wanted) {
    auto it = existing->find(ref);
    if (it != existing->end() && it->second == secret) continue;
    auto written = store_->write(ref, secret);
    if (!written) return written.error();
  }

  // Secrets are stored before the file without them replaces the old one, so a failed store write
  // leaves the old file intact.
  auto replaced = replace_file_atomically(path(), schedule_file_text(stripped));
  if (!replaced) return replaced.error();

  if (existing) {
    for (const auto& [ref, secret] : *existing) {
      // With tidy ids {a, b} and a new list holding only a's pass, b's items and a's clientSecret
      // go, while an item of c stays.
      if (tidy_ids.count(ref.job_id) == 0 || wanted.count(ref) != 0) continue;
      auto erased = store_->erase(ref);
      if (!erased) spdlog::warn("Could not delete a stored secret of job {}: {}", ref.job_id, erased.error_text());
    }
  }
  return success();
}

Result<void> JobFile::edit(const std::function<bool(ScheduleConfig&)>& change) const {
  auto lock = lock_state_file(path());
  Loaded loaded = load_unlocked();
  // Declining the change also leaves an unreadable file in place.
  if (!change(loaded.config)) return success();
  if (loaded.unreadable) {
    auto aside = set_aside_unreadable(path());
    if (!aside) return aside.error();
    spdlog::warn("{} could not be read; it was kept as {}", path().string(), aside->string());
  }
  // Only the jobs of the list just read may lose items, and only when their
  // secrets could be read: a job that is not in that list (its file was
  // set aside, deleted or replaced by hand) keeps its secrets for the day
  // the file comes back.
  return save_unlocked(loaded.config, loaded.secrets_known ? loaded.stored_ids : std::set<std::string>{});
}

void JobFile::resolve_secrets(ScheduledJob& job) const {
  auto secrets = store_->read_all();
  if (secrets) fill_secrets(job, *secrets);
}

}  // namespace vo
