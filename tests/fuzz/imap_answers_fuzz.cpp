// Fuzz target: an IMAP server's answers, through our stream layer (answer
// guard, end-of-stream rule) and every piece of our code that reads them:
// the sign-in (greeting, LOGIN or our own XOAUTH2 exchange), the folder
// reads and writes of the migration, SELECT, UID SEARCH, the fetches and
// their conversion into our records (body structure rule, header block),
// APPEND with its continuation, LOGOUT. The steps run one after another
// over one session whatever each answers, as the callers that ignore an
// answer (CREATE) do, so answers left half-read are covered too.
//
// Input: one byte of settings (bit 0: XOAUTH2 instead of LOGIN; the other
// bits: how many bytes each read hands over, 1 to 128), then the bytes the
// server sends. What the client writes is dropped.
//
// Links vo_transfer (which brings vo_imap_service).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "imap_service/imap_client.h"
#include "imap_service/imap_reads.h"
#include "imap_service/imap_stream.h"
#include "transfer/migration_imap.h"
#include "transfer/search_criteria.h"

// libetpan loses some of what it allocated when it gives up on a malformed
// answer (mailimap_astring_parse, mailimap_greeting_new, ...); those are
// its leaks, not ours, and a few bytes per broken answer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libetpan.so\n"; }

namespace {

// The server's side of the connection, read from memory.
class ScriptedStream final : public vo::ImapStream {
 public:
  ScriptedStream(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}

  std::ptrdiff_t read(void* buffer, std::size_t size) override {
    if (closed_) return -1;
    std::size_t n = std::min({size, chunk_, size_ - at_});
    if (n == 0) {
      state_->fail("the server closed the connection");
      return 0;
    }
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t write(const void*, std::size_t size) override { return closed_ ? -1 : static_cast<std::ptrdiff_t>(size); }
  void close() override { closed_ = true; }
  int fd() const override { return -1; }
  const std::shared_ptr<vo::StreamState>& state() const override { return state_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t at_ = 0;
  bool closed_ = false;
  std::shared_ptr<vo::StreamState> state_ = std::make_shared<vo::StreamState>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t settings = data[0];
  vo::ImapClient account;
  account.host = "imap.example.org";
  account.username = "alice";
  account.password = "secret";
  account.port = 993;
  account.use_ssl = true;
  if ((settings & 1) != 0) account.client_id = "client";
  const std::size_t chunk = 1 + (settings >> 1);

  vo::ConnectLimits limits;
  limits.answers.line = 1 << 16;  // the same checks, smaller numbers: faster runs
  limits.answers.literal = 1 << 20;
  auto stream = std::make_unique<ScriptedStream>(data + 1, size - 1, chunk);
  auto client = vo::ImapSession::over_stream(std::move(stream), limits);
  if (!client) return 0;
  auto signed_in = account.private_login(std::move(*client));
  if (!signed_in) return 0;
  vo::ImapSession& session = *signed_in;

  (void)vo::hierarchy_delimiter(session);
  (void)vo::list_all_mailboxes(session);
  (void)vo::create_mailbox_quietly(session, "Archive/2024");
  (void)vo::examine_folder(session, "INBOX");
  (void)vo::select_folder(session, "INBOX");
  vo::FilterSettings options;
  options.search_subject = "Grüße";
  (void)vo::uid_search(session, vo::build_search_criteria(options));
  (void)vo::fetch_filter_view(session, 1);
  (void)vo::fetch_for_copy(session, 1);
  (void)vo::append_message(session, "Archive", {"\\Seen"}, std::nullopt, "Subject: x\r\n\r\nbody\r\n", false);
  (void)vo::append_message(session, "Archive", {}, std::nullopt, "Subject: y\r\n\r\nbody\r\n", true);
  (void)session.logout();
  return 0;
}
