// One instance per user: hand-over of a later launch, the stale-socket
// guard, the private directory, and the deep-link URLs of a launch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "support/process.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// The launches a running instance received.
struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<SecondLaunch> launches;

  InstanceServer::Handler handler() {
    return [this](SecondLaunch l) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(l));
      cv.notify_all();
    };
  }
};

fs::path private_temp(const test::TempDir& t) {
  fs::path d = t.path() / "run";
  ::mkdir(d.c_str(), 0700);
  return d;
}

TEST(SingleInstance, LaterLaunchIsHandedToTheRunningOne) {
  test::TempDir tmp;
  const fs::path dir = private_temp(tmp);
  auto first = SingleInstance::acquire(dir, {{"/bin/app"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error_text();
  auto* server = std::get_if<std::unique_ptr<InstanceServer>>(&*first);
  ASSERT_NE(server, nullptr);
  Inbox inbox;
  (*server)->listen(inbox.handler());

  const SecondLaunch second{{"/bin/app", "vantorel-orrivel://auth?code=1", "--x"}, "/home/u"};
  auto again = SingleInstance::acquire(dir, second);
  ASSERT_TRUE(again.ok()) << again.error_text();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*again));
  // The hand-over returns only after the handler ran.
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.launches.size(), 1u);
  EXPECT_EQ(inbox.launches[0].args, second.args);
  EXPECT_EQ(inbox.launches[0].cwd, "/home/u");
}

TEST(SingleInstance, SocketLeftByADeadInstanceIsStale) {
  test::TempDir tmp;
  const fs::path dir = private_temp(tmp);
  {
    // A socket file nobody listens on and no lock holder: a crash's remains.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", (dir / "instance.sock").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
  }
  auto first = SingleInstance::acquire(dir, {{"/bin/app"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error_text();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));

  // When the running instance ends, the next launch runs.
  first = Result<SingleInstance::Outcome>(Error("gone"));
  auto next = SingleInstance::acquire(dir, {{"/bin/app"}, "/"});
  ASSERT_TRUE(next.ok()) << next.error_text();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*next));
}

TEST(SingleInstance, RunningInstanceThatDoesNotAnswer) {
  test::TempDir tmp;
  const fs::path dir = private_temp(tmp);
  // The lock is held, but nobody listens (a hung start).
  int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto r = SingleInstance::acquire(dir, {{"/bin/app"}, "/"}, 200);
  ::close(lock);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "the running instance does not answer on " + (dir / "instance.sock").string());
}

// Clients of the same user that connect and send nothing, half a line, or
// one byte now and then: later launches are still handed over at once, and
// each of those connections is dropped after a few seconds.
TEST(SingleInstance, SilentClientsHoldUpNoLaunch) {
  test::TempDir tmp;
  const fs::path dir = private_temp(tmp);
  auto first = SingleInstance::acquire(dir, {{"/bin/app"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error_text();
  auto& server = std::get<std::unique_ptr<InstanceServer>>(*first);
  Inbox inbox;
  server->listen(inbox.handler());

  auto connect_client = [&server] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", server->socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
  };
  std::vector<int> silent;
  for (const char* sent : {"", "{\"args\":[\"/bin/x\""}) {
    silent.push_back(connect_client());
    ASSERT_EQ(::send(silent.back(), sent, std::strlen(sent), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(sent)));
  }
  silent.push_back(connect_client());
  std::thread([drip = ::dup(silent.back())] {
    for (int i = 0; i < 40 && ::send(drip, "x", 1, MSG_NOSIGNAL) == 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(drip);
  }).detach();

  // The hand-over runs on a thread of its own, so that a hang fails the
  // test instead of stopping it.
  auto outcome = std::make_shared<std::promise<std::string>>();
  std::thread([dir, outcome] {
    auto again = SingleInstance::acquire(dir, {{"/bin/app", "--second"}, "/"}, 2000);
    outcome->set_value(!again.ok() ? again.error_text()
                       : std::holds_alternative<SingleInstance::HandedOver>(*again) ? "handed over"
                                                                                     : "became the server");
  }).detach();
  auto answer = outcome->get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(4)), std::future_status::ready) << "the second launch hangs";
  EXPECT_EQ(answer.get(), "handed over");
  {
    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.launches.size(), 1u);
    EXPECT_EQ(inbox.launches[0].args, (std::vector<std::string>{"/bin/app", "--second"}));
  }

  // The silent connections are closed by the server in a few seconds.
  for (int fd : silent) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
}

// The running instance holds the lock and listens but never answers: the
// second launch gives up within its wait instead of hanging.
TEST(SingleInstance, RunningInstanceThatListensButNeverAnswers) {
  test::TempDir tmp;
  const fs::path dir = private_temp(tmp);
  int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", (dir / "instance.sock").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  auto outcome = std::make_shared<std::promise<std::string>>();
  std::thread([dir, outcome] {
    auto r = SingleInstance::acquire(dir, {{"/bin/app"}, "/"}, 500);
    outcome->set_value(r.ok() ? "acquired" : r.error_text());
  }).detach();
  auto answer = outcome->get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the second launch hangs";
  EXPECT_EQ(answer.get(), "the running instance did not take the launch");
  ::close(listener);
  ::close(lock);
}

TEST(SingleInstance, DirectoryMustBePrivate) {
  test::TempDir tmp;
  const fs::path open_dir = tmp.path() / "shared";
  ::mkdir(open_dir.c_str(), 0755);
  ::chmod(open_dir.c_str(), 0755);
  auto r = SingleInstance::acquire(open_dir, {{"/bin/app"}, "/"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), open_dir.string() + " is not a private directory of this user");

  const fs::path fresh = tmp.path() / "fresh";
  ASSERT_TRUE(private_dir(fresh).ok());
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, DeepLinkUrlsOfALaunch) {
  const std::vector<std::string> args = {"/usr/bin/vantorel-orrivel", "vantorel-orrivel://auth?code=x",
                                         "--flag", "VANTOREL-ORRIVEL://auth?x", "vantorel-orrivel:", "https://x"};
  EXPECT_EQ(deep_link_urls(args, "vantorel-orrivel"),
            (std::vector<std::string>{"vantorel-orrivel://auth?code=x", "VANTOREL-ORRIVEL://auth?x"}));
}

}  // namespace
}  // namespace vo
