// vo-floor-fetch: the one-connection floor of the benchmark. Signs in over
// TLS and, per folder, sends EXAMINE and one UID FETCH 1:* (BODY.PEEK[])
// together, reads every body and drops it: what any client must spend at
// least to read a whole account over one connection.
//
//   vo-floor-fetch --port PORT --user USER --ca CA_FILE [--host HOST]
//                  [--converter PATH --out DIR] <<<PASSWORD
//
// With --converter, every body goes instead to that converter as the app
// sends it (an init line for eml files in DIR, one convert line per
// message with the body in base64, then done), the converter's answers
// dropped: the least an export through the converter must spend, the same
// reading with nothing between the socket and the converter's input.
//
// The password comes as one line on standard input. Prints "MESSAGES BYTES"
// (bodies read, their bytes) once every folder is read and the converter,
// if any, has ended; errors go to standard error with exit status 1.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/mime/base64.h"

extern char** environ;

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

class Connection {
 public:
  Connection(const std::string& host, const std::string& port, const std::string& ca_file) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) fail("cannot resolve " + host);
    fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd_ >= 0 && connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) fail(std::string("cannot connect: ") + std::strerror(errno));
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    check(gnutls_certificate_allocate_credentials(&credentials_), "credentials");
    if (gnutls_certificate_set_x509_trust_file(credentials_, ca_file.c_str(), GNUTLS_X509_FMT_PEM) <= 0)
      fail("no CA certificate in " + ca_file);
    check(gnutls_init(&session_, GNUTLS_CLIENT), "init");
    check(gnutls_set_default_priority(session_), "priority");
    check(gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_), "credentials");
    gnutls_session_set_verify_cert(session_, host.c_str(), 0);
    gnutls_transport_set_int(session_, fd_);
    int rc;
    do rc = gnutls_handshake(session_);
    while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    check(rc, "handshake");
  }
  ~Connection() {
    if (session_ != nullptr) gnutls_deinit(session_);
    if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
    if (fd_ >= 0) close(fd_);
  }

  void send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = gnutls_record_send(session_, text.data() + done, text.size() - done);
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      if (n < 0) check(static_cast<int>(n), "send");
      done += static_cast<std::size_t>(n);
    }
  }

  // One response line, the bytes of its literals left out (counted in
  // `literal_bytes`, one each in `literals`, and handed to `on_literal`
  // where it is set).
  std::string read_response() {
    std::string line;
    for (;;) {
      const std::size_t end = read_line(line);
      const std::string_view text(line.data(), end);
      if (text.empty() || text.back() != '}') return line.substr(0, end);
      const auto open = text.rfind('{');
      if (open == std::string_view::npos) return line.substr(0, end);
      const std::uint64_t size = std::stoull(std::string(text.substr(open + 1, text.size() - open - 2)));
      if (on_literal) {
        literal_.clear();
        take(size, literal_);
        on_literal(literal_);
      } else {
        skip(size);
      }
      literal_bytes += size;
      ++literals;
      line.resize(end);
    }
  }

  std::uint64_t literal_bytes = 0;
  std::uint64_t literals = 0;
  std::function<void(const std::string&)> on_literal;

 private:
  static void check(int rc, const char* what) {
    if (rc < 0) fail(std::string(what) + ": " + gnutls_strerror(rc));
  }

  void fill() {
    for (;;) {
      const ssize_t n = gnutls_record_recv(session_, buffer_.data(), buffer_.size());
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      if (n == 0) fail("the server closed the connection");
      if (n < 0) check(static_cast<int>(n), "receive");
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      return;
    }
  }

  // Appends up to CRLF to `line` (CRLF left out); answers the line's length.
  std::size_t read_line(std::string& line) {
    for (;;) {
      if (at_ == end_) fill();
      const char* start = buffer_.data() + at_;
      const void* lf = std::memchr(start, '\n', end_ - at_);
      const std::size_t take = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1
                                             : end_ - at_;
      line.append(start, take);
      at_ += take;
      if (lf != nullptr) {
        std::size_t n = line.size() - 1;
        if (n > 0 && line[n - 1] == '\r') --n;
        return n;
      }
    }
  }

  void skip(std::uint64_t size) {
    while (size > 0) {
      if (at_ == end_) fill();
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
      at_ += take;
      size -= take;
    }
  }

  void take(std::uint64_t size, std::string& into) {
    while (size > 0) {
      if (at_ == end_) fill();
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
      into.append(buffer_.data() + at_, n);
      at_ += n;
      size -= n;
    }
  }

  std::string literal_;
  int fd_ = -1;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  std::vector<char> buffer_ = std::vector<char>(256 * 1024);
  std::size_t at_ = 0, end_ = 0;
};

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The converter as a child: its input a pipe written line by line, its
// answers and errors dropped.
class Converter {
 public:
  Converter(const std::string& path, const std::string& out_dir) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* args[] = {const_cast<char*>(path.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];
    if (rc != 0) fail("cannot start " + path + ": " + std::strerror(rc));
    write(R"({"action":"init","combineIntoSingleFile":false,"folderName":"Migration_Export","format":"eml",)"
          R"("namingConvention":"default","outputPath":)" + quoted(out_dir) +
          R"(,"splitPstMbox":false,"splitSizeBytes":0})" "\n");
  }

