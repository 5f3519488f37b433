// A TCP relay that puts a fixed delay on each direction of every connection,
// as a server some distance away would: what one side sends reaches the
// other `one_way` later, the bytes as they were sent, with as much in flight
// as the sender cares to send. It adds latency, not a bandwidth limit, and
// knows nothing of what it carries (TLS passes through).
//
// Used by the benchmark (bench/latency_proxy.cpp, in front of Dovecot) and
// by tests that check a job gives the same result at a distance.
//
// Threads: the constructor starts an accepting thread; each connection gets
// a reader and a writer per direction. The destructor ends every connection
// (both sides see it close) and joins every thread. The object itself is not
// shared: make it and destroy it on one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vo::bench {

class LatencyRelay {
 public:
  // Listens on `listen_address`:`listen_port` (0: a free port, see port())
  // and relays each connection to `upstream_address`:`upstream_port`
  // (IPv4 addresses). Throws std::runtime_error when it cannot listen.
  LatencyRelay(const std::string& upstream_address, std::uint16_t upstream_port, std::chrono::microseconds one_way,
               const std::string& listen_address = "127.0.0.1", std::uint16_t listen_port = 0);
  ~LatencyRelay();
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  std::size_t connections() const { return accepted_; }

  struct Connection;

 private:
  void accept_loop();
  void reap_finished();

  std::string upstream_address_;
  std::uint16_t upstream_port_;
  std::chrono::microseconds one_way_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace vo::bench
