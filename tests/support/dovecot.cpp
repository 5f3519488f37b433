/*
 * Runs a private Dovecot server as a child process and fills and inspects its mailboxes over IMAP.
 * Construction writes the certificate and password files into a temporary directory, then
 * start_once chooses ports, writes the configuration, forks and waits for the server's greeting.
 * The users in `options_` are the source for both the password files and the credentials handed
 * out, so the two agree. The mailbox methods each log in on the plain port with a short-lived
 * client, and therefore need a running server. `pid_` names the process and its group; stop and
 * start_once keep it at -1 while nothing runs.
 */
#include "support/dovecot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.h"

namespace vo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Started by this exact path without a search. If it is missing, the child exits with 127 and
// start_once reports a failed start.
constexpr const char* kDovecotBinary = "/usr/sbin/dovecot";

// Needs at least one argument, since the first one names the subcommand in the error text.
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_process(argv);
  if (r.exit_code != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + r.err);
}

// Whether ::1 can be bound here; Dovecot then listens there too, so a
// client that resolves "localhost" to ::1 first still finds it.
// Asked each time: a test may run Dovecot in a network namespace of its own.
bool has_ipv6_loopback() {
  // Failing to create the socket means there is no IPv6 support at all, which counts as no
  // loopback.
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The port stays zero, so the kernel picks a free one and the bind tests the address alone.
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Who Dovecot's processes run as. As root they drop to Dovecot's own
// users and the mail belongs to nobody; as anyone else every process stays
// the invoking user (a user cannot switch users or chroot), and the mail is
// that user's own.
struct RunAs {
  // For root the names below stay empty; the configuration then uses Dovecot's own users instead.
  bool root = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string user;
  std::string group;
};

const RunAs& run_as() {
  // Worked out once and kept for the process. If the lambda throws, the static stays uninitialized
  // and the next call tries again.
  static const RunAs who = [] {
    RunAs r;
    r.uid = geteuid();
    r.gid = getegid();
    r.root = r.uid == 0;
    if (r.root) return r;
    const passwd* pw = getpwuid(r.uid);
    const group* gr = getgrgid(r.gid);
    if (pw == nullptr || gr == nullptr)
      throw std::runtime_error("Dovecot needs the names of uid " + std::to_string(r.uid) + " and gid " +
                               std::to_string(r.gid) + ", which have no passwd or group entry");
    // The entry lies in storage that later lookups may overwrite, so the names are copied out
    // here.
    r.user = pw->pw_name;
    r.group = gr->gr_name;
    return r;
  }();
  return who;
}

bool is_ip_literal(const std::string& name) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. Only the return value
  // matters.
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// A CA made once per process: key and certificate in a directory that lives
// as long as the process.
class TestCa {
 public:
  explicit TestCa(const std::string& name) {
    // `-nodes` leaves the key without a passphrase, so openssl never stops to ask. The CA flag and
    // keyCertSign are what let this certificate sign others. `dir_` is a member and so already
    // exists when this body runs.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key().string(), "-out", cert().string(), "-days", "2", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  }
  fs::path key() const { return dir_.path() / "ca.key"; }
  fs::path cert() const { return dir_.path() / "ca.crt"; }

  // Signs a fresh server key for `names` into dir/server.{key,crt}.
  void issue_server_cert(const fs::path& dir, const std::vector<std::string>& names) const {
    std::string san;
    for (const auto& n : names) san += (san.empty() ? "" : ",") + std::string(is_ip_literal(n) ? "IP:" : "DNS:") + n;
    // The extensions go through a file because the signing step below does not take them over from
    // the request by default.
    write_file(dir / "server.ext", "subjectAltName=" + san +
                                       "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n");
    // The first name also becomes the subject, so the list must not be empty.
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             (dir / "server.key").string(), "-out", (dir / "server.csr").string(), "-subj",
             "/CN=" + names.front()});
    openssl({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", cert().string(), "-CAkey",
             key().string(), "-CAcreateserial", "-out", (dir / "server.crt").string(), "-days", "2", "-extfile",
             (dir / "server.ext").string()});
  }

 private:
  TempDir dir_;
};

const TestCa& trusted_ca() {
  // Created on first use, so a process that needs no certificate never runs openssl. Later servers
  // share it, which keeps one CA file valid for all of them.
  static const TestCa ca("Vantorel Test CA");
  return ca;
}

const TestCa& untrusted_ca() {
  // ca_file() never hands out this certificate, so a client that follows trust_ca() has no reason
  // to accept servers signed by it.
  static const TestCa ca("Unknown Test CA");
  return ca;
}