  void convert(const std::string& body, const std::string& folder) {
    line_.assign(R"({"action":"convert","emlBase64":")");
    vo::append_base64(line_, body);
    line_ += R"(","folder":)" + quoted(folder) + "}\n";
    write(line_);
  }

  // Sends done, closes the input and waits for the converter to end.
  void finish() {
    write("{\"action\":\"done\"}\n");
    close(input_);
    input_ = -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("the converter failed");
  }

  ~Converter() {
    if (input_ >= 0) close(input_);
  }

 private:
  void write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(input_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(std::string("cannot write to the converter: ") + std::strerror(errno));
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::string line_;
};

class Client {
 public:
  explicit Client(Connection& connection) : c_(connection) {}

  // Sends `command` under a new tag and reads up to its completion;
  // `untagged` sees every other line. Answers the completion's status.
  template <typename F>
  std::string run(const std::string& command, F&& untagged) {
    const std::string tag = "f" + std::to_string(++tags_);
    c_.send(tag + " " + command + "\r\n");
    return until(tag, untagged);
  }

  template <typename F>
  std::string until(const std::string& tag, F&& untagged) {
    for (;;) {
      std::string line = c_.read_response();
      if (line.compare(0, tag.size() + 1, tag + " ") == 0) return line.substr(tag.size() + 1);
      untagged(line);
    }
  }

  std::string next_tag() { return "f" + std::to_string(++tags_); }

 private:
  Connection& c_;
  int tags_ = 0;
};

// The mailbox name at the end of a LIST line: quoted or an atom.
std::string listed_name(const std::string& line) {
  if (!line.empty() && line.back() == '"') {
    std::string name;
    std::size_t i = line.size() - 1;
    std::size_t open = line.rfind('"', i - 1);
    while (open != std::string::npos && open > 0 && line[open - 1] == '\\') open = line.rfind('"', open - 2);
    if (open == std::string::npos) fail("cannot read " + line);
    for (std::size_t j = open + 1; j < i; ++j) {
      if (line[j] == '\\' && j + 1 < i) ++j;
      name += line[j];
    }
    return name;
  }
  return line.substr(line.rfind(' ') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "localhost", port, user, ca, converter_path, out_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--port") port = argv[i + 1];
    else if (name == "--user") user = argv[i + 1];
    else if (name == "--ca") ca = argv[i + 1];
    else if (name == "--host") host = argv[i + 1];
    else if (name == "--converter") converter_path = argv[i + 1];
    else if (name == "--out") out_dir = argv[i + 1];
  }
  std::string password;
  if (port.empty() || user.empty() || ca.empty() || converter_path.empty() != out_dir.empty() ||
      !std::getline(std::cin, password)) {
    std::fputs("usage: vo-floor-fetch --port PORT --user USER --ca CA_FILE [--host HOST]"
               " [--converter PATH --out DIR] <<<PASSWORD\n", stderr);
    return 2;
  }
  try {
    Connection connection(host, port, ca);
    Client client(connection);
    const auto ignore = [](const std::string&) {};
    if (connection.read_response().rfind("* OK", 0) != 0) fail("no greeting");
    if (client.run("LOGIN " + quoted(user) + " " + quoted(password), ignore).rfind("OK", 0) != 0)
      fail("the sign-in was refused");
    std::vector<std::string> folders;
    client.run(R"(LIST "" "*")", [&](const std::string& line) {
      if (line.rfind("* LIST ", 0) != 0) return;
      const auto flags_end = line.find(')');
      const std::string flags = line.substr(0, flags_end);
      if (flags.find("\\Noselect") != std::string::npos || flags.find("\\NonExistent") != std::string::npos) return;
      folders.push_back(listed_name(line));
    });
    std::unique_ptr<Converter> converter;
    std::string folder_now;
    if (!converter_path.empty()) {
      converter = std::make_unique<Converter>(converter_path, out_dir);
      connection.on_literal = [&](const std::string& body) { converter->convert(body, folder_now); };
    }
    std::uint64_t messages = 0;
    for (const auto& folder : folders) {
      folder_now = folder;
      // Both commands in one write: one round trip per folder.
      const std::string examine = client.next_tag(), fetch = client.next_tag();
      connection.send(examine + " EXAMINE " + quoted(folder) + "\r\n" + fetch + " UID FETCH 1:* (BODY.PEEK[])\r\n");
      if (client.until(examine, ignore).rfind("OK", 0) != 0) fail("EXAMINE " + folder + " was refused");
      const std::uint64_t before = connection.literals;
      // A mailbox without messages may refuse 1:*; it has nothing to read.
      client.until(fetch, ignore);
      messages += connection.literals - before;
    }
    client.run("LOGOUT", ignore);
    if (converter) converter->finish();
    std::printf("%llu %llu\n", static_cast<unsigned long long>(messages),
                static_cast<unsigned long long>(connection.literal_bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vo-floor-fetch: %s\n", e.what());
    return 1;
  }
  return 0;
}
