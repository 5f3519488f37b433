#include "imap_service/imap/imap_stream.h"

#include <libetpan/libetpan.h>
#include <signal.h>

#include <cstdlib>
#include <string_view>

#include "imap_service/net/tcp_stream.h"

namespace vo {

namespace {

constexpr size_t kBufferSize = 8192;
static_assert(kBufferSize <= AnswerGuard::kWindow, "the guard must remember answer ends as far back as libetpan buffers");

// What libetpan reads and writes through: the stream, and the guard its
// bytes pass. libetpan's debug log and loggers stay off: nothing here or in
// libetpan writes what passes through.
class Wire {
 public:
  Wire(std::unique_ptr<ImapStream> stream, const AnswerLimits& limits)
      : stream_(std::move(stream)), state_(stream_->state()), guard_(limits) {}

  // Set once libetpan's mailstream exists, for its count of bytes read
  // ahead but not yet consumed.
  void attach(mailstream* boxed) { boxed_ = boxed; }

  ssize_t read(void* buffer, size_t size) {
    if (!usable()) return -1;
    const std::ptrdiff_t n = stream_->read(buffer, size);
    if (n < 0) return -1;
    if (n == 0) {
      // libetpan takes 0 as "nothing yet" inside a literal and asks again.
      state_->fail("the server closed the connection");
      failed_ = true;
      return -1;
    }
    if (auto ok = guard_.scan(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(n))); !ok) {
      refuse(ok.error_text());
      return -1;
    }
    return n;
  }

  ssize_t write(const void* buffer, size_t size) {
    if (!usable()) return -1;
    // Every command starts after libetpan has read whole answers; anything
    // else means it gave up on an answer halfway.
    const std::uint64_t consumed = guard_.scanned() - (boxed_ != nullptr ? boxed_->read_buffer_len : 0);
    if (!guard_.at_answer_end(consumed)) {
      refuse("Could not parse the server's response");
      return -1;
    }
    return stream_->write(buffer, size);
  }

  void close() {
    if (stream_) stream_->close();
  }

  int fd() const { return stream_ ? stream_->fd() : -1; }

  Result<void> start_tls(const std::function<Result<std::unique_ptr<ImapStream>>(std::unique_ptr<TcpStream>)>& handshake) {
    if (!usable()) return Error(state_->failure.empty() ? "the connection is closed" : state_->failure);
    if (boxed_ != nullptr && boxed_->read_buffer_len > 0) {
      return Error(kSlippedIn);
    }
    auto* tcp = dynamic_cast<TcpStream*>(stream_.get());
    if (tcp == nullptr) return Error("the connection is not a plain TCP connection");
    // Read from the socket ahead of libetpan's buffer: just as slipped in.
    if (tcp->buffered() > 0) return Error(kSlippedIn);
    stream_.release();
    Result<std::unique_ptr<ImapStream>> tls = handshake(std::unique_ptr<TcpStream>(tcp));
    if (!tls) {
      failed_ = true;
      return tls.error();
    }
    stream_ = std::move(tls).value();
    return success();
  }

 private:
  bool usable() const { return stream_ && !failed_; }

  void refuse(const std::string& why) {
    if (state_->failure.empty()) {
      state_->failure = why;
      state_->refused = true;
    }
    failed_ = true;
    stream_->close();  // the server learns at once that we are gone
  }

  std::unique_ptr<ImapStream> stream_;
  std::shared_ptr<StreamState> state_;
  AnswerGuard guard_;
  mailstream* boxed_ = nullptr;
  bool failed_ = false;
};

Wire* wire_of(mailstream_low* low) { return static_cast<Wire*>(low->data); }

ssize_t low_read(mailstream_low* low, void* buffer, size_t size) { return wire_of(low)->read(buffer, size); }

ssize_t low_write(mailstream_low* low, const void* buffer, size_t size) { return wire_of(low)->write(buffer, size); }

int low_close(mailstream_low* low) {
  wire_of(low)->close();
  return 0;
}

int low_get_fd(mailstream_low* low) { return wire_of(low)->fd(); }

void low_free(mailstream_low* low) {
  delete wire_of(low);
  low->data = nullptr;
  std::free(low);  // allocated by mailstream_low_new
}

void low_cancel(mailstream_low*) {}
struct mailstream_cancel* low_get_cancel(mailstream_low*) { return nullptr; }
carray* low_certificate_chain(mailstream_low*) { return nullptr; }
int low_no_idle(mailstream_low*) { return -1; }

mailstream_low_driver driver = {
    low_read,   low_write,      low_close,          low_get_fd,      low_free,   low_cancel,
    low_get_cancel, low_certificate_chain, low_no_idle, low_no_idle, low_no_idle,
};

}  // namespace

_mailstream* make_mailstream(std::unique_ptr<ImapStream> stream, const AnswerLimits& limits) {
  auto wire = std::make_unique<Wire>(std::move(stream), limits);
  mailstream_low* low = mailstream_low_new(wire.get(), &driver);
  if (low == nullptr) return nullptr;  // `wire` closes and frees the stream
  Wire* owned = wire.release();
  mailstream* boxed = mailstream_new(low, kBufferSize);
  if (boxed == nullptr) {
    mailstream_low_close(low);
    mailstream_low_free(low);
    return nullptr;
  }
  owned->attach(boxed);
  return boxed;
}

Result<void> start_tls_under(_mailstream* stream,
                             const std::function<Result<std::unique_ptr<ImapStream>>(std::unique_ptr<TcpStream>)>& handshake) {
  mailstream_low* low = stream != nullptr ? mailstream_get_low(stream) : nullptr;
  if (low == nullptr || low->driver != &driver) return Error("the connection is not one of ours");
  return wire_of(low)->start_tls(handshake);
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vo
