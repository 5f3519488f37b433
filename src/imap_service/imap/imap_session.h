// ImapSession: one IMAP connection, owned by the operation that opened it.
//
// Made by ImapClient::connect (connected, not signed in) and handed through
// ImapClient::private_login (signed in). It owns libetpan's `mailimap` and
// the stream under it (TCP, or TLS over TCP). Command families in other
// files call libetpan directly on `raw()`; this type only decides how the
// connection ends and how libetpan's return codes become error texts.
//
// Ending: an operation that succeeded calls `logout()`; every other end
// (an error, a stop, nothing to do) simply drops the session, and the
// destructor closes the socket without sending LOGOUT. Never call
// mailimap_free or mailimap_logout on `raw()` yourself: mailimap_free would
// send a LOGOUT on a dropped connection.
//
// Before any outside text (mailbox name, search value, flag) goes into a
// libetpan command, pass it through `check_command_text` (imap_guard.h):
// libetpan sends CR and LF raw inside quoted strings.
//
// Threads: a session is used by one thread at a time (the task that opened
// it); it may be moved between threads. Every call blocks on the network,
// each read or write limited by ConnectLimits::io.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imap_service/imap/answer_guard.h"
#include "imap_service/imap/imap_guard.h"

struct mailimap;     // libetpan (libetpan/mailimap_types.h)
struct _mailstream;  // libetpan (libetpan/mailstream_types.h)

namespace vo {

struct ImapClient;
class ImapStream;    // imap_stream.h
struct StreamState;  // imap_stream.h: why the stream under a session failed
class TlsConnector;  // tls_stream.h

// Limits of one connection. The TCP connect limit is the system's fixed
// 15 s; tests shorten the time limits to show a time-out without waiting.
struct ConnectLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds handshake{std::chrono::seconds(30)};  // the whole TLS handshake
  std::chrono::milliseconds greeting{std::chrono::seconds(30)};   // the server's first line
  std::chrono::milliseconds io{std::chrono::minutes(2)};          // each read or write afterwards
  // What the server may send (answer_guard.h).
  AnswerLimits answers;
  // While the connection is being opened and signed in (not afterwards),
  // asked a few times a second: true closes it at once, and the step under
  // way fails with "the job was stopped" in its text. Jobs pass a look at
  // their stop (job_connect_limits); browsing reads pass nothing.
  std::function<bool()> abandon;
};

class ImapSession {
 public:
  // A session over a stream that is already connected (and, for TLS,
  // through its handshake), not yet greeted: what ImapClient::connect
  // answers. Tests and fuzzing use it to run the IMAP code over streams
  // of their own. `starttls`, when given, is the trust that private_login
  // upgrades the connection with before it signs in.
  static Result<ImapSession> over_stream(std::unique_ptr<ImapStream> stream, const ConnectLimits& limits,
                                         std::shared_ptr<const TlsConnector> starttls = nullptr);

  ImapSession(ImapSession&& other) noexcept;
  ImapSession& operator=(ImapSession&& other) noexcept;
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;
  // Drops the connection without LOGOUT.
  ~ImapSession();

  // libetpan's session, for the command families. Null once the session
  // has logged out or was moved from. The pointer stays owned by this
  // object. Before private_login it has no stream yet: the server's
  // greeting is read as the first step of the sign-in.
  mailimap* raw() const { return imap_; }

  // True after a successful private_login.
  bool signed_in() const { return signed_in_; }

  // Whether the server announced `capability` (RFC 3501 section 7.2.1),
  // in its greeting or in an answer since; no CAPABILITY command is sent.
  // Case is ignored. libetpan's own mailimap_has_extension must not be
  // used: a capability list a server left empty ("[CAPABILITY ]") makes it
  // read through a null pointer.
  bool offers(std::string_view capability) const;

  // The socket under the session, for a watcher that may shut it down
  // from another thread (shutdown only, never close); -1 when there is
  // none.
  int socket_fd() const;

  // Sends LOGOUT and closes the connection, whatever the answer. An error
  // carries the library's error text (see error_text), for example a NO
  // answer or a lost connection. Calling it twice, or on a moved-from
  // session, answers an error.
  Result<void> logout();

  // The library's error text for a libetpan return code of a command run
  // on this session: the server's text for a NO or BAD answer or a BYE,
  // the reason of a failed read or write (closed by the server, time-out,
  // TLS error), or a short description otherwise. Never contains anything
  // we sent. Meant for the `{}` of the operations' error formats.
  std::string error_text(int code) const;
  // The same for an answer read apart from libetpan (the APPEND pipeline
  // reads its own): `server_text` is that answer's text.
  std::string error_text(int code, std::string_view server_text) const;

  // Success for MAILIMAP_NO_ERROR and its two variants, else an error
  // with error_text(code), graded by grade_of(code); a connection that is
  // gone (lost, BYE, stopped) is scoped to the account, a NO or BAD is
  // left for the command's caller to scope.
  Result<void> result_of(int code) const;

  // What a libetpan return code says happened: the server's NO, BAD or
  // BYE, a lost connection (a refused answer included: the connection is
  // unusable after it), a wait given up because the job was stopped, or
  // our own refusal.
  Grade grade_of(int code) const;

  // The TLS handshake of STARTTLS, once the server has agreed to it, over
  // a session made with STARTTLS trust (needs_starttls). Refused when the
  // server sent anything past its answer. Errors are complete texts:
  // "TLS handshake failed for {host}: {reason}".
  Result<void> start_tls(const std::string& host);

 private:
  friend struct ImapClient;

  ImapSession(mailimap* imap, _mailstream* stream, std::shared_ptr<StreamState> state, ConnectLimits limits,
              std::shared_ptr<const TlsConnector> starttls);
  void drop();
  bool stream_failed() const;
  // error_text with the server's text, where there is one.
  std::string worded(int code, const std::string* server_text) const;
  // Attaches the stream and reads the greeting within the greeting limit
  // (libetpan return code).
  int read_greeting();
  // Whether the greeting did not come within its limit.
  bool greeting_timed_out() const;
  // Whether private_login must upgrade with STARTTLS before it signs in.
  bool needs_starttls() const { return starttls_ != nullptr; }
  // Signed in: a stop no longer cuts the connection.
  void mark_signed_in();

  mailimap* imap_ = nullptr;
  _mailstream* pending_stream_ = nullptr;  // owned until read_greeting hands it to imap_
  std::shared_ptr<StreamState> state_;
  ConnectLimits limits_;
  std::shared_ptr<const TlsConnector> starttls_;
  bool signed_in_ = false;
};

}  // namespace vo
