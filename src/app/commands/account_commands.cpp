// The page's account browsing commands. Each builds nothing of its own: the
// dispatcher hands a fresh ImapClient, the read opens and closes its own
// connection, and the answer is the read's record as JSON or its error
// text unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "app/commands/commands.h"
#include "imap_service/browse/folder_list.h"
#include "imap_service/browse/message_details.h"
#include "imap_service/browse/message_pages.h"
#include "imap_service/mime/mime_parts.h"

namespace vo {
namespace {

std::string os_error(int code) { return std::strerror(code); }

// The file name part of an attachment name: the page passes back what the
// message declared, and only the last component may reach the file system,
// so the file always lands directly in the Downloads folder.
Result<std::string> download_name(const std::string& filename) {
  const auto slash = filename.rfind('/');
  std::string name = slash == std::string::npos ? filename : filename.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
    return Error("Cannot save an attachment named \"" + valid_utf8(filename) + "\"");
  }
  return name;
}

Result<void> write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return success();
}

// Writes `bytes` as the whole content of `dir`/`name`, replacing an older
// file: the bytes go to a fresh file beside it first and are renamed into
// place, so a failed write never leaves a cut-off file under the name.
Result<void> replace_file(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  const auto target = dir / name;
  std::filesystem::path temp;
  int fd = -1;
  std::random_device seed;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = dir / (".vantorel-download-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                  std::to_string(seed()) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 16)) return Error(os_error(errno));
  }
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = Error(os_error(errno));
  if (::close(fd) != 0 && written) written = Error(os_error(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = Error(os_error(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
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
  if (auto written = replace_file(*downloads, *name, *bytes); !written) return written.error();
  return ojson(valid_utf8((*downloads / *name).string()));
}

}  // namespace vo
