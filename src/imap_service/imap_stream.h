// ImapStream: the byte stream under an IMAP session, and its hand-over to
// libetpan. Two kinds: a connected TCP socket (net_socket.h) and a TLS
// session over one (tls_stream.h). libetpan reads and writes them through
// a mailstream of its own with 8192-byte buffers in each direction, so a
// stream needs no buffering of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct _mailstream;  // libetpan's mailstream (libetpan/mailstream_types.h)

namespace vo {

// Why the stream under a session failed, written by the stream when a read
// or write fails or the peer closes, read by the session to word its
// errors. Shared because libetpan frees the stream on close while the
// session may still want the reason.
struct StreamNote {
  std::string failure;  // empty while nothing failed
};

class ImapStream {
 public:
  virtual ~ImapStream() = default;
  // Blocks until some bytes arrive. Answers the count read, 0 when the peer
  // closed the stream, -1 on a failure or a time-out (the note says which).
  virtual std::ptrdiff_t read(void* buffer, std::size_t size) = 0;
  // Blocks until some bytes are written. Answers the count written (at
  // least 1) or -1 on a failure or a time-out.
  virtual std::ptrdiff_t write(const void* buffer, std::size_t size) = 0;
  // Closes the socket; no further I/O. Idempotent.
  virtual void close() = 0;
  virtual int fd() const = 0;
  virtual const std::shared_ptr<StreamNote>& note() const = 0;
};

// Boxes `stream` as a libetpan mailstream with 8192-byte read and write
// buffers. The mailstream owns the stream from here on: mailstream_close
// (also through mailimap_logout) closes and frees it. Null only when
// memory runs out, in which case the stream is closed and freed too.
_mailstream* make_mailstream(std::unique_ptr<ImapStream> stream);

// Ignores SIGPIPE for the whole process, so a write to a connection the
// peer has closed fails with EPIPE instead of ending the program. Sockets
// also write with MSG_NOSIGNAL; this covers every other writer. Call once,
// early in main.
void ignore_sigpipe();

}  // namespace vo