// Makes an IMAP quoted string, with a backslash before each quote and backslash: `a"b` becomes
// `"a\"b"`. This form cannot hold line breaks, and one would end the command early, so they throw.
std::string quoted(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) throw std::runtime_error("seeding text with a line break");
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One response of the server: its text with literals left as "{n}", and the
// literals' bytes in order.
struct Response {
  std::string text;
  std::vector<std::string> literals;
};

// The fixture's own small IMAP client for seeding and checks.
class SeedClient {
 public:
  // The log is passed as a function and read only when an error is built, so the message shows
  // what the server had written by then. The greeting must be read first, or it would be taken for
  // a response to LOGIN.
  SeedClient(std::uint16_t port, const std::string& user, const std::string& password,
             std::function<std::string()> log)
      : socket_(LineSocket::connect(port)), log_(std::move(log)) {
    std::string greeting = socket_.read_line();
    if (greeting.rfind("* OK", 0) != 0) throw std::runtime_error("Dovecot greeting: " + greeting);
    run("LOGIN " + quoted(user) + " " + quoted(password));
  }
  ~SeedClient() {
    try {
      // The server may already be gone, and an exception leaving a destructor would end the
      // program, so a failed logout is dropped.
      run("LOGOUT");
    } catch (const std::exception&) {
    }
  }

  // Sends one command (literals as LITERAL+ in `command`) and answers the
  // untagged responses; a NO or BAD throws.
  std::vector<Response> run(const std::string& command) {
    const std::string tag = "s" + std::to_string(++tag_);
    // LITERAL+ lets the client send a literal's bytes without waiting for the server's go-ahead,
    // so the whole command fits in one send.
    socket_.send(tag + " " + command + "\r\n");
    std::vector<Response> untagged;
    for (;;) {
      Response r = read_response();
      // The space belongs to the comparison: without it, tag `s1` would also match a line starting
      // with `s10`.
      if (r.text.rfind(tag + " ", 0) == 0) {
        if (r.text.rfind(tag + " OK", 0) != 0) {
          // The command is cut to 80 characters because an APPEND carries the whole message.
          throw std::runtime_error("Dovecot refused `" + command.substr(0, 80) + "`: " + r.text + "\n" + log_());
        }
        return untagged;
      }
      untagged.push_back(std::move(r));
    }
  }

 private:
  // A line ending in `{5}` announces five raw bytes, after which the same response goes on. `* 1
  // FETCH (BODY[] {5}`, five bytes and `)` thus become the text `* 1 FETCH (BODY[] {5})` and one
  // literal.
  Response read_response() {
    Response r;
    for (;;) {
      std::string line = socket_.read_line();
      // A blank line would still have its line ending here, so an empty string is taken as the end
      // of the connection.
      if (line.empty()) throw std::runtime_error("Dovecot closed the seeding connection\n" + log_());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      r.text += line;
      static const std::regex literal(R"(\{(\d+)\}$)");
      std::smatch m;
      // Searches the latest line and not the collected text, where an earlier marker could match
      // again if the rest of the response were empty.
      if (!std::regex_search(line, m, literal)) return r;
      // Read by count, because a literal may contain line breaks and anything else that looks like
      // protocol.
      r.literals.push_back(socket_.read_exact(std::stoul(m[1].str())));
    }
  }

  LineSocket socket_;
  std::function<std::string()> log_;
  int tag_ = 0;
};

// Reverses quoted(). Text that does not start with a quote, such as a bare name, comes back
// unchanged.
std::string unquote(const std::string& text) {
  if (text.size() < 2 || text.front() != '"') return text;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    // The bound keeps a backslash from skipping onto the closing quote. In `"a\"b"` the backslash
    // is passed over and the quote after it is kept, giving `a"b`.
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

void issue_test_certificate(const fs::path& dir, const std::vector<std::string>& names) {
  trusted_ca().issue_server_cert(dir, names);
}

std::string Dovecot::ca_file() { return trusted_ca().cert().string(); }

// Changes the environment of the whole process, replacing an earlier value. Call it before other
// threads read the environment.
void Dovecot::trust_ca() { setenv("VANTOREL_EXTRA_CA_FILE", ca_file().c_str(), 1); }

Dovecot::Dovecot(DovecotOptions options) : options_(std::move(options)) {
  write_files();
  std::string why;
  // A port found free can be taken by another process before Dovecot binds it. A new attempt
  // chooses again, except for ports fixed in the options. No child is left behind by a failed
  // attempt, which matters because a throwing constructor gets no destructor call.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start_once(why)) return;
  }
  throw std::runtime_error("Dovecot did not start: " + why);
}

