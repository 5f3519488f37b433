// The page's account browsing commands. Each builds nothing of its own: the
// dispatcher hands a fresh ImapClient, the read opens and closes its own
// connection, and the answer is the read's record as JSON or its error
// text unchanged.
#include <filesystem>
#include <string_view>

#include "app/commands/commands.h"
#include "common/json_text.h"
#include "common/unique_file.h"
#include "imap_service/browse/folder_list.h"
#include "imap_service/browse/message_details.h"
#include "imap_service/browse/message_pages.h"
#include "imap_service/mime/mime_parts.h"

namespace vo {
namespace {

// Characters that may not reach a file name: C0 and C1 controls and DEL,
// and the marks that change the direction text is shown in (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), with which
// "invoice\u202Efdp.exe" would show as "invoiceexe.pdf".
bool hidden_in_names(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string without_hidden_characters(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    if (!hidden_in_names(c)) out.append(valid, i, length);
    i += length;
  }
  return out;
}

// The file name part of an attachment name: the page passes back what the
// message declared, and only the last component may reach the file system,
// so the file always lands directly in the Downloads folder.
Result<std::string> download_name(const std::string& filename) {
  const auto slash = filename.rfind('/');
  std::string name = without_hidden_characters(slash == std::string::npos ? filename : filename.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") {
    return Error("Cannot save an attachment named \"" + valid_utf8(filename) + "\"");
  }
  return name;
}

// Writes `bytes` into `dir` under `name`, or under "{stem} (2){ext}" ...
// when that is taken: a file already there is never replaced, and a failed
// write leaves nothing under any name. Answers the path written.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir, const std::string& name,
                                             const std::string& bytes) {
  const std::filesystem::path plain(name);
  auto file = create_unique_file(dir, plain.stem().string(), plain.extension().string());
  if (!file) return file.error();
  if (auto written = file->write(bytes); !written) return written.error();
  if (auto synced = file->sync(); !synced) return synced.error();
  if (auto placed = file->close(); !placed) return placed.error();
  return file->path();
}

}  // namespace

Result<ojson> cmd_login_imap(CommandContext&, ImapClient account) {
  auto folders = connect_and_fetch_folders(account);
  if (!folders) return folders.error();
  return to_json(*folders);
}

Result<ojson> cmd_fetch_emails(CommandContext&, ImapClient account, const std::string& folder,
                               std::uint32_t offset, std::uint32_t limit) {
  auto page = fetch_emails(account, folder, offset, limit);
  if (!page) return page.error();
  return to_json(*page);
}

Result<ojson> cmd_fetch_email_details(CommandContext&, ImapClient account, const std::string& folder,
                                      const std::string& uid) {
  auto details = fetch_email_details(account, folder, uid);
  if (!details) return details.error();
  return to_json(*details);
}

Result<ojson> cmd_get_attachment_preview(CommandContext&, ImapClient account, const std::string& folder,
                                         const std::string& uid, const std::string& filename) {
  auto bytes = fetch_attachment_bytes(account, folder, uid, filename);
  if (!bytes) return bytes.error();
  return ojson(base64_encode(*bytes));
}

Result<ojson> cmd_download_attachment(CommandContext& ctx, ImapClient account, const std::string& folder,
                                      const std::string& uid, const std::string& filename) {
  auto name = download_name(filename);
  if (!name) return name.error();
  auto bytes = fetch_attachment_bytes(account, folder, uid, filename);
  if (!bytes) return bytes.error();
  auto downloads = ctx.platform.resolve_dir(DirKind::Download);
  if (!downloads) return Error("Could not resolve the Downloads folder");
  auto written = write_new_file(*downloads, *name, *bytes);
  if (!written) return written.error();
  return ojson(valid_utf8(written->string()));
}

}  // namespace vo
