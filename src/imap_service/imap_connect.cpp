#include "imap_service/imap_client.h"

namespace vo {

Result<ImapSession> ImapClient::connect(const ConnectLimits&) const { return Error("not built yet"); }
Result<ImapSession> ImapClient::private_login(ImapSession) const { return Error("not built yet"); }
Result<void> ImapClient::create_folder(const std::string&) const { return Error("not built yet"); }

}  // namespace vo
