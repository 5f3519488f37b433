/*
 * Carries one connection through its life: over_stream wraps the stream and makes the libetpan
 * session, read_greeting passes the stream to libetpan, start_tls can put TLS under it, and logout
 * or drop ends it. libetpan's return codes become a text in worded and a grade in grade_of, which
 * result_of joins into one error. Both consult state_, shared with the stream, because the code
 * alone does not tell why a read or write failed.
 */
#include "imap_service/imap/imap_session.h"

#include <libetpan/libetpan.h>

#include <utility>

#include "imap_service/imap/imap_guard.h"
#include "imap_service/imap/imap_stream.h"
#include "imap_service/net/tcp_stream.h"
#include "imap_service/net/tls_stream.h"

namespace vo {

ImapSession::ImapSession(mailimap* imap, _mailstream* stream, std::shared_ptr<StreamState> state,
                         ConnectLimits limits, std::shared_ptr<const TlsConnector> starttls)
    : imap_(imap),
      pending_stream_(stream),
      state_(std::move(state)),
      limits_(std::move(limits)),
      starttls_(std::move(starttls)) {}

Result<ImapSession> ImapSession::over_stream(std::unique_ptr<ImapStream> stream, const ConnectLimits& limits,
                                             std::shared_ptr<const TlsConnector> starttls) {
  // Fetched before the stream is moved away below. The session keeps its share, so the reason of a
  // failure can still be read from here.
  std::shared_ptr<StreamState> state = stream->state();
  state->abandon = limits.abandon;
  mailstream* boxed = make_mailstream(std::move(stream), limits.answers);
  if (boxed == nullptr) return Error("out of memory");
  mailimap* imap = mailimap_new(0, nullptr);
  if (imap == nullptr) {
    // Nothing owns the boxed stream yet, so it has to be closed by hand.
    mailstream_close(boxed);
    return Error("out of memory");
  }
  return ImapSession(imap, boxed, std::move(state), limits, std::move(starttls));
}

// The source is left with null pointers, so its destructor closes nothing and its later calls find
// no connection.
ImapSession::ImapSession(ImapSession&& other) noexcept
    : imap_(std::exchange(other.imap_, nullptr)),
      pending_stream_(std::exchange(other.pending_stream_, nullptr)),
      state_(std::move(other.state_)),
      limits_(std::move(other.limits_)),
      starttls_(std::move(other.starttls_)),
      signed_in_(std::exchange(other.signed_in_, false)) {}

ImapSession& ImapSession::operator=(ImapSession&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed first; overwriting the pointers would leak it. The
    // self-check above keeps a session from dropping what it is about to take.
    drop();
    imap_ = std::exchange(other.imap_, nullptr);
    pending_stream_ = std::exchange(other.pending_stream_, nullptr);
    state_ = std::move(other.state_);
    limits_ = std::move(other.limits_);
    starttls_ = std::move(other.starttls_);
    signed_in_ = std::exchange(other.signed_in_, false);
  }
  return *this;
}

ImapSession::~ImapSession() { drop(); }