// Runs before the members are destroyed, so the server is ended before its directory goes.
Dovecot::~Dovecot() { stop(); }

void Dovecot::write_files() {
  const fs::path& d = dir_.path();
  // Under root, Dovecot's processes switch to other users, and these must be able to enter the
  // directory and read in it.
  fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(d / "mail");
  if (run_as().root && chown((d / "mail").c_str(), 65534, 65534) != 0)
    throw std::runtime_error("cannot hand the mail dir to nobody");
  (options_.trusted_ca ? trusted_ca() : untrusted_ca()).issue_server_cert(d, options_.cert_names);
  write_passwd_files();
}

void Dovecot::write_passwd_files() {
  std::string passwd, tokens;
  for (const auto& u : options_.users) {
    // Gives lines such as `u1:{PLAIN}pw`. A user without a token gets no line in the second file,
    // so XOAUTH2 cannot succeed for them.
    passwd += u.name + ":{PLAIN}" + u.password + "\n";
    if (u.token) tokens += u.name + ":{PLAIN}" + *u.token + "\n";
  }
  // Written beside and renamed, so Dovecot never reads half a file.
  write_file(dir() / "passwd.new", passwd);
  write_file(dir() / "tokens.new", tokens);
  fs::rename(dir() / "passwd.new", dir() / "passwd");
  fs::rename(dir() / "tokens.new", dir() / "tokens");
}

