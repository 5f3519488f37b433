#include "imap_service/browse/message_details.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "imap_service/providers/graph_mail.h"
#include "imap_service/imap/imap_store.h"
#include "imap_service/mime/mime_parts.h"
#include "imap_service/providers/virtual_folders.h"

namespace vo {
namespace {

// A UID is a non-zero 32-bit number (RFC 3501 2.3.1.1). Anything else must
// not reach the command line, where "1:*" or "1,5" would name other
// messages.
std::optional<std::uint32_t> parse_uid(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

struct OpenMessage {
  ImapStore store;  // the folder open; log out once the work has succeeded
  std::string raw;
};

// Connects, signs in, opens `folder` and fetches message `uid` whole
// (UID FETCH uid (UID BODY.PEEK[]), RFC 3501 6.4.8).
Result<OpenMessage> open_message(const ImapClient& account, const std::string& folder, const std::string& uid) {
  auto store = ImapStore::open(account);
  if (!store) return store.error();
  if (auto opened = store->examine(folder); !opened) return opened.error();

  const auto number = parse_uid(uid);
  if (!number) return Error("Message not found");
  auto answers = store->fetch({*number}, FetchItems{.body = true});
  if (!answers) return answers.error();
  if (answers->empty()) return Error("Message not found");
  // The server may add unsolicited FETCH answers (flag changes of other
  // messages); the one that counts carries the message, under our UID when
  // the answer names one.
  for (auto& m : *answers) {
    if (m.data && (!m.uid || *m.uid == *number)) return OpenMessage{std::move(*store), std::move(*m.data)};
  }
  return Error("No body found");
}

}  // namespace

Result<EmailDetails> fetch_email_details(const ImapClient& account, const std::string& folder,
                                         const std::string& uid) {
  if (is_virtual_folder(folder)) return fetch_virtual_details(account, folder, uid);
  if (account.graph_mode()) return fetch_ms_graph_email_details(account, uid);
  auto message = open_message(account, folder, uid);
  if (!message) return message.error();
  auto details = parse_parts(message->raw);
  if (!details) return details.error();
  if (auto r = message->store.logout(); !r) return r.error();
  return details;
}

Result<std::string> fetch_attachment_bytes(const ImapClient& account, const std::string& folder,
                                           const std::string& uid, const std::string& filename) {
  auto message = open_message(account, folder, uid);
  if (!message) return message.error();
  auto bytes = find_attachment(message->raw, filename);
  if (!bytes) return bytes.error();
  if (!*bytes) return Error("Attachment not found: " + filename);
  if (auto r = message->store.logout(); !r) return r.error();
  return std::move(**bytes);
}

}  // namespace vo