// Calling this again does nothing, as the pointers are null by then; logout relies on that, since
// the destructor still follows.
void ImapSession::drop() {
  // Until read_greeting has run, the stream hangs here and not on imap_, so mailimap_free would
  // not reach it.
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

// Works once per session: the exchange below empties pending_stream_, so a second call answers
// BAD_STATE, as does a call on a moved-from session.
int ImapSession::read_greeting() {
  if (imap_ == nullptr || pending_stream_ == nullptr) return MAILIMAP_ERROR_BAD_STATE;
  // The limit applies while this object lives, which is until mailimap_connect has returned.
  PhaseDeadline phase(*state_, limits_.greeting);
  // From here libetpan owns the stream, also when the greeting fails.
  return mailimap_connect(imap_, std::exchange(pending_stream_, nullptr));
}

bool ImapSession::greeting_timed_out() const { return state_ && state_->timed_out; }

Result<void> ImapSession::start_tls(const std::string& host) {
  // read_greeting must have attached the stream before this. A session made without STARTTLS trust
  // gets the same error as a closed one.
  if (imap_ == nullptr || imap_->imap_stream == nullptr || !starttls_) return Error("the connection is already closed");
  const ConnectLimits& limits = limits_;
  Result<void> done = start_tls_under(imap_->imap_stream, [&](std::unique_ptr<TcpStream> tcp) {
    return starttls_->handshake(std::move(tcp), host, limits.handshake, limits.io);
  });
  if (!done) return Error("TLS handshake failed for " + host + ": " + done.error_text());
  // What the server said of itself before the handshake may have been put
  // there by anyone on the way (RFC 3501 section 6.2.1): forget it.
  if (imap_->imap_connection_info != nullptr && imap_->imap_connection_info->imap_capability != nullptr) {
    mailimap_capability_data_free(imap_->imap_connection_info->imap_capability);
    // With the pointer null, offers() answers false for everything until the server announces its
    // capabilities anew.
    imap_->imap_connection_info->imap_capability = nullptr;
  }
  return success();
}

void ImapSession::mark_signed_in() {
  signed_in_ = true;
  // The callback was stored twice, in the limits and in the state shared with the stream, so both
  // copies have to go.
  limits_.abandon = nullptr;
  if (state_) state_->abandon = nullptr;
}

Result<void> ImapSession::logout() {
  if (imap_ == nullptr || imap_->imap_stream == nullptr) return Error("the connection is already closed");
  // mailimap_logout closes the stream whatever the answer.
  const int code = mailimap_logout(imap_);
  // Worded before drop(), which frees the response that the text is read from.
  Result<void> result = result_of(code);
  drop();
  return result;
}

namespace {

// A copy, because libetpan's buffer does not outlive the session. The null check is needed: a
// std::string cannot be made from a null pointer.
std::string server_text(const mailimap* imap) {
  if (imap == nullptr || imap->imap_response == nullptr) return {};
  return imap->imap_response;
}

// "Bad response" with "Unknown command" gives "Bad response: Unknown command"; without a text the
// colon is left out too.
std::string with_text(const char* what, const std::string& text) {
  if (text.empty()) return what;
  return std::string(what) + ": " + text;
}

}  // namespace

bool ImapSession::offers(std::string_view capability) const {
  if (imap_ == nullptr || imap_->imap_connection_info == nullptr) return false;
  const mailimap_capability_data* data = imap_->imap_connection_info->imap_capability;
  if (data == nullptr || data->cap_list == nullptr) return false;
  for (clistiter* cell = clist_begin(data->cap_list); cell != nullptr; cell = clist_next(cell)) {
    const auto* cap = static_cast<const struct mailimap_capability*>(clist_content(cell));
    // Only plain names are compared. libetpan files AUTH= entries under another type, so asking
    // for "AUTH=PLAIN" answers false even when it was announced.
    if (cap == nullptr || cap->cap_type != MAILIMAP_CAPABILITY_NAME || cap->cap_data.cap_name == nullptr) continue;
    if (equals_ignore_case(cap->cap_data.cap_name, capability)) return true;
  }
  return false;
}

int ImapSession::socket_fd() const {
  if (imap_ == nullptr || imap_->imap_stream == nullptr) return -1;
  return mailstream_low_get_fd(mailstream_get_low(imap_->imap_stream));
}

bool ImapSession::stream_failed() const { return state_ && !state_->failure.empty(); }

std::string ImapSession::error_text(int code) const {
  // A null pointer says there was no response at all, an empty string that it had no text. For a
  // command's own failure code, worded answers "IMAP error" and the number to the first, "No
  // response" to the second.
  if (imap_ == nullptr || imap_->imap_response == nullptr) return worded(code, nullptr);
  const std::string text = server_text(imap_);
  return worded(code, &text);
}

std::string ImapSession::error_text(int code, std::string_view server_text) const {
  const std::string text(server_text);
  return worded(code, &text);
}

std::string ImapSession::worded(int code, const std::string* server_text) const {
  const std::string text = server_text != nullptr ? *server_text : std::string();
  switch (code) {
    case MAILIMAP_NO_ERROR:
    case MAILIMAP_NO_ERROR_AUTHENTICATED:
    case MAILIMAP_NO_ERROR_NON_AUTHENTICATED:
      return "no error";
    case MAILIMAP_ERROR_STREAM:
    case MAILIMAP_ERROR_PARSE:
      // A refused answer is worded by the refusal itself. libetpan hands
      // the parser what it has when the stream ends, so a lost connection
      // often surfaces as a parse error.
      if (stream_failed()) return state_->refused ? state_->failure : "Connection lost: " + state_->failure;
      if (code == MAILIMAP_ERROR_STREAM) return "Connection lost: the stream failed";
      return "Could not parse the server's response";
    case MAILIMAP_ERROR_FATAL:
      return with_text("Connection closed by the server (BYE)", text);
    case MAILIMAP_ERROR_PROTOCOL:
      return with_text("Bad response", text);
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      return with_text("The server refused the connection", text);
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
  if (server_text != nullptr) return with_text("No response", text);
  return "IMAP error " + std::to_string(code);
}

Grade ImapSession::grade_of(int code) const {
  switch (code) {
    case MAILIMAP_ERROR_STREAM:
    case MAILIMAP_ERROR_PARSE:
      // Tested before the general case: giving up also records a failure in the state, and would
      // otherwise be graded as a lost connection.
      if (stream_failed() && state_->failure == kAbandonedText) return Grade::Stopped;
      // An answer the guard refused is the server's fault, but the
      // connection is as gone as a lost one.
      if (stream_failed() || code == MAILIMAP_ERROR_STREAM) return Grade::Lost;
      // Left for a parse error on a stream that did not fail: the answer was malformed, but the
      // connection still stands.
      return Grade::Bad;
    case MAILIMAP_ERROR_FATAL:
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      return Grade::Bye;
    case MAILIMAP_ERROR_CONNECTION_REFUSED:
      return Grade::Lost;
    case MAILIMAP_ERROR_PROTOCOL:
      return Grade::Bad;
    case MAILIMAP_ERROR_BAD_STATE:
    case MAILIMAP_ERROR_MEMORY:
    case MAILIMAP_ERROR_INVAL:
      return Grade::Local;
    // Codes that belong to one command, such as MAILIMAP_ERROR_LIST, land here, matching the last
    // lines of worded. A new code that means something else needs a case in both switches.
    default:
      return Grade::No;
  }
}

Result<void> ImapSession::result_of(int code) const {
  if (code == MAILIMAP_NO_ERROR || code == MAILIMAP_NO_ERROR_AUTHENTICATED ||
      code == MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
    return success();
  }
  const Grade grade = grade_of(code);
  // A connection that is gone takes the whole account with it; what a
  // refusal covers only the command knows.
  const bool gone = grade == Grade::Lost || grade == Grade::Bye || grade == Grade::Stopped;
  // A parse error on a failed stream becomes Lost with Scope::Account, while
  // MAILIMAP_ERROR_EXAMINE becomes No with Scope::Unknown, which in_folder later narrows to the
  // folder.
  return Error(error_text(code), grade, gone ? Scope::Account : Scope::Unknown);
}

}  // namespace vo