// On true, `pid_` is the running master. On false, the child has been reaped and `why` holds the
// output and log.
bool Dovecot::start_once(std::string& why) {
  // Zero means any free port. The choice is made at every start, so restart() can move the server,
  // and a client made by account() earlier keeps the old number.
  plain_port_ = options_.plain_port != 0 ? options_.plain_port : free_port();
  tls_port_ = options_.tls_port != 0 ? options_.tls_port : free_port();
  const std::string d = dir().string();
  std::string conf;
  conf += "base_dir = " + d + "/run\n";
  conf += "state_dir = " + d + "/state\n";
  conf += "instance_name = vo-" + dir().filename().string() + "\n";
  conf += "protocols = imap\n";
  std::string addresses = options_.ipv6_loopback && has_ipv6_loopback() ? "127.0.0.1, ::1" : "127.0.0.1";
  if (!options_.extra_address.empty()) addresses += ", " + options_.extra_address;
  conf += "listen = " + addresses + "\n";
  const RunAs& who = run_as();
  if (who.root) {
    conf += "default_login_user = dovenull\n";
    conf += "default_internal_user = dovecot\n";
    conf += "default_internal_group = dovecot\n";
  } else {
    conf += "default_login_user = " + who.user + "\n";
    conf += "default_internal_user = " + who.user + "\n";
    conf += "default_internal_group = " + who.group + "\n";
    // Dovecot refuses mail users with ids below these limits, so they are lowered or raised to the
    // invoking user's own.
    conf += "first_valid_uid = " + std::to_string(who.uid) + "\n";
    conf += "first_valid_gid = " + std::to_string(who.gid) + "\n";
  }
  // chroot needs root: otherwise the two services chrooted by default that
  // start here (anvil, imap-login) go without.
  const std::string chroot = who.root ? "" : "  chroot =\n";
  conf += "log_path = " + d + "/dovecot.log\n";
  // Records why a sign-in was refused, which is useful because the errors thrown here include the
  // log.
  conf += "auth_verbose = yes\n";
  conf += "ssl = yes\n";
  // The `<` tells Dovecot to take the value from the named file.
  conf += "ssl_cert = <" + d + "/server.crt\n";
  conf += "ssl_key = <" + d + "/server.key\n";
  if (fs::exists("/usr/share/dovecot/dh.pem")) conf += "ssl_dh = </usr/share/dovecot/dh.pem\n";
  conf += "auth_mechanisms = plain login xoauth2\n";
  // The seeding client sends LOGIN over the unencrypted port, which Dovecot may otherwise refuse.
  conf += "disable_plaintext_auth = no\n";
  conf += "auth_failure_delay = 0\n";
  // `%u` is the full user name, so each user has a separate mail directory.
  conf += "mail_location = sdbox:" + d + "/mail/%u\n";
  conf += "namespace inbox {\n";
  conf += "  inbox = yes\n";
  conf += std::string("  separator = ") + options_.separator + "\n";
  conf += "}\n";
  conf += "passdb {\n";
  conf += "  driver = passwd-file\n";
  conf += "  args = scheme=PLAIN username_format=%u " + d + "/passwd\n";
  // Binds each password file to its mechanisms: passwords work for plain and login, tokens only
  // for xoauth2, and neither is accepted in place of the other.
  conf += "  mechanisms = plain login\n";
  conf += "}\n";
  conf += "passdb {\n";
  conf += "  driver = passwd-file\n";
  conf += "  args = scheme=PLAIN username_format=%u " + d + "/tokens\n";
  conf += "  mechanisms = xoauth2\n";
  conf += "}\n";
  conf += "userdb {\n";
  conf += "  driver = static\n";
  // All mail users share one system user, who must be able to write the mail directory prepared in
  // write_files().
  conf += who.root ? std::string("  args = uid=nobody gid=nogroup\n")
                  : "  args = uid=" + std::to_string(who.uid) + " gid=" + std::to_string(who.gid) + "\n";
  conf += "}\n";
  // Without this, anvil doubles the delay of every refused sign-in from
  // 127.0.0.1 (up to 15 s), and tests refuse sign-ins on purpose.
  conf += "service anvil {\n" + chroot;
  conf += "  unix_listener anvil-auth-penalty {\n";
  // Mode 0 keeps Dovecot from creating this socket, so the penalty service cannot be asked.
  conf += "    mode = 0\n";
  conf += "  }\n";
  conf += "}\n";
  conf += "service imap-login {\n" + chroot;
  conf += "  inet_listener imap {\n";
  conf += "    address = " + addresses + "\n";
  conf += "    port = " + std::to_string(plain_port_) + "\n";
  conf += "  }\n";
  conf += "  inet_listener imaps {\n";
  conf += "    address = " + addresses + "\n";
  conf += "    port = " + std::to_string(tls_port_) + "\n";
  conf += "    ssl = yes\n";
  conf += "  }\n";
  conf += "}\n";
  write_file(dir() / "dovecot.conf", conf);
  std::error_code ignored;
  // Removes the log of an earlier attempt, so that a failure shows only its own lines.
  fs::remove(dir() / "dovecot.log", ignored);

  // These strings are built before the fork because allocating memory in the child is not
  // async-signal-safe.
  const std::string conf_path = d + "/dovecot.conf";
  const std::string out_path = d + "/master.out";
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the death signal was requested, and then it would never
    // arrive. A changed parent id reveals that case.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);  // its own group, so stop() ends every Dovecot process at once
    // Catches what Dovecot prints before its log file is in use, such as configuration errors.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // `-F` keeps the master in the foreground. Otherwise it would detach, and the loop below would
    // see the child exit and take that for a failed start.
    execl(kDovecotBinary, "dovecot", "-F", "-c", conf_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An exit this early means the start failed, so there is no point in waiting out the deadline.
    // Resetting `pid_` keeps stop() from signalling a number the system may have given to another
    // process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why = read_file(dir() / "master.out") + log();
      return false;
    }
    try {
      // Ready means a greeting on the plain port and an accepted connection on the TLS port; no
      // handshake is made. A refused connection throws, and the loop tries again shortly after.
      LineSocket plain = LineSocket::connect(plain_port_);
      std::string greeting = plain.read_line(5s);
      LineSocket tls = LineSocket::connect(tls_port_);
      if (greeting.rfind("* OK", 0) == 0) return true;
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  why = "no greeting within 20 s\n" + log();
  stop();
  return false;
}

void Dovecot::stop() {
  // Makes repeated calls harmless, for instance kill_now() followed by the destructor.
  if (pid_ <= 0) return;
  // A graceful master shutdown takes seconds per instance; the test's data
  // is already on disk and the directory goes next, so the whole process
  // group is killed instead.
  kill(-pid_, SIGKILL);
  int status = 0;
  // Reaps the master, so no zombie stays behind for each server a test starts.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void Dovecot::kill_now() { stop(); }

// Mail, certificate and password files stay in the directory and are used again; the configuration
// is written anew.
void Dovecot::restart() {
  stop();
  std::string why;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start_once(why)) return;
  }
  throw std::runtime_error("Dovecot did not start again: " + why);
}

std::string Dovecot::log() const { return read_file(dir() / "dovecot.log"); }

vo::ImapClient Dovecot::account(const std::string& user, bool tls, bool xoauth2, const std::string& host) const {
  vo::ImapClient c;
  c.host = host;
  c.username = user;
  for (const auto& u : options_.users) {
    // A token travels in the password field. An unknown user or a missing token leaves it empty
    // and is not an error, unlike in password_of().
    if (u.name == user) c.password = xoauth2 ? u.token.value_or("") : u.password;
  }
  if (xoauth2) c.client_id = "test-client";
  c.port = tls ? tls_port_ : plain_port_;
  c.use_ssl = tls;
  return c;
}

