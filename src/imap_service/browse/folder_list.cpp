#include "imap_service/browse/folder_list.h"

#include <libetpan/libetpan.h>

#include <optional>

#include "imap_service/providers/graph_mail.h"
#include "imap_service/imap/imap_reads.h"

namespace vo {
namespace {

// MESSAGES of STATUS (RFC 3501 6.3.10); nullopt when the server refuses it
// (a \Noselect parent, a vanished mailbox) or the name cannot be sent.
std::optional<std::uint32_t> message_count(ImapSession& session, const std::string& mailbox) {
  if (!check_command_text("mailbox name", mailbox)) return std::nullopt;
  OwnedStatusItems items(mailimap_status_att_list_new_empty());
  if (items == nullptr) return std::nullopt;
  mailimap_status_att_list_add(items.get(), MAILIMAP_STATUS_ATT_MESSAGES);
  mailimap_mailbox_data_status* raw = nullptr;
  const int code = mailimap_status(session.raw(), mailbox.c_str(), items.get(), &raw);
  OwnedMailboxStatus status(raw);
  std::optional<std::uint32_t> count;
  if (session.result_of(code) && status != nullptr) {
    for (auto* info : clist_items<mailimap_status_info>(status->st_info_list)) {
      if (info->st_att == MAILIMAP_STATUS_ATT_MESSAGES) count = info->st_value;
    }
  }
  return count;
}

}  // namespace

Result<std::vector<ImapFolder>> connect_and_fetch_folders(const ImapClient& account) {
  if (account.graph_mode()) return fetch_ms_graph_folders(account);

  auto session = open_signed_in(account);
  if (!session) return session.error();

  // LIST "" "*" (RFC 3501 6.3.8): every mailbox at every level.
  clist* listed = nullptr;
  if (auto r = session->result_of(mailimap_list(session->raw(), "", "*", &listed)); !r) {
    if (listed != nullptr) mailimap_list_result_free(listed);
    return r.error();
  }
  std::vector<ImapFolder> folders;
  for (auto* mb : clist_items<mailimap_mailbox_list>(listed)) {
    ImapFolder f;
    f.id = mb->mb_name != nullptr ? mb->mb_name : "";
    f.name = f.id;
    if (mb->mb_delimiter != '\0') f.delimiter = std::string(1, mb->mb_delimiter);
    folders.push_back(std::move(f));
  }
  if (listed != nullptr) mailimap_list_result_free(listed);

  for (auto& f : folders) f.count = message_count(*session, f.id).value_or(0);
  for (auto& v : virtual_folder_entries(account)) folders.push_back(std::move(v));

  if (auto r = session->logout(); !r) return r.error();
  return folders;
}

}  // namespace vo
