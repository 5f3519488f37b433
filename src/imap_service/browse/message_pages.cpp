#include "imap_service/browse/message_pages.h"

#include <algorithm>
#include <map>

#include "imap_service/providers/graph_mail.h"
#include "imap_service/imap/imap_store.h"
#include "imap_service/mime/mime_parts.h"
#include "imap_service/providers/virtual_folders.h"

namespace vo {
namespace {

// FETCH start:end (UID RFC822.SIZE BODY.PEEK[HEADER]) by sequence numbers
// (RFC 3501 6.4.5). BODY.PEEK leaves \Seen alone; RFC822.HEADER would not.
constexpr FetchItems kHeaders{.size = true, .header = true};

// Every message of the range gets its row: one whose header block is
// missing or unreadable shows the defaults, so a page is never short (the
// page stops asking for older mail after a short one).
EmailPreview preview_of(const FetchedMessage& m) {
  std::vector<MimeHeader> headers;
  if (m.data) {
    if (auto parsed = parse_headers(*m.data)) headers = std::move(parsed).value();
  }
  EmailPreview p;
  p.id = std::to_string(m.uid.value_or(m.seq));
  p.from = first_header(headers, "from").value_or("Unknown");
  p.subject = first_header(headers, "subject").value_or("(No Subject)");
  p.date = first_header(headers, "date").value_or("");
  p.size = format_size(m.size.value_or(0));
  return p;
}

Result<std::vector<EmailPreview>> fetch_imap_emails(const ImapClient& account, const std::string& folder,
                                                    std::uint32_t offset, std::uint32_t limit) {
  auto store = ImapStore::open(account);
  if (!store) return store.error();
  if (auto opened = store->examine(folder); !opened) return opened.error();

  std::vector<EmailPreview> page;
  const std::uint32_t n = store->exists();
  if (n != 0 && offset < n && limit != 0) {
    // Counted back from the newest message: offset 0, limit 50 of 120 is
    // 71:120. limit > 0 and end >= 1 keep start within 1..end.
    const std::uint32_t end = n - offset;
    const std::uint32_t start = (end >= limit ? end - limit : 0) + 1;
    auto answers = store->fetch_range(start, end, kHeaders);
    if (!answers) return answers.error();

    // Answers may come in any order, unsolicited ones among them (flag
    // changes of other messages), and a server may split one message's
    // items over several answers: gather by sequence number, newest first.
    std::map<std::uint32_t, FetchedMessage, std::greater<>> by_seq;
    for (auto& m : *answers) {
      if (m.seq < start || m.seq > end) continue;
      auto& slot = by_seq[m.seq];
      slot.seq = m.seq;
      if (m.uid) slot.uid = m.uid;
      if (m.size) slot.size = m.size;
      if (m.data && !slot.data) slot.data = std::move(m.data);
    }
    for (const auto& [seq, m] : by_seq) page.push_back(preview_of(m));
  }

  if (auto r = store->logout(); !r) return r.error();
  return page;
}

}  // namespace

Result<std::vector<EmailPreview>> fetch_emails(const ImapClient& account, const std::string& folder,
                                               std::uint32_t offset, std::uint32_t limit) {
  // Virtual folders are listed whole: offset and limit do not apply.
  if (is_virtual_folder(folder)) return fetch_virtual_previews(account, folder);
  if (account.graph_mode()) return fetch_ms_graph_emails(account, folder, offset, limit);
  return fetch_imap_emails(account, folder, offset, limit);
}

}  // namespace vo
