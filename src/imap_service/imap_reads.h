// Steps shared by the browsing reads (folder list, message pages, message
// details): opening a signed-in session and selecting a folder. Blocking,
// on the calling thread; the session belongs to the caller, who logs out
// only when its work succeeded (a dropped session closes without LOGOUT).
#pragma once

#include <libetpan/libetpan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/imap_client.h"
#include "imap_service/imap_session.h"

namespace vo {

// connect, then private_login; their errors unchanged.
Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits = {});

// SELECT `folder` (RFC 3501 6.3.1) and answer its message count (EXISTS).
// SELECT rather than EXAMINE; neither changes \Seen. A name carrying CR,
// LF or NUL is refused before anything is sent.
Result<std::uint32_t> select_folder(ImapSession& session, const std::string& folder);

// One FETCH answer (RFC 3501 7.4.2) in our own form. `data` is the literal
// of a BODY[...] section, or of RFC822 / RFC822.HEADER should the server
// answer that way; absent when the answer carries none (a flags update,
// NIL).
struct FetchedMessage {
  std::uint32_t seq = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> size;
  std::optional<std::string> data;
};

// FETCH, or UID FETCH when `by_uid`, of `set` with `items` (RFC 3501 6.4.5,
// 6.4.8); takes ownership of both. Answers in the order the server sent
// them, unsolicited ones included. Errors: the server's or the library's
// text.
Result<std::vector<FetchedMessage>> run_fetch(ImapSession& session, mailimap_set* set, mailimap_fetch_type* items,
                                              bool by_uid);

// The elements of one of libetpan's lists (may be null), in order.
template <typename T>
std::vector<T*> clist_items(clist* list) {
  std::vector<T*> out;
  for (clistcell* cell = list != nullptr ? list->first : nullptr; cell != nullptr; cell = cell->next) {
    out.push_back(static_cast<T*>(cell->data));
  }
  return out;
}

}  // namespace vo
