#include "imap_service/net/tls_stream.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "common/settings_env.h"

namespace vo {

struct TlsConnector::Credentials {
  gnutls_certificate_credentials_t handle = nullptr;
  ~Credentials() {
    if (handle != nullptr) gnutls_certificate_free_credentials(handle);
  }
};

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// The TLS session over a TCP stream; GnuTLS reads and writes through the
// TCP stream, so its time limits and failure notes apply to TLS too.
class TlsStream final : public ImapStream {
 public:
  TlsStream(std::unique_ptr<TcpStream> tcp, std::shared_ptr<TlsConnector::Credentials> credentials)
      : tcp_(std::move(tcp)), credentials_(std::move(credentials)) {}

  ~TlsStream() override {
    if (session_ != nullptr) gnutls_deinit(session_);
  }

  int init(const std::string& host) {
    int rc = gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL);
    if (rc < 0) return rc;
    if ((rc = gnutls_set_default_priority(session_)) < 0) return rc;
    if ((rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_->handle)) < 0) return rc;
    if (!is_ip_literal(host)) {
      if ((rc = gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host.data(), host.size())) < 0) return rc;
    }
    // Chain and name (or IP address) are checked inside the handshake, which
    // fails with GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR otherwise.
    gnutls_session_set_verify_cert(session_, host.c_str(), 0);
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, &TlsStream::push);
    gnutls_transport_set_pull_function(session_, &TlsStream::pull);
    return 0;
  }

  Result<void> run_handshake() {
    int rc;
    do {
      rc = gnutls_handshake(session_);
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    if (rc >= 0) return success();
    if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      const unsigned status = gnutls_session_get_verify_cert_status(session_);
      gnutls_datum_t text{};
      if (gnutls_certificate_verification_status_print(status, gnutls_certificate_type_get(session_), &text, 0) >=
          0) {
        std::string out(reinterpret_cast<const char*>(text.data), text.size);
        gnutls_free(text.data);
        return Error(trimmed(out));
      }
    }
    if (!state()->failure.empty()) return Error(state()->failure);
    return Error(gnutls_strerror(rc));
  }

  std::ptrdiff_t read(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = gnutls_record_recv(session_, buffer, size);
      if (n >= 0) {
        if (n == 0) fail("the server closed the connection");
        return n;
      }
      if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN || n == GNUTLS_E_REHANDSHAKE) continue;
      if (n == GNUTLS_E_PREMATURE_TERMINATION) {
        fail("the server closed the connection");
        return 0;
      }
      fail("TLS error: " + std::string(gnutls_strerror(static_cast<int>(n))));
      return -1;
    }
  }

  std::ptrdiff_t write(const void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = gnutls_record_send(session_, buffer, size);
      if (n >= 0) return n;
      if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN) continue;
      fail("TLS error: " + std::string(gnutls_strerror(static_cast<int>(n))));
      return -1;
    }
  }

  // No close_notify: a dropped session only closes its socket, and a
  // LOGOUT has already ended the IMAP conversation.
  void close() override { tcp_->close(); }
  int fd() const override { return tcp_->fd(); }
  const std::shared_ptr<StreamState>& state() const override { return tcp_->state(); }
  TcpStream& tcp() { return *tcp_; }

 private:
  void fail(const std::string& why) { state()->fail(why); }

  // The TCP stream waits itself, so GnuTLS never sees EAGAIN; a time-out or
  // failure is already in the state when GnuTLS reports a pull/push error.
  static ssize_t pull(gnutls_transport_ptr_t self, void* buffer, size_t size) {
    auto* stream = static_cast<TlsStream*>(self);
    const std::ptrdiff_t n = stream->tcp_->read(buffer, size);
    if (n < 0) gnutls_transport_set_errno(stream->session_, EIO);
    return n;
  }

  static ssize_t push(gnutls_transport_ptr_t self, const void* buffer, size_t size) {
    auto* stream = static_cast<TlsStream*>(self);
    const std::ptrdiff_t n = stream->tcp_->write(buffer, size);
    if (n < 0) gnutls_transport_set_errno(stream->session_, EIO);
    return n;
  }

  std::unique_ptr<TcpStream> tcp_;
  std::shared_ptr<TlsConnector::Credentials> credentials_;
  gnutls_session_t session_ = nullptr;
};

