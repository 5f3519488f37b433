// vo-latency-proxy: the benchmark's stand-in for distance between the app
// and a mail server (see latency_relay.h).
//
//   vo-latency-proxy --upstream 127.0.0.1:PORT --delay-ms MS [--listen 127.0.0.1:PORT]
//
// MS (decimals allowed) is the delay of each direction, so the round trip grows by twice that.
// Prints the port it listens on (a free one unless --listen names one) as a
// line on standard output once it accepts connections, then relays until
// SIGTERM or SIGINT.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/latency_relay.h"

namespace {

bool split_address(const std::string& text, std::string& address, std::uint16_t& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  try {
    std::size_t used = 0;
    const unsigned long p = std::stoul(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || p > 65535) return false;
    port = static_cast<std::uint16_t>(p);
  } catch (const std::exception&) {
    return false;
  }
  address = text.substr(0, colon);
  return true;
}

int usage() {
  std::fputs("usage: vo-latency-proxy --upstream ADDRESS:PORT --delay-ms MS [--listen ADDRESS:PORT]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string upstream_address, listen_address = "127.0.0.1";
  std::uint16_t upstream_port = 0, listen_port = 0;
  double delay_ms = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--upstream") {
      if (!split_address(value, upstream_address, upstream_port) || upstream_port == 0) return usage();
    } else if (name == "--listen") {
      if (!split_address(value, listen_address, listen_port)) return usage();
    } else if (name == "--delay-ms") {
      try {
        std::size_t used = 0;
        delay_ms = std::stod(value, &used);
        if (used != value.size()) return usage();
      } catch (const std::exception&) {
        return usage();
      }
    } else {
      return usage();
    }
  }
  if (argc % 2 != 1 || upstream_address.empty() || !(delay_ms >= 0 && delay_ms <= 60000)) return usage();

  // The signals are waited for, not handled: block them before the relay
  // starts its threads so that every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    const std::chrono::microseconds one_way(std::llround(delay_ms * 1000));
    vo::bench::LatencyRelay relay(upstream_address, upstream_port, one_way, listen_address, listen_port);
    std::printf("%u\n", static_cast<unsigned>(relay.port()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vo-latency-proxy: %s\n", e.what());
    return 1;
  }
  return 0;
}
