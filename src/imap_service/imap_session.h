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
#include <memory>
#include <string>

#include "common/result.h"
#include "imap_service/imap_guard.h"

struct mailimap;     // libetpan (libetpan/mailimap_types.h)
struct _mailstream;  // libetpan (libetpan/mailstream_types.h)

namespace vo {

struct ImapClient;
struct StreamNote;  // imap_stream.h: why the stream under a session failed

// Time limits of one connection. The TCP connect limit is the system's
// fixed 15 s; tests shorten it to show the time-out without waiting.
struct ConnectLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds handshake{std::chrono::seconds(30)};  // the whole TLS handshake
  std::chrono::milliseconds io{std::chrono::minutes(2)};          // each read or write afterwards
};

class ImapSession {
 public:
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

  // Success for MAILIMAP_NO_ERROR and its two variants, else
  // Error(error_text(code)).
  Result<void> result_of(int code) const;

 private:
  friend struct ImapClient;

  ImapSession(mailimap* imap, _mailstream* stream, std::shared_ptr<const StreamNote> note);
  void drop();
  bool stream_failed() const;
  // Attaches the stream and reads the greeting (libetpan return code).
  int read_greeting();

  mailimap* imap_ = nullptr;
  _mailstream* pending_stream_ = nullptr;  // owned until read_greeting hands it to imap_
  std::shared_ptr<const StreamNote> note_;
  bool signed_in_ = false;
};

}  // namespace vo