// What tells one state of the extra trust file from another without reading
// it: its name, the file the name leads to, and that file's size and time
// of change.
struct TrustFileStamp {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const TrustFileStamp&) const = default;
};

std::optional<TrustFileStamp> stamp_of(const std::string& path) {
  if (path.empty()) return TrustFileStamp{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#ifdef __APPLE__
  const timespec changed = st.st_ctimespec;
#else
  const timespec changed = st.st_ctim;
#endif
  return TrustFileStamp{path, st.st_dev, st.st_ino, st.st_size,
                        std::int64_t{changed.tv_sec} * 1'000'000'000 + changed.tv_nsec};
}

Result<std::shared_ptr<TlsConnector::Credentials>> read_trust(const std::string& extra) {
  auto credentials = std::make_shared<TlsConnector::Credentials>();
  int rc = gnutls_certificate_allocate_credentials(&credentials->handle);
  if (rc < 0) return Error(gnutls_strerror(rc));
  rc = gnutls_certificate_set_x509_system_trust(credentials->handle);
  if (rc < 0) return Error(std::string("cannot load the system trust store: ") + gnutls_strerror(rc));
  if (!extra.empty()) {
    rc = gnutls_certificate_set_x509_trust_file(credentials->handle, extra.c_str(), GNUTLS_X509_FMT_PEM);
    if (rc < 0) return Error("cannot load VANTOREL_EXTRA_CA_FILE " + extra + ": " + gnutls_strerror(rc));
    if (rc == 0) return Error("no certificate in VANTOREL_EXTRA_CA_FILE " + extra);
  }
  return credentials;
}

// The trust anchors are read once and shared by every connection of the
// process: parsing the system store alone takes some 12 ms, which each
// connection of a job and each preview paid again. The system store is
// read once per process (as GLib's default TLS database is); the extra file
// is looked at on every build and read anew when the variable names another
// file or the file was rewritten. A failed read is not kept.
class TrustCache {
 public:
  Result<std::shared_ptr<TlsConnector::Credentials>> get() {
    const std::string extra = env_setting("VANTOREL_EXTRA_CA_FILE", "");
    std::lock_guard lock(mutex_);  // a second caller waits for the reading under way
    const std::optional<TrustFileStamp> stamp = stamp_of(extra);
    if (stamp && credentials_ && stamp == read_from_) return credentials_;
    auto read = read_trust(extra);
    if (!read) return read.error();
    read_from_ = stamp;
    credentials_ = *read;
    return credentials_;
  }

 private:
  std::mutex mutex_;
  std::optional<TrustFileStamp> read_from_;
  std::shared_ptr<TlsConnector::Credentials> credentials_;
};

}  // namespace

Result<TlsConnector> TlsConnector::build() {
  static TrustCache cache;
  auto credentials = cache.get();
  if (!credentials) return credentials.error();
  return TlsConnector(std::move(credentials).value());
}

Result<std::unique_ptr<ImapStream>> TlsConnector::handshake(std::unique_ptr<TcpStream> tcp, const std::string& host,
                                                            std::chrono::milliseconds limit,
                                                            std::chrono::milliseconds io_limit) const {
  auto stream = std::make_unique<TlsStream>(std::move(tcp), credentials_);
  if (const int rc = stream->init(host); rc < 0) return Error(gnutls_strerror(rc));
  {
    PhaseDeadline phase(*stream->state(), limit);
    Result<void> done = stream->run_handshake();
    if (!done) return done.error();
  }
  stream->tcp().set_io_limit(io_limit);
  return std::unique_ptr<ImapStream>(std::move(stream));
}

}  // namespace vo
