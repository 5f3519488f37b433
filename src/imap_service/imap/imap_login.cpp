// ImapClient::private_login: the greeting, STARTTLS where the connection
// must be upgraded (RFC 3501 section 6.2.1, RFC 8314), then LOGIN, or SASL
// XOAUTH2 (RFC 3501 section 6.2.2 AUTHENTICATE; Google's XOAUTH2 mechanism)
// with an access token.
#include <gnutls/gnutls.h>
#include <libetpan/libetpan.h>

#include <cstring>
#include <functional>
#include <utility>

#include "imap_service/mime/base64.h"
#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/net/tcp_stream.h"

namespace vo {

namespace {

constexpr const char* kNoEncryption = "The server does not offer encryption; the password was not sent.";

// After the credentials, a server that refuses them sends one more
// continuation (an error description) and expects an empty line; a server
// that keeps asking is not answered forever.
constexpr int kMaxEmptyAnswers = 3;

// Writes `bytes` and flushes; libetpan's privacy flag keeps them out of its
// stream log (which we never enable) should anyone turn it on.
bool send_private(mailstream* stream, const std::string& bytes) {
  mailstream_set_privacy(stream, 0);
  const bool ok = mailstream_write(stream, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  mailstream_flush(stream) == 0;
  mailstream_set_privacy(stream, 1);
  return ok;
}

bool starts_with(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

// The XOAUTH2 client response; the server's challenge does not change it.
std::string xoauth2_response(const std::string& user, const std::string& access_token) {
  return "user=" + user + "\x01" + "auth=Bearer " + access_token + "\x01\x01";
}

// AUTHENTICATE XOAUTH2 without an initial response: the credentials answer
// the first continuation request, an empty line answers each later one (at
// most kMaxEmptyAnswers), untagged lines are skipped, and the tagged line
// ends the exchange. Answers a libetpan code, or -1 with `why` set when we
// gave up.
int authenticate_xoauth2(mailimap* imap, const std::string& response, std::string& why) {
  int r = mailimap_send_current_tag(imap);
  if (r != MAILIMAP_NO_ERROR) return r;
  static const std::string command = "AUTHENTICATE XOAUTH2\r\n";
  if (mailstream_write(imap->imap_stream, command.data(), command.size()) < 0 ||
      mailstream_flush(imap->imap_stream) != 0) {
    return MAILIMAP_ERROR_STREAM;
  }
  int continuations = 0;
  for (;;) {
    const char* line = mailimap_read_line(imap);
    if (line == nullptr) return MAILIMAP_ERROR_STREAM;
    if (starts_with(line, "+")) {
      if (continuations > kMaxEmptyAnswers) {
        why = "the server kept asking for more after the credentials were refused";
        return -1;
      }
      const std::string answer = continuations == 0 ? base64_encode(response) + "\r\n" : "\r\n";
      ++continuations;
      if (!send_private(imap->imap_stream, answer)) return MAILIMAP_ERROR_STREAM;
      continue;
    }
    if (starts_with(line, "* ") && !starts_with(line, "* BYE")) continue;
    // The tagged completion (or a BYE): libetpan parses it from its buffer.
    mailimap_response* raw = nullptr;
    r = mailimap_parse_response(imap, &raw);
    OwnedResponse parsed(raw);
    if (r != MAILIMAP_NO_ERROR) return r;
    const int state = parsed->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
    if (state != MAILIMAP_RESP_COND_STATE_OK) return MAILIMAP_ERROR_LOGIN;
    imap->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    return MAILIMAP_NO_ERROR;
  }
}

// STARTTLS on a greeted plain connection. The capabilities come from the
// greeting when it lists them, else from a CAPABILITY command. A server
// that does not offer STARTTLS, or refuses it, gets nothing more: no user
// name, no password. Errors are complete texts except those of the
// library, which `failed` words.
Result<void> upgrade_to_tls(ImapSession& session, const std::string& host,
                            const std::function<Error(const std::string&)>& failed) {
  mailimap* imap = session.raw();
  const bool known = imap->imap_connection_info != nullptr && imap->imap_connection_info->imap_capability != nullptr;
  if (!known) {
    mailimap_capability_data* capabilities = nullptr;
    const int r = mailimap_capability(imap, &capabilities);
    const OwnedCapabilities answered(capabilities);  // only the return code matters here
    if (r == MAILIMAP_ERROR_CAPABILITY || r == MAILIMAP_ERROR_PROTOCOL) return Error(kNoEncryption);
    if (r != MAILIMAP_NO_ERROR) return failed(session.error_text(r));
  }
  if (!session.offers("STARTTLS")) return Error(kNoEncryption);
  const int r = mailimap_starttls(imap);
  // libetpan itself refuses an OK that arrives with more bytes behind it
  // (CVE-2020-15953), as start_tls below does.
  if (imap->imap_stream != nullptr && imap->imap_stream->read_buffer_len > 0) {
    return Error("TLS handshake failed for " + host + ": " + kSlippedIn);
  }
  if (r == MAILIMAP_ERROR_STARTTLS || r == MAILIMAP_ERROR_PROTOCOL) return Error(kNoEncryption);
  if (r != MAILIMAP_NO_ERROR) return failed(session.error_text(r));
  return session.start_tls(host);
}

}  // namespace

Result<ImapSession> ImapClient::private_login(ImapSession client) const {
  const bool oauth = uses_xoauth2();
  // A refusal of the sign-in itself is graded apart from a connection
  // lost on the way: only the first is final for the account.
  Grade grade = Grade::SignIn;
  auto failed = [&](const std::string& text) -> Error {
    const Grade g = std::exchange(grade, Grade::SignIn);
    if (!oauth) return Error("Login failed: " + text, g, Scope::Account);
    if (refresh_token) return Error("OAuth2 Login failed: " + text + ". Token might be expired.", g, Scope::Account);
    return Error("OAuth2 Login failed: " + text, g, Scope::Account);
  };
  const auto graded = [&](int code) {
    const Grade g = client.grade_of(code);
    if (g != Grade::No && g != Grade::Bad) grade = g;
    return client.error_text(code);
  };

  // Checked before the first byte goes out: a line break in a password
  // would otherwise start a command of its own on the server.
  Result<void> allowed = oauth ? check_xoauth2_text("user name", username) : check_command_text("user name", username);
  if (allowed) {
    allowed = oauth ? check_xoauth2_text("access token", password) : check_command_text("password", password);
  }
  if (!allowed) return failed(allowed.error_text());

  int r = client.read_greeting();
  if (r != MAILIMAP_NO_ERROR && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && r != MAILIMAP_NO_ERROR_AUTHENTICATED) {
    // Silence from the start is typical of plain IMAP spoken to a TLS port.
    if (client.greeting_timed_out()) {
      return Error("No greeting from the server within " + describe_limit(client.limits_.greeting) +
                   " (is TLS set right for this port?)");
    }
    return failed(graded(r));
  }

  if (client.needs_starttls()) {
    // PREAUTH leaves no moment for STARTTLS: the session would run in clear.
    if (r == MAILIMAP_NO_ERROR_AUTHENTICATED) return Error(kNoEncryption);
    if (auto up = upgrade_to_tls(client, host, failed); !up) return up.error();
  }

  if (!oauth) {
    r = mailimap_login(client.raw(), username.c_str(), password.c_str());
    if (r != MAILIMAP_NO_ERROR) return failed(graded(r));
  } else {
    std::string why;
    r = authenticate_xoauth2(client.raw(), xoauth2_response(username, password), why);
    if (r < 0) return failed(why);
    if (r != MAILIMAP_NO_ERROR) return failed(graded(r));
  }
  client.mark_signed_in();
  return client;
}

}  // namespace vo
