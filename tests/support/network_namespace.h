// A private network namespace for tests that need an address which is not
// loopback, without sending anything beyond the machine: the namespace has
// only its own loopback device, which also carries the test's address.
#pragma once

#include <functional>
#include <string>

namespace vo::test {

// The documentation address (RFC 5737) the tests give to the namespace.
inline constexpr const char* kNonLoopbackAddress = "192.0.2.1";

// Runs `body` on a thread of its own that has entered a fresh network
// namespace (unshare(CLONE_NEWNET) moves only that thread, and the
// processes it starts), whose loopback device is up and carries `address`
// (/32) besides 127.0.0.1. Sockets made on that thread, by `body` or by the
// peers it creates (FakeImap, Dovecot), belong to the namespace and may be
// used from other threads. Answers an empty text, or why the namespace
// could not be made (it needs root), in which case `body` does not run. An
// exception of `body` is thrown again on the caller's thread.
std::string run_in_network_namespace(const std::string& address, const std::function<void()>& body);

}  // namespace vo::test
