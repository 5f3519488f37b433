/*
 * Gives a test body a network of its own: a new thread enters a fresh namespace, configures
 * loopback there through ioctl calls and runs the body. Setup failures travel back as a text,
 * empty for success. The caller blocks until the thread has ended, then gets the body's exception
 * or that text.
 */
#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

namespace vo::test {

namespace {

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool set_ipv4(int fd, unsigned long request, const char* device, const char* text) {
  ifreq r{};
  std::strncpy(r.ifr_name, device, IFNAMSIZ - 1);
  // ifreq keeps its address fields in a union, so this picks the member that matches the request.
  auto* in = reinterpret_cast<sockaddr_in*>(request == SIOCSIFNETMASK ? &r.ifr_netmask : &r.ifr_addr);
  in->sin_family = AF_INET;
  return inet_pton(AF_INET, text, &in->sin_addr) == 1 && ioctl(fd, request, &r) == 0;
}

// Loopback up (which also brings 127.0.0.1 and ::1), and `address` on an
// alias of it.
std::string set_up_loopback(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  std::string why;
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &lo) != 0) {
    why = failed("reading the loopback flags");
  } else {
    lo.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &lo) != 0) {
      why = failed("bringing loopback up");
    } else if (!set_ipv4(fd, SIOCSIFADDR, "lo:1", address.c_str()) ||
               !set_ipv4(fd, SIOCSIFNETMASK, "lo:1", "255.255.255.255")) {
      why = failed("adding the address");
    }
  }
  close(fd);
  return why;
}

}  // namespace

std::string run_in_network_namespace(const std::string& address, const std::function<void()>& body) {
  std::string why;
  std::exception_ptr thrown;
  std::thread inside([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      why = failed("unshare(CLONE_NEWNET), which needs root");
      return;
    }
    why = set_up_loopback(address);
    if (!why.empty()) return;
    try {
      body();
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is stored and
      // carried across.
      thrown = std::current_exception();
    }
  });
  // The thread writes why and thrown without a lock; they may be read once the join has returned.
  inside.join();
  if (thrown) std::rethrow_exception(thrown);
  return why;
}

}  // namespace vo::test
