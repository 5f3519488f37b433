#include "imap_service/imap_session.h"

#include <libetpan/libetpan.h>

#include <utility>

#include "imap_service/imap_stream.h"

namespace vo {

ImapSession::ImapSession(mailimap* imap, _mailstream* stream, std::shared_ptr<const StreamNote> note)
    : imap_(imap), pending_stream_(stream), note_(std::move(note)) {}

ImapSession::ImapSession(ImapSession&& other) noexcept
    : imap_(std::exchange(other.imap_, nullptr)),
      pending_stream_(std::exchange(other.pending_stream_, nullptr)),
      note_(std::move(other.note_)),
      signed_in_(std::exchange(other.signed_in_, false)) {}

ImapSession& ImapSession::operator=(ImapSession&& other) noexcept {
  if (this != &other) {
    drop();
    imap_ = std::exchange(other.imap_, nullptr);
    pending_stream_ = std::exchange(other.pending_stream_, nullptr);
    note_ = std::move(other.note_);
    signed_in_ = std::exchange(other.signed_in_, false);
  }
  return *this;
}

ImapSession::~ImapSession() { drop(); }

void ImapSession::drop() {
  if (pending_stream_ != nullptr) mailstream_close(std::exchange(pending_stream_, nullptr));
  if (imap_ == nullptr) return;
  // mailimap_free sends LOGOUT while a stream is attached; a dropped
  // session must only close its socket, so the stream goes first.
  if (imap_->imap_stream != nullptr) {
    mailstream_close(imap_->imap_stream);
    imap_->imap_stream = nullptr;
  }
  mailimap_free(imap_);
  imap_ = nullptr;
  signed_in_ = false;
}

int ImapSession::read_greeting() {
  if (imap_ == nullptr || pending_stream_ == nullptr) return MAILIMAP_ERROR_BAD_STATE;
  // From here libetpan owns the stream, also when the greeting fails.
  return mailimap_connect(imap_, std::exchange(pending_stream_, nullptr));
}

Result<void> ImapSession::logout() {
  if (imap_ == nullptr || imap_->imap_stream == nullptr) return Error("the connection is already closed");
  // mailimap_logout closes the stream whatever the answer.
  const int code = mailimap_logout(imap_);
  Result<void> result = result_of(code);
  drop();
  return result;
}

namespace {

std::string server_text(const mailimap* imap) {
  if (imap == nullptr || imap->imap_response == nullptr) return {};
  return imap->imap_response;
}

std::string with_text(const char* what, const std::string& text) {
  if (text.empty()) return what;
  return std::string(what) + ": " + text;
}

}  // namespace

bool ImapSession::stream_failed() const { return note_ && !note_->failure.empty(); }

std::string ImapSession::error_text(int code) const {
  switch (code) {
    case MAILIMAP_NO_ERROR:
    case MAILIMAP_NO_ERROR_AUTHENTICATED:
    case MAILIMAP_NO_ERROR_NON_AUTHENTICATED:
      return "no error";
    case MAILIMAP_ERROR_STREAM:
      return "Connection lost: " + (stream_failed() ? note_->failure : std::string("the stream failed"));
    case MAILIMAP_ERROR_PARSE:
      // libetpan hands the parser what it has when the stream ends, so a
      // lost connection often surfaces as a parse error.
      if (stream_failed()) return "Connection lost: " + note_->failure;
      return "Could not parse the server's response";
    case MAILIMAP_ERROR_FATAL:
      return with_text("Connection closed by the server (BYE)", server_text(imap_));
    case MAILIMAP_ERROR_PROTOCOL:
      return with_text("Bad response", server_text(imap_));
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      return with_text("The server refused the connection", server_text(imap_));
    case MAILIMAP_ERROR_BAD_STATE:
      return "Command not allowed in the current state of the connection";
    case MAILIMAP_ERROR_MEMORY:
      return "Out of memory";
    case MAILIMAP_ERROR_INVAL:
      return "Invalid argument";
    case MAILIMAP_ERROR_CONNECTION_REFUSED:
      return "Connection refused";
    default:
      break;
  }
  // Every other code is a command that the server answered with NO.
  if (imap_ != nullptr && imap_->imap_response != nullptr) return with_text("No response", server_text(imap_));
  return "IMAP error " + std::to_string(code);
}

Result<void> ImapSession::result_of(int code) const {
  if (code == MAILIMAP_NO_ERROR || code == MAILIMAP_NO_ERROR_AUTHENTICATED ||
      code == MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
    return success();
  }
  return Error(error_text(code));
}

}  // namespace vo
