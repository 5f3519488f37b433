/*
 * Carries libetpan's mail I/O over an ImapStream: a table of plain functions forwards reads,
 * writes, closing and freeing to the stream held in the low object's data pointer. make_mailstream
 * wraps the stream in that low object, then the low object in a buffered mailstream, and ownership
 * passes to libetpan between the two steps. The SIGPIPE setting is separate and affects the whole
 * process.
 */
#include "imap_service/imap_stream.h"

#include <libetpan/libetpan.h>
#include <signal.h>

#include <cstdlib>

namespace vo {

namespace {

// libetpan's low-level driver over an ImapStream. libetpan's debug log and
// loggers stay off: nothing here or in libetpan writes what passes through.

ImapStream* stream_of(mailstream_low* low) { return static_cast<ImapStream*>(low->data); }

ssize_t low_read(mailstream_low* low, void* buffer, size_t size) { return stream_of(low)->read(buffer, size); }

ssize_t low_write(mailstream_low* low, const void* buffer, size_t size) {
  return stream_of(low)->write(buffer, size);
}

int low_close(mailstream_low* low) {
  stream_of(low)->close();
  return 0;
}

int low_get_fd(mailstream_low* low) { return stream_of(low)->fd(); }

void low_free(mailstream_low* low) {
  delete stream_of(low);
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

constexpr size_t kBufferSize = 8192;

}  // namespace

_mailstream* make_mailstream(std::unique_ptr<ImapStream> stream) {
  mailstream_low* low = mailstream_low_new(stream.get(), &driver);
  if (low == nullptr) return nullptr;  // `stream` closes and frees itself
  // The low object owns the stream from here; releasing it earlier would leak it when
  // mailstream_low_new returns null.
  stream.release();
  mailstream* boxed = mailstream_new(low, kBufferSize);
  if (boxed == nullptr) {
    // No mailstream exists to clean up, so the low object is closed and freed here, which deletes
    // the stream through low_free.
    mailstream_low_close(low);
    mailstream_low_free(low);
  }
  return boxed;
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vo
