// A private Dovecot IMAP server for tests (Debian package dovecot-imapd).
//
// Each Dovecot object starts its own master process (`dovecot -F`) in a
// fresh temp directory, on two free loopback ports: plain IMAP and
// implicit TLS. The destructor stops it and removes the directory, so a
// test starts what it needs and several instances can run at once, also
// with different hierarchy separators. Dovecot runs as root here (the
// sandbox's test user) and drops to dovenull/dovecot/nobody itself.
//
// TLS: a test CA is made once per test process (openssl CLI, EC keys, valid
// two days) and signs each instance's server certificate, whose subject
// alternative names default to `localhost` and `127.0.0.1`. The CA's file
// is `ca_file()`; `trust_ca()` puts it into VANTOREL_EXTRA_CA_FILE so the
// client under test trusts every instance of the process. `trusted_ca =
// false` signs the certificate with another CA that nobody trusts.
//
// Sign-in: LOGIN/PLAIN against a passwd-file of user and password; XOAUTH2
// against a second passwd-file that holds each user's access token as its
// password (a refused token gets Dovecot's JSON error continuation, then
// NO). `auth_failure_delay = 0` and no growing per-IP auth penalty, so a
// refusal takes about half a second.
//
// Seeding and checking go through a small IMAP client of the fixture's own
// over the plain port (not the code under test): create_mailbox, append
// (flags and internal date), mailboxes, messages. Failures throw
// std::runtime_error with Dovecot's answer and the tail of its log.
//
// The master gets SIGTERM when the thread that made the object ends (Linux
// parent-death signal), so a crashed test leaves no server behind: make the
// object on the test's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "imap_service/imap/imap_client.h"
#include "support/process.h"

namespace vo::test {

struct DovecotUser {
  std::string name;
  std::string password;
  std::optional<std::string> token;  // XOAUTH2 access token; none: XOAUTH2 always refused
};

struct DovecotOptions {
  char separator = '/';  // hierarchy separator of the one (inbox) namespace
  std::vector<DovecotUser> users = {{"alice", "secret", "alice-token"}};
  std::vector<std::string> cert_names = {"localhost", "127.0.0.1"};  // DNS names or IP addresses
  bool trusted_ca = true;
  // Listens on this IPv4 address too (an address of the calling thread's
  // network namespace, see network_namespace.h); empty: loopback only.
  std::string extra_address = "";
  // Listens on ::1 too, where the machine has IPv6 loopback.
  bool ipv6_loopback = true;
  // Fixed listening ports (0: a free port each). A fixed port must be free:
  // the end-to-end tests use 993 inside a network namespace of their own.
  std::uint16_t plain_port = 0;
  std::uint16_t tls_port = 0;
};

struct StoredMessage {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;  // as the server writes them, \Recent left out
  std::string internal_date;       // "17-Jul-2024 10:00:00 +0000"
  std::string raw;                 // the message bytes
};

// A fresh server key and a certificate of the trusted test CA for `names`
// (DNS names or IP addresses), written to dir/server.key and
// dir/server.crt: for scripted servers that speak TLS.
void issue_test_certificate(const std::filesystem::path& dir, const std::vector<std::string>& names);

class Dovecot {
 public:
  explicit Dovecot(DovecotOptions options = {});
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  std::uint16_t plain_port() const { return plain_port_; }
  std::uint16_t tls_port() const { return tls_port_; }
  char separator() const { return options_.separator; }

  // PEM file of the trusted test CA (the same for every instance of the process).
  static std::string ca_file();
  // Sets VANTOREL_EXTRA_CA_FILE to ca_file() for this process.
  static void trust_ca();

  // An account record for `user` on this server: host "127.0.0.1" (or
  // `host`), the plain or TLS port, the user's password; for `xoauth2` the
  // token as password and client_id set, so the sign-in is XOAUTH2.
  vo::ImapClient account(const std::string& user = "alice", bool tls = false, bool xoauth2 = false,
                         const std::string& host = "127.0.0.1") const;

  // Adds or replaces a user; Dovecot rereads its passwd-files on change.
  void add_user(const DovecotUser& user);

  // Seeding and checking as `user`. Mailbox names go out as quoted strings
  // (`"` and `\` escaped); a CR or LF in one throws.
  void create_mailbox(const std::string& mailbox, const std::string& user = "alice");
  void delete_mailbox(const std::string& mailbox, const std::string& user = "alice");
  // APPEND with the given flags ("\\Seen", "$Label") and internal date
  // ("17-Jul-2024 10:00:00 +0000"; empty: the server's time).
  void append(const std::string& mailbox, const std::string& message,
              const std::vector<std::string>& flags = {}, const std::string& internal_date = "",
              const std::string& user = "alice");
  // Many messages over one connection, in order, without flags or dates.
  void append_all(const std::string& mailbox, const std::vector<std::string>& messages,
                  const std::string& user = "alice");
  // Every mailbox name of `user` (LIST "" "*"), in the server's order.
  std::vector<std::string> mailboxes(const std::string& user = "alice");
  // Every message of `mailbox` in UID order; an absent mailbox throws.
  std::vector<StoredMessage> messages(const std::string& mailbox, const std::string& user = "alice");

  // Kills every process of the server at once (SIGKILL), as a crash would;
  // the mail stays on disk. restart() starts it again on that mail, on new
  // ports.
  void kill_now();
  void restart();

  // Dovecot's log so far (for failure messages).
  std::string log() const;
  // The master process, which leads the process group of every Dovecot
  // process of this instance (-1 while none runs).
  pid_t master_pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  void write_files();
  void write_passwd_files();
  bool start_once(std::string& why);
  void stop();
  std::string password_of(const std::string& user) const;

  DovecotOptions options_;
  TempDir dir_;
  std::uint16_t plain_port_ = 0;
  std::uint16_t tls_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vo::test
