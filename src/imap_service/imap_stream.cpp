#include "imap_service/imap_stream.h"

namespace vo {
_mailstream* make_mailstream(std::unique_ptr<ImapStream>) { return nullptr; }
void ignore_sigpipe() {}
}  // namespace vo
