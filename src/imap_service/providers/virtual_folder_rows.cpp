/*
 * Turns one fixed table of virtual folders into folder rows, either filtered by the account's host
 * or in full. Both functions walk the table from top to bottom, so its order is the order of the
 * list. Its flags have to agree with rest_serves, which decides whether a listed folder is read at
 * all.
 */
#include "imap_service/providers/virtual_folders.h"

namespace vo {
namespace {

struct VirtualFolder {
  const char* id;
  const char* name;
  bool google, microsoft, zoho;
};

constexpr VirtualFolder kVirtualFolders[] = {
    {"virtual_calendar", "Calendar", true, true, true},
    {"virtual_contacts", "Contacts", true, true, true},
    {"virtual_tasks", "Tasks", true, true, false},
    {"virtual_journals", "Journals", false, true, false},
};

ImapFolder virtual_row(const VirtualFolder& v) { return {v.id, v.name, 0, std::nullopt}; }

}  // namespace

std::vector<ImapFolder> virtual_folder_entries(const ImapClient& account) {
  const bool microsoft = account.is_microsoft();
  const bool zoho = !microsoft && account.is_zoho();
  const bool google = account.is_google_host();
  std::vector<ImapFolder> out;
  for (const auto& v : kVirtualFolders) {
    // The three tests are joined with or, so a folder gives at most one row.
    if ((google && v.google) || (microsoft && v.microsoft) || (zoho && v.zoho)) out.push_back(virtual_row(v));
  }
  return out;
}

std::vector<ImapFolder> all_virtual_folder_entries() {
  std::vector<ImapFolder> out;
  for (const auto& v : kVirtualFolders) out.push_back(virtual_row(v));
  return out;
}

}  // namespace vo
