#include "imap_service/browse/folder_list.h"

#include "imap_service/imap/imap_store.h"
#include "imap_service/providers/graph_mail.h"

namespace vo {

Result<std::vector<ImapFolder>> connect_and_fetch_folders(const ImapClient& account) {
  if (account.graph_mode()) return fetch_ms_graph_folders(account);

  auto store = ImapStore::open(account);
  if (!store) return store.error();

  auto listed = store->list_mailboxes();
  if (!listed) return listed.error();
  // Every listed mailbox is shown, \Noselect parents too: they carry the
  // tree. Their STATUS fails, so they count 0.
  std::vector<ImapFolder> folders;
  for (auto& mb : *listed) {
    ImapFolder f;
    f.id = std::move(mb.name);
    f.name = f.id;
    if (mb.delimiter) f.delimiter = std::string(1, *mb.delimiter);
    folders.push_back(std::move(f));
  }

  for (auto& f : folders) f.count = store->message_count(f.id).value_or(0);
  for (auto& v : virtual_folder_entries(account)) folders.push_back(std::move(v));

  if (auto r = store->logout(); !r) return r.error();
  return folders;
}

}  // namespace vo
