#include "imap_service/imap/imap_reads.h"

#include <libetpan/libetpan.h>

namespace vo {

Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits) {
  auto client = account.connect(limits);
  if (!client) return client.error();
  return account.private_login(std::move(*client));
}

Result<std::uint32_t> select_folder(ImapSession& session, const std::string& folder) {
  if (auto ok = check_command_text("mailbox name", folder); !ok) return ok.error();
  mailimap* imap = session.raw();
  if (auto r = session.result_of(mailimap_select(imap, folder.c_str())); !r) return r.error();
  if (imap->imap_selection_info == nullptr) return std::uint32_t{0};
  return imap->imap_selection_info->sel_exists;
}

}  // namespace vo