void Dovecot::add_user(const DovecotUser& user) {
  bool replaced = false;
  for (auto& u : options_.users) {
    if (u.name == user.name) {
      // Replaces the whole record, so a new record without a token also takes the old token away.
      u = user;
      replaced = true;
    }
  }
  if (!replaced) options_.users.push_back(user);
  write_passwd_files();
}

std::string Dovecot::password_of(const std::string& user) const {
  for (const auto& u : options_.users) {
    if (u.name == user) return u.password;
  }
  throw std::runtime_error("no such test user: " + user);
}

void Dovecot::create_mailbox(const std::string& mailbox, const std::string& user) {
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  // The name is sent as given, without any encoding, so a name outside ASCII must already be in
  // the form IMAP uses.
  c.run("CREATE " + quoted(mailbox));
}

void Dovecot::delete_mailbox(const std::string& mailbox, const std::string& user) {
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  c.run("DELETE " + quoted(mailbox));
}

void Dovecot::append(const std::string& mailbox, const std::string& message, const std::vector<std::string>& flags,
                     const std::string& internal_date, const std::string& user) {
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  std::string command = "APPEND " + quoted(mailbox);
  std::string flag_list;
  for (const auto& f : flags) flag_list += (flag_list.empty() ? "" : " ") + f;
  command += " (" + flag_list + ")";
  // Without a date the server stamps the message with the current time.
  if (!internal_date.empty()) command += " " + quoted(internal_date);
  // The count is in bytes and the `+` marks a literal sent without waiting: `hello` becomes
  // `{5+}`, a line break and the five bytes. run() adds the line break that ends the command.
  command += " {" + std::to_string(message.size()) + "+}\r\n" + message;
  c.run(command);
}

void Dovecot::append_all(const std::string& mailbox, const std::vector<std::string>& messages,
                         const std::string& user) {
  // One login serves all messages. A refusal throws at once, and the messages stored before it
  // remain.
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  for (const auto& m : messages)
    c.run("APPEND " + quoted(mailbox) + " {" + std::to_string(m.size()) + "+}\r\n" + m);
}

std::vector<std::string> Dovecot::mailboxes(const std::string& user) {
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  std::vector<std::string> names;
  // * LIST (\HasNoChildren) "/" name   -- the name quoted, bare or a literal
  static const std::regex list(R"re(^\* LIST \([^)]*\) (?:NIL|"(?:[^"\\]|\\.)*") (.*)$)re");
  for (const Response& r : c.run(R"(LIST "" "*")")) {
    std::smatch m;
    if (!std::regex_match(r.text, m, list)) continue;
    // When the name came as a literal, the matched text is only its `{n}` marker, so the literal's
    // bytes are used instead.
    names.push_back(r.literals.empty() ? unquote(m[1].str()) : r.literals.front());
  }
  return names;
}

std::vector<StoredMessage> Dovecot::messages(const std::string& mailbox, const std::string& user) {
  SeedClient c(plain_port_, user, password_of(user), [this] { return log(); });
  // Opens the mailbox read-only, and BODY.PEEK does not mark messages as read, so looking changes
  // nothing a test may check later.
  c.run("EXAMINE " + quoted(mailbox));
  std::vector<StoredMessage> out;
  static const std::regex uid(R"(UID (\d+))");
  static const std::regex flags(R"(FLAGS \(([^)]*)\))");
  static const std::regex date(R"re(INTERNALDATE "([^"]*)")re");
  for (const Response& r : c.run("UID FETCH 1:* (UID FLAGS INTERNALDATE BODY.PEEK[])")) {
    // The server may mix in other untagged lines. An empty mailbox yields no FETCH line and so an
    // empty result.
    if (r.text.find(" FETCH (") == std::string::npos) continue;
    StoredMessage m;
    std::smatch match;
    // The patterns see the text without the message body, which was split off as a literal, so a
    // mail containing `UID 5` cannot confuse them.
    if (std::regex_search(r.text, match, uid)) m.uid = static_cast<std::uint32_t>(std::stoul(match[1].str()));
    if (std::regex_search(r.text, match, flags)) {
      std::istringstream words(match[1].str());
      for (std::string f; words >> f;) {
        // `\Recent` is set by the server for a session and is not stored with the message, so it
        // would make comparisons depend on who looked first.
        if (f != "\\Recent") m.flags.push_back(f);
      }
    }
    if (std::regex_search(r.text, match, date)) m.internal_date = match[1].str();
    if (!r.literals.empty()) m.raw = r.literals.front();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace vo::test
