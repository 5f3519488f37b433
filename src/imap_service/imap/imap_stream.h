// ImapStream: the byte stream under an IMAP session, and its hand-over to
// libetpan. Two kinds: a connected TCP socket (tcp_stream.h) and a TLS
// session over one (tls_stream.h). libetpan reads and writes them through
// a mailstream of its own with 8192-byte buffers in each direction; under
// it the TCP stream reads the socket in larger pieces (tcp_stream.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "imap_service/imap/answer_guard.h"

struct _mailstream;  // libetpan's mailstream (libetpan/mailstream_types.h)

namespace vo {

class TcpStream;

// What a stream and the session over it share: why the stream failed
// (written by the stream, read by the session to word its errors) and the
// session's settings for the waits of the current phase. Shared because
// libetpan frees the stream on close while the session may still want the
// reason. Used by the one thread that owns the session.
struct StreamState {
  // Empty while nothing failed; the first failure is kept.
  std::string failure;
  // The failure is our refusal of what the server sent, a whole sentence,
  // rather than the reason of a lost connection.
  bool refused = false;
  // The failure was a time-out.
  bool timed_out = false;
  // While set, every wait ends by this time at the latest, and a time-out
  // is worded with `deadline_limit` (the length of the whole phase: the
  // TLS handshake, the greeting).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::milliseconds deadline_limit{0};
  // While set, asked a few times a second during every wait: true ends the
  // connection at once (a job stopped while it is still connecting).
  std::function<bool()> abandon;

  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
  }
};

// The failure text of a wait given up through StreamState::abandon.
inline constexpr const char* kAbandonedText = "the job was stopped";

// Why STARTTLS is refused when the server sent more than its answer.
inline constexpr const char* kSlippedIn = "the server sent more after accepting STARTTLS, before the handshake";

class ImapStream {
 public:
  virtual ~ImapStream() = default;
  // Blocks until some bytes arrive. Answers the count read, 0 when the peer
  // closed the stream, -1 on a failure or a time-out (the state says
  // which). The stream handed to libetpan never answers 0: see
  // make_mailstream.
  virtual std::ptrdiff_t read(void* buffer, std::size_t size) = 0;
  // Blocks until some bytes are written. Answers the count written (at
  // least 1) or -1 on a failure or a time-out.
  virtual std::ptrdiff_t write(const void* buffer, std::size_t size) = 0;
  // Closes the socket; no further I/O. Idempotent.
  virtual void close() = 0;
  virtual int fd() const = 0;
  virtual const std::shared_ptr<StreamState>& state() const = 0;
};

// Boxes `stream` as a libetpan mailstream with 8192-byte read and write
// buffers. The mailstream owns the stream from here on: mailstream_close
// (also through mailimap_logout) closes and frees it. Null only when
// memory runs out, in which case the stream is closed and freed too.
//
// On the way to libetpan every byte from the server passes an AnswerGuard
// with `limits`; a refused answer fails the read with the guard's sentence
// (StreamState::refused) and closes the connection. Once the peer has
// ended the stream, reads fail ("the server closed the connection")
// instead of answering 0, which libetpan would ask again for ever while it
// waits for the rest of a literal. A command written while libetpan has
// stopped reading in the middle of an answer (a parse error that the
// caller went past) fails with "Could not parse the server's response", so
// the rest of that answer is never parsed unchecked.
_mailstream* make_mailstream(std::unique_ptr<ImapStream> stream, const AnswerLimits& limits = {});

// STARTTLS under a mailstream made by make_mailstream over a TCP stream:
// hands the TCP stream to `handshake` and reads and writes through the
// stream it answers from then on. Refused, with the connection left as it
// was, when the server has sent anything beyond the answer to STARTTLS
// (RFC 3501 section 6.2.1: such bytes would be taken as protected although
// anyone on the way could have put them there) or when the stream is not a
// plain TCP stream. Errors are the reason alone.
Result<void> start_tls_under(_mailstream* stream,
                             const std::function<Result<std::unique_ptr<ImapStream>>(std::unique_ptr<TcpStream>)>& handshake);

// Ignores SIGPIPE for the whole process, so a write to a connection the
// peer has closed fails with EPIPE instead of ending the program. Sockets
// also write with MSG_NOSIGNAL; this covers every other writer. Call once,
// early in main.
void ignore_sigpipe();

}  // namespace vo
