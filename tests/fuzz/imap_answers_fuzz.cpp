// Fuzz target: an IMAP server's answers, through our stream layer (answer
// guard, end-of-stream rule) and every piece of our code that reads them:
// the sign-in (greeting, LOGIN or our own XOAUTH2 exchange), the folder
// reads and writes of the migration, EXAMINE, UID SEARCH, the fetches and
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

#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_reads.h"
#include "imap_service/imap/imap_stream.h"
#include "imap_service/imap/imap_store.h"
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
  vo::ImapStore store(std::move(*signed_in));

  (void)store.hierarchy_delimiter();
  (void)store.list_mailboxes();
  (void)store.list(true);
  (void)store.create_quietly("Archive/2024");
  (void)store.examine("INBOX");
  (void)store.fetch_range(1, 2, vo::FetchItems{.size = true, .header = true});
  vo::FilterSettings options;
  options.search_subject = "Grüße";
  (void)store.search(vo::build_search_criteria(options));
  (void)store.fetch({1}, vo::FetchItems{.size = true, .header = true, .structure = true});
  (void)store.fetch({1, 2}, vo::FetchItems{.flags = true, .internal_date = true, .body = true});
  (void)store.append("Archive", {"\\Seen"}, std::nullopt, "Subject: x\r\n\r\nbody\r\n", false);
  (void)store.append("Archive", {}, std::nullopt, "Subject: y\r\n\r\nbody\r\n", true);
  auto appends = store.pipeline("Archive", false);
  (void)appends->add({}, std::nullopt, "Subject: z\r\n\r\nbody\r\n");
  (void)appends->close_batch();
  (void)appends->send({}, std::nullopt, "Subject: w\r\n\r\nbody\r\n", true);
  while (appends->in_flight() > 0 && appends->read_oldest()) {
  }
  // The count's flight: EXAMINE, search and the views of what it finds.
  const vo::SearchCriteria every = vo::build_search_criteria(vo::FilterSettings{});
  (void)store.examine_and_search({{"INBOX", every}, {"Archive", every}}, vo::FetchItems{.message_id = true});
  (void)store.logout();
  return 0;
}
