#include "transfer/job_plan.h"

#include <algorithm>
#include <chrono>

namespace vo {

Result<std::vector<std::string>> job_folders(MailStore& source, const std::vector<std::string>& requested) {
  if (!requested.empty()) return requested;
  auto listed = source.list_mailboxes();
  if (!listed) return listed.error();
  std::vector<std::string> folders;
  for (auto& m : *listed)
    if (m.selectable) folders.push_back(std::move(m.name));
  return folders;
}

bool may_be_missing(std::string_view folder) {
  std::string lower;
  for (char c : folder) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* name : {"tasks", "notes", "journal", "calendar", "contacts"})
    if (lower == name) return true;
  return false;
}

Result<std::vector<CountedFolder>> count_messages(MailStore& source, const std::vector<std::string>& folders,
                                                  const CountingPass& pass) {
  std::vector<CountedFolder> out;
  for (const auto& name : folders) {
    if (is_virtual_folder(name)) {
      if (pass.on_virtual)
        if (auto r = pass.on_virtual(name); !r) return r.error();
      continue;
    }
    if (auto opened = source.examine(name); !opened) {
      if (may_be_missing(name)) continue;
      return opened.error();
    }
    SearchCriteria query = pass.criteria;
    const auto uid_validity = source.uid_validity();
    SyncRecorder::Start start;
    if (pass.history != nullptr) {
      start = pass.history->delta_start(name, uid_validity);
      if (start.above_uid) add_uid_above(query, *start.above_uid);
      if (start.since) add_delta_since(query, *start.since);
    }
    const auto searched_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto uids = source.search(query);
    if (!uids) return uids.error();
    // Handled by an earlier job beyond its resume point: neither counted
    // nor copied again.
    std::erase_if(*uids, [&](std::uint32_t uid) { return std::binary_search(start.skip.begin(), start.skip.end(), uid); });
    if (pass.history != nullptr) pass.history->searched(name, uid_validity, searched_at, std::move(start.skip));
    if (pass.skip_empty && uids->empty()) continue;
    out.push_back({name, std::move(uids).value()});
  }
  return out;
}

std::uint32_t message_count(const std::vector<CountedFolder>& folders) {
  std::uint32_t n = 0;
  for (const auto& f : folders) n += static_cast<std::uint32_t>(f.uids.size());
  return n;
}

}  // namespace vo
