// Jobs whose peers fail under them: a target killed or cut off in the
// middle of a migration, a source killed or cut off in the middle of an
// export over TLS, a full disk under the export folder, a converter killed
// mid-export, a source or target that stalls. Each job must answer within
// seconds (an error, or for a stalled peer the stop the user asked for)
// and leave no empty or cut file; a delta run afterwards must finish the
// job with every message present exactly once and unchanged.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/dovecot.h"
#include "support/imap_relay.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "transfer/export_driver.h"
#include "transfer/imap_export.h"
#include "imap_service/imap/imap_store.h"
#include "transfer/migration.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Messages of many sizes (a few hundred bytes to about 40 KB), each with a
// subject of its own, so an export names every file after its message.
std::vector<std::string> corpus(int count, std::size_t fixed_size = 0) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string head = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: m" + std::to_string(i) +
                       "\r\nMessage-ID: <m" + std::to_string(i) + "@example.org>\r\n\r\n";
    std::size_t size = fixed_size != 0 ? fixed_size : 300 + static_cast<std::size_t>((i * 7919) % 40000);
    std::string line = "line " + std::to_string(i) + " " + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    std::string body;
    while (head.size() + body.size() + line.size() <= size) body += line;
    out.push_back(head + body);
  }
  return out;
}

std::multiset<std::string> stored(Dovecot& server, const std::string& mailbox) {
  std::multiset<std::string> out;
  for (const auto& m : server.messages(mailbox)) out.insert(m.raw);
  return out;
}

// Every file under `root`; a name starting with a dot (a temporary file
// left behind) fails the test.
std::multiset<std::string> files_under(const fs::path& root) {
  std::multiset<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
    out.insert(read_file(e.path()));
  }
  return out;
}

// Whether every file is one of the messages, whole.
void expect_whole_messages(const std::multiset<std::string>& files, const std::vector<std::string>& messages) {
  const std::set<std::string> known(messages.begin(), messages.end());
  for (const auto& f : files) EXPECT_TRUE(known.count(f) == 1) << "an empty or cut file of " << f.size() << " bytes";
}

// INBOX's record in the history under `dir`.
std::optional<FolderSyncState> inbox_record(const fs::path& dir, const std::string& key) {
  auto history = StateManager(dir).load().history;
  auto r = history[key].find("INBOX");
  if (r == history[key].end()) return std::nullopt;
  return r->second;
}

// The job's answer, which must come within `limit`.
template <typename T>
T within(std::future<T>& answer, Clock::duration limit, const char* what) {
  if (answer.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << ": no answer in time";
    answer.wait();
  }
  return answer.get();
}

// Waits (bounded) until `condition` holds, looking every 20 ms.
bool eventually(const std::function<bool()>& condition, Clock::duration limit = 60s) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The converters: the children of this process named orrivel.exe.
std::vector<pid_t> converter_pids() {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::smatch m;
    static const std::regex form(R"(^(\d+) \((.*)\) \S+ (\d+))");
    if (std::regex_search(line, m, form) && m[2] == "orrivel.exe" && std::stoi(m[3]) == ::getpid())
      out.push_back(std::stoi(m[1]));
  }
  return out;
}

// Whether the one converter has written and reported everything sent to
// it so far: each of its threads sleeps, one in a read of its input and
// the others waiting for what that one reads, and none of them ran
// between two looks a moment apart.
bool converter_waits_for_input() {
  const auto pids = converter_pids();
  if (pids.size() != 1) return false;
  const auto look = [&]() -> std::optional<std::string> {
    std::string seen;
    bool reads_input = false;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pids.front()) + "/task", error)) {
      std::ifstream call(task.path() / "syscall");
      long number = -1;
      std::string fd;
      call >> number >> fd;  // "running" for a thread that is not in a call
      if (!call) return std::nullopt;
      if (number == SYS_read && fd == "0x0")
        reads_input = true;
      else if (number != SYS_futex)
        return std::nullopt;
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.find("ctxt_switches") != std::string::npos) seen += task.path().filename().string() + line;
    }
    if (error || !reads_input) return std::nullopt;
    return seen;
  };
  const auto first = look();
  if (!first) return false;
  std::this_thread::sleep_for(20ms);
  return look() == first;
}

// Runs `job` on its own thread and lets the test act at the moment a
// progress report reaches `at`: the job is paused there until the test
// resumes it.
class PausingJob {
 public:
  explicit PausingJob(std::uint32_t at) : at_(at) {}

  // For the job's progress callback.
  void report(std::uint32_t current) {
    if (current == at_) control.pause();
    std::lock_guard lock(mutex_);
    last_ = current;
    cv_.notify_all();
  }
  std::uint32_t reported() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  // Waits until the job has reached its pause and `settled` holds: what
  // was in flight when the pause came has landed.
  void wait_paused(const std::function<bool()>& settled) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 120s, [&] { return last_ >= at_; })) << "the job never got that far";
    lock.unlock();
    ASSERT_TRUE(eventually(settled)) << "what was in flight never landed";
  }

  // Waits for the pause and for `settled`, strikes with `fault`, resumes
  // the job and answers its result, which must come within seconds.
  Result<void> strike(std::future<Result<void>>& run, const std::function<bool()>& settled,
                      const std::function<void()>& fault) {
    wait_paused(settled);
    fault();
    const auto struck = Clock::now();
    control.resume();
    auto answer = within(run, 30s, "the job");
    EXPECT_LT(Clock::now() - struck, 30s);
    return answer;
  }

  MigrationManager control;

 private:
  std::uint32_t at_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint32_t last_ = 0;
};

// ---- Migration -------------------------------------------------------------

class MigrationFaults : public ::testing::Test {
 protected:
  explicit MigrationFaults(std::vector<std::string> all = corpus(150)) : messages(std::move(all)) {
    source.append_all("INBOX", messages);
    request.folders = {"INBOX"};
    request.target_label = "Copy";
    request.options.maintain_folder_tree = true;
    request.options.delta_migration = true;
    request.options.source_user = "alice";
    request.options.target_user = "alice";
  }

  Result<void> migrate(const ImapClient& target_account, MigrationManager& control,
                       std::function<void(std::uint32_t)> on_report = {}) {
    StateManager history(history_dir.path());
    MigrationEnvironment env;
    env.history = &history;
    env.progress = [&](std::uint32_t current, std::uint32_t, const std::string&) {
      if (on_report) on_report(current);
    };
    return migrate_emails(source.account(), target_account, request, control, env);
  }

  std::optional<FolderSyncState> record() { return inbox_record(history_dir.path(), "alice:alice:"); }

  // A delta run after the fault finishes the job: every message once.
  void expect_rerun_completes(const ImapClient& target_account) {
    MigrationManager control;
    auto again = migrate(target_account, control);
    ASSERT_TRUE(again.ok()) << again.error_text();
    EXPECT_EQ(stored(target, "Copy/INBOX"), std::multiset<std::string>(messages.begin(), messages.end()));
  }

  std::vector<std::string> messages;
  Dovecot source, target;
  MigrationRequest request;
  TempDir history_dir;
};

TEST_F(MigrationFaults, TargetKilledMidMigration) {
  PausingJob job(70);
  auto run = std::async(std::launch::async, [&] {
    return migrate(target.account(), job.control, [&](std::uint32_t current) { job.report(current); });
  });
  // Settled once every message the target holds has been reported.
  const auto reported_all = [&] { return target.messages("Copy/INBOX").size() == job.reported(); };
  auto answer = job.strike(run, reported_all, [&] { target.kill_now(); });
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error_text().starts_with("Failed to append message to target: ")) << answer.error_text();

  target.restart();
  // What the target stored is in the history, so the next run starts
  // after it; the folder was not finished, so it has no sync date.
  const auto copied = target.messages("Copy/INBOX").size();
  EXPECT_GE(copied, 70u);
  EXPECT_EQ(record().value().highest_uid, copied);
  EXPECT_EQ(record()->last_sync_date, kNeverFinished);
  expect_rerun_completes(target.account());
}

TEST_F(MigrationFaults, TargetConnectionCutInTheMiddleOfAnAppend) {
  ImapRelay relay(target.plain_port());
  ImapClient via_relay = target.account();
  via_relay.port = relay.port();
  // After the 70th message is stored, the connection ends 30 KB further
  // on: inside a message being appended.
  MigrationManager control;
  auto answer = migrate(via_relay, control, [&](std::uint32_t current) {
    if (current == 70) relay.arm(ImapRelay::Direction::ToServer, ImapRelay::Fault::Cut, 30000);
  });
  ASSERT_TRUE(relay.fired());
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error_text().starts_with("Failed to append message to target: ")) << answer.error_text();
  EXPECT_EQ(record().value().highest_uid, target.messages("Copy/INBOX").size());
  expect_rerun_completes(target.account());
}

// A stalled peer holds a job until it is stopped; the stop then ends it
// within seconds, as a success.
Result<void> stop_when_stalled(const ImapRelay& relay, MigrationManager& control, std::future<Result<void>>& run) {
  for (int i = 0; i < 1200 && !relay.fired(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(relay.fired()) << "the stall never came";
  std::this_thread::sleep_for(500ms);
  const auto stopped = Clock::now();
  control.stop();
  auto answer = within(run, 20s, "the stopped job");
  EXPECT_LT(Clock::now() - stopped, 20s);
  return answer;
}

TEST_F(MigrationFaults, StopEndsAMigrationWhoseTargetStalled) {
  ImapRelay relay(target.plain_port());
  ImapClient via_relay = target.account();
  via_relay.port = relay.port();
  MigrationManager control;
  auto run = std::async(std::launch::async, [&] {
    return migrate(via_relay, control, [&](std::uint32_t current) {
      if (current == 70) relay.arm(ImapRelay::Direction::ToServer, ImapRelay::Fault::Stall, 30000);
    });
  });
  auto answer = stop_when_stalled(relay, control, run);
  EXPECT_TRUE(answer.ok()) << answer.error_text();
  EXPECT_EQ(record().value().highest_uid, target.messages("Copy/INBOX").size());
  expect_rerun_completes(target.account());
}

// A stop while the target is slow to answer: the APPENDs already sent (a
// window of them, or a MULTIAPPEND batch) are still confirmed one answer
// after another, each well within the grace period but all of them far
// beyond it. Every message the target stored is reported and recorded, so
// the delta run after it copies each of the others once.
struct SlowTarget {
  const char* mode;
  std::vector<std::pair<std::string, std::string>> capabilities;  // rewritten on the way
};

class StopOnASlowTarget : public MigrationFaults, public ::testing::WithParamInterface<SlowTarget> {
 protected:
  // Small messages: LITERAL- takes them without waiting as well.
  StopOnASlowTarget() : MigrationFaults(corpus(150, 2000)) {}
};

TEST_P(StopOnASlowTarget, ReadsTheAnswersInFlightBeforeItEnds) {
  ImapRelay relay(target.plain_port());
  std::mutex mutex;
  std::set<std::string> append_tags;
  static const std::regex append(R"(^(\S+) APPEND )", std::regex::icase);
  relay.on_command([&](const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, append)) return;
    std::lock_guard lock(mutex);
    append_tags.insert(m[1]);
  });
  relay.rewrite_server_lines([&](const std::string& line) {
    std::string out = line;
    for (const auto& [from, to] : GetParam().capabilities) out = std::regex_replace(out, std::regex(from), to);
    bool appended = false;
    {
      std::lock_guard lock(mutex);
      appended = append_tags.count(out.substr(0, out.find(' '))) == 1;
    }
    if (appended) std::this_thread::sleep_for(200ms);
    return out;
  });
  ImapClient via_relay = target.account();
  via_relay.port = relay.port();

  MigrationManager control;
  std::atomic<std::uint32_t> reported{0};
  auto answer = migrate(via_relay, control, [&](std::uint32_t current) {
    reported = current;
    if (current == 10) control.stop();
  });
  ASSERT_TRUE(answer.ok()) << answer.error_text();
  const auto copied = target.messages("Copy/INBOX").size();
  EXPECT_GT(copied, 10u) << "nothing was in flight at the stop";
  EXPECT_LT(copied, messages.size());
  EXPECT_EQ(reported, copied);
  EXPECT_EQ(record().value().highest_uid, copied);
  expect_rerun_completes(target.account());
}

INSTANTIATE_TEST_SUITE_P(AppendModes, StopOnASlowTarget,
                         ::testing::Values(SlowTarget{"MULTIAPPEND", {}},
                                           SlowTarget{"LITERAL_PLUS", {{" MULTIAPPEND", ""}}},
                                           SlowTarget{"LITERAL_MINUS",
                                                      {{" MULTIAPPEND", ""}, {" LITERAL\\+", " LITERAL-"}}}),
                         [](const auto& test) { return std::string(test.param.mode); });

// ---- The app killed in the middle of a migration --------------------------

// The command runner running one request, on its own, until it is killed.
class RunnerProcess {
 public:
  RunnerProcess(const std::string& request, const fs::path& home) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string program = bin_path("vantorel-cmd");
    const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
    const std::string state = "XDG_STATE_HOME=" + (home / "state").string();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(config.c_str()));
    env.push_back(const_cast<char*>(state.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    // Standard input stays open: the runner goes on until it is killed.
    input_ = in[1];
    const std::string line = request + "\n";
    if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw std::runtime_error("write");
  }
  ~RunnerProcess() {
    kill();
    ::close(input_);
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

std::string account_fields(const std::string& prefix, std::uint16_t port) {
  return "\"" + prefix + "Server\":\"127.0.0.1\",\"" + prefix + "Port\":" + std::to_string(port) + ",\"" + prefix +
         "User\":\"alice\",\"" + prefix + "Pass\":\"secret\",\"" + prefix + "Ssl\":false";
}

// The app is killed after the target confirmed a stretch of messages and
// then fell silent. A delta run then copies again what the target stored
// that the history does not hold: the messages the target stored without
// the app hearing of it (in flight when it died; nothing can help there),
// never one the app heard was stored, in every way messages reach the
// target.
TEST_F(MigrationFaults, AKilledAppCopiesAgainOnlyWhatItNeverHeardWasStored) {
  struct Mode {
    const char* name;
    std::function<std::string(std::string)> capabilities;  // the target's, as the app sees them
  };
  const auto without = [](std::string line, const std::string& word) {
    if (auto at = line.find(" " + word); at != std::string::npos) line.erase(at, word.size() + 1);
    return line;
  };
  const Mode modes[] = {
      {"MULTIAPPEND", [](std::string line) { return line; }},
      {"LITERAL+", [&](std::string line) { return without(line, "MULTIAPPEND"); }},
      {"LITERAL-",
       [&](std::string line) {
         line = without(line, "MULTIAPPEND");
         if (auto at = line.find(" LITERAL+"); at != std::string::npos) line.replace(at, 9, " LITERAL-");
         return line;
       }},
      {"synchronizing", [&](std::string line) { return without(without(line, "MULTIAPPEND"), "LITERAL+"); }},
  };
  const auto more = corpus(200, 1500);
  source.append_all("INBOX", more);
  messages.insert(messages.end(), more.begin(), more.end());
  constexpr std::size_t kConfirmedBeforeTheKill = 180;
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    Dovecot to;
    TempDir home;
    ImapRelay relay(to.plain_port());
    std::mutex mutex;
    std::size_t confirmed = 0;  // messages whose APPEND answer reached the app
    bool frozen = false;
    relay.rewrite_server_lines([&](const std::string& line) -> std::string {
      std::lock_guard lock(mutex);
      if (line.find("CAPABILITY") != std::string::npos) return mode.capabilities(line);
      static const std::regex appended(R"(^\S+ OK \[APPENDUID \d+ ([0-9:,]+)\])");
      std::smatch m;
      const bool ok = std::regex_search(line, m, appended);
      if (frozen) return "";
      if (ok) confirmed += uid_set_size(m[1]);
      frozen = confirmed >= kConfirmedBeforeTheKill;
      return line;
    });
    const std::string filters = migration_filters_json(true, "alice", "alice");
    RunnerProcess app("run_migration {" + account_fields("source", source.plain_port()) + "," +
                          account_fields("target", relay.port()) +
                          R"(,"folders":["INBOX"],"targetLabel":"Copy","filters":)" + filters + "}",
                      home.path());
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return frozen;
    })) << "the target never confirmed that much";
    fs::path dir;
    const auto in_history = [&]() -> std::size_t {
      for (const auto& e : fs::recursive_directory_iterator(home.path()))
        if (e.path().filename() == kHistoryFileName) dir = e.path().parent_path();
      const auto recorded = dir.empty() ? std::nullopt : inbox_record(dir, "alice:alice:");
      return recorded ? recorded->highest_uid.value_or(0) + recorded->done_above.size() : 0;
    };
    // Time for the app to record what it heard (it gets 10 s), then it dies.
    const std::size_t heard = [&] {
      std::lock_guard lock(mutex);
      return confirmed;
    }();
    (void)eventually([&] { return in_history() >= heard; }, 10s);
    app.kill();

    const std::size_t recorded = in_history();
    ASSERT_FALSE(dir.empty()) << "no history written";
    // What was in flight may still land after the app's end.
    std::size_t on_target = 0;
    for (std::size_t before = SIZE_MAX; on_target != before; std::this_thread::sleep_for(300ms)) {
      before = on_target;
      on_target = to.messages("Copy/INBOX").size();
    }
    std::cout << "[ window   ] " << mode.name << ": confirmed " << heard << ", recorded " << recorded
              << ", stored unheard " << on_target - heard << "\n";
    EXPECT_EQ(recorded, heard) << "confirmed but not in the history";

    // The delta run copies again exactly what the history did not hold.
    StateManager history(dir);
    MigrationEnvironment env;
    env.history = &history;
    MigrationManager control;
    ASSERT_TRUE(migrate_emails(source.account(), to.account(), request, control, env).ok());
    const auto copied = stored(to, "Copy/INBOX");
    EXPECT_EQ(copied.size(), messages.size() + on_target - recorded);
    EXPECT_EQ(std::set<std::string>(copied.begin(), copied.end()),
              std::set<std::string>(messages.begin(), messages.end()));
  }
}

// ---- Export ----------------------------------------------------------------

// Progress events of an export, for the pausing job.
class ProgressTap : public EventSink {
 public:
  explicit ProgressTap(std::function<void(std::uint32_t)> on_progress) : on_progress_(std::move(on_progress)) {}
  void emit(const std::string& event, const ojson& payload) override {
    if (event == kProgressEvent && on_progress_) on_progress_(payload["current"].get<std::uint32_t>());
  }

 private:
  std::function<void(std::uint32_t)> on_progress_;
};

class ExportFaults : public ::testing::Test {
 protected:
  ExportFaults() { Dovecot::trust_ca(); }

  void seed(const std::vector<std::string>& all) {
    messages = all;
    source.append_all("INBOX", messages);
  }

  // One export of INBOX to eml with delta runs, through the real converter.
  Result<void> run_export(const ImapClient& account, const fs::path& out, MigrationManager& control,
                          std::function<void(std::uint32_t)> on_progress = {}) {
    ProgressTap tap(std::move(on_progress));
    ExportEnvironment env;
    env.events = &tap;
    env.executable_dir = fs::path(bin_path("orrivel.exe")).parent_path();
    env.state_dir = history_dir.path();
    std::vector<std::thread> tasks;
    env.spawn_task = [&](std::function<void()> task) { tasks.emplace_back(std::move(task)); };
    ExportRequest request;
    request.account = account;
    request.folders = {"INBOX"};
    request.format = "eml";
    request.output_path = out.string();
    request.options.naming_convention = "Original";
    request.options.delta_migration = true;
    request.options.source_user = "alice";
    request.options.target_path = out.string();
    auto answer = internal_run_export(env, request, std::shared_ptr<MigrationManager>(&control, [](auto*) {}),
                                      std::make_shared<ProgressManager>());
    for (auto& t : tasks) t.join();
    return answer;
  }

  std::optional<FolderSyncState> record(const fs::path& out) {
    return inbox_record(history_dir.path(), "alice::" + out.string());
  }

  // An export over TLS through `relay`, which strikes with `fault` 1.5 MB
  // after the first message went to the converter. The source holds more
  // mail than a job asks for ahead (48 MB), so the fault lands in the
  // answer of a later piece, with mail still to be read.
  std::future<Result<void>> export_with_fault(ImapRelay& relay, ImapRelay::Fault fault, MigrationManager& control) {
    seed(corpus(300, 160000));
    ImapClient via_relay = source.account("alice", true);
    via_relay.port = relay.port();
    return std::async(std::launch::async, [this, &relay, fault, &control, via_relay] {
      return run_export(via_relay, export_dir.path(), control, [&relay, fault](std::uint32_t current) {
        if (current == 1) relay.arm(ImapRelay::Direction::ToClient, fault, 1500000);
      });
    });
  }

  // After the fault: whole files only, and exactly the ones the history
  // says are done; a delta run then exports the rest, each message once.
  void expect_rerun_completes(const ImapClient& account, const fs::path& out) {
    auto files = files_under(out);
    expect_whole_messages(files, messages);
    const auto done = record(out);
    EXPECT_EQ(done ? done->highest_uid.value_or(0) : 0u, files.size());
    if (done) {
      EXPECT_EQ(done->last_sync_date, kNeverFinished);
    }
    MigrationManager control;
    auto again = run_export(account, out, control);
    ASSERT_TRUE(again.ok()) << again.error_text();
    EXPECT_EQ(files_under(out), std::multiset<std::string>(messages.begin(), messages.end()));
    EXPECT_NE(record(out).value().last_sync_date, kNeverFinished);
  }

  Dovecot source;
  std::vector<std::string> messages;
  TempDir history_dir, export_dir;
};

// The source dies while the job is paused early on: more mail than the
// job asks for ahead (48 MB), so some of it is still to be read when the
// connection goes.
TEST_F(ExportFaults, SourceKilledMidExportOverTls) {
  seed(corpus(300, 160000));
  PausingJob job(30);
  auto run = std::async(std::launch::async, [&] {
    return run_export(source.account("alice", true), export_dir.path(), job.control,
                      [&](std::uint32_t current) { job.report(current); });
  });
  auto answer = job.strike(run, converter_waits_for_input, [&] { source.kill_now(); });
  ASSERT_FALSE(answer.ok());
  source.restart();
  expect_rerun_completes(source.account("alice", true), export_dir.path());
}

TEST_F(ExportFaults, SourceCutInTheMiddleOfAFetchOverTls) {
  ImapRelay relay(source.tls_port());
  MigrationManager control;
  auto run = export_with_fault(relay, ImapRelay::Fault::Cut, control);
  auto answer = within(run, 120s, "the export");
  ASSERT_TRUE(relay.fired());
  ASSERT_FALSE(answer.ok());
  expect_rerun_completes(source.account("alice", true), export_dir.path());
}

TEST_F(ExportFaults, StopEndsAnExportWhoseSourceStalled) {
  ImapRelay relay(source.tls_port());
  MigrationManager control;
  auto run = export_with_fault(relay, ImapRelay::Fault::Stall, control);
  auto answer = stop_when_stalled(relay, control, run);
  EXPECT_TRUE(answer.ok()) << answer.error_text();
  expect_rerun_completes(source.account("alice", true), export_dir.path());
}

TEST_F(ExportFaults, ConverterKilledMidExport) {
  seed(corpus(150));
  PausingJob job(70);
  auto run = std::async(std::launch::async, [&] {
    return run_export(source.account(), export_dir.path(), job.control, [&](std::uint32_t c) { job.report(c); });
  });
  int killed = 0;
  auto answer = job.strike(run, converter_waits_for_input, [&] {
    for (const pid_t converter : converter_pids())
      if (::kill(converter, SIGKILL) == 0) ++killed;
  });
  ASSERT_EQ(killed, 1);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(record(export_dir.path()).value().highest_uid, 70u);
  expect_rerun_completes(source.account(), export_dir.path());
}

TEST_F(ExportFaults, FullDiskUnderTheExportFolder) {
  SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  seed(corpus(40, 19000));  // five 4 KiB pages a file
  fs::create_directories(disk.path() / "Migration_Export" / "INBOX");
  disk.fill_leaving(12 * 20480 + 8192);
  MigrationManager control;
  auto answer = run_export(source.account(), disk.path(), control);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(files_under(disk.path() / "Migration_Export").size(), 12u);
  fs::remove(disk.path() / ".filler");
  expect_rerun_completes(source.account(), disk.path());
}

// ---- Folders and messages that change under a job ------------------------

// One of the two jobs over a source account, with a delta-run history of
// its own: an export whose items are kept here, or a migration into
// another server under "Copy".
class OneJob {
 public:
  enum class Kind { Export, Migration };

  OneJob(Kind kind, ImapClient source_account, Dovecot& target) : source(std::move(source_account)), kind_(kind), target_(target) {
    options_.source_user = "alice";
    options_.delta_migration = true;
    options_.maintain_folder_tree = true;
  }
  const char* name() const { return kind_ == Kind::Export ? "export" : "migration"; }

  Result<void> run(const std::vector<std::string>& folders) {
    StateManager state(history_dir_.path());
    MigrationManager control;
    if (kind_ == Kind::Migration) {
      MigrationRequest request{folders, "Copy", options_};
      MigrationEnvironment env;
      env.history = &state;
      env.progress = [&](std::uint32_t current, std::uint32_t total, const std::string&) {
        last_report_ = {current, total};
      };
      return migrate_emails(source, target_.account(), request, control, env);
    }
    SyncRecorder history(&state, options_, SyncRecorder::SyncDates::AtSuccessfulEnd);
    auto r = export_emails(source, folders, options_, control, &history,
                           [&](std::uint32_t current, std::uint32_t total, const ItemFolder& folder,
                               std::optional<std::string> item) {
                             last_report_ = {current, total};
                             if (item) exported_[folder.name].insert(*item);
                             return success();
                           });
    history.finish(r.ok());
    return r;
  }

  // What the runs so far delivered from `folder`.
  std::multiset<std::string> delivered(const std::string& folder) {
    if (kind_ == Kind::Export) return exported_[folder];
    const auto boxes = target_.mailboxes();
    if (std::find(boxes.begin(), boxes.end(), "Copy/" + folder) == boxes.end()) return {};
    return stored(target_, "Copy/" + folder);
  }
  FolderSyncState record(const std::string& folder) {
    return StateManager(history_dir_.path()).load().history["alice::"][folder];
  }
  // The last progress report: current and total.
  std::pair<std::uint32_t, std::uint32_t> last_report() const { return last_report_; }

  ImapClient source;

 private:
  Kind kind_;
  Dovecot& target_;
  FilterSettings options_;
  TempDir history_dir_;
  std::map<std::string, std::multiset<std::string>> exported_;
  std::pair<std::uint32_t, std::uint32_t> last_report_{};
};

constexpr OneJob::Kind kBothJobs[] = {OneJob::Kind::Export, OneJob::Kind::Migration};

std::uint32_t uid_validity_of(Dovecot& server, const std::string& folder) {
  auto store = ImapStore::open(server.account(), {});
  if (!store || !store->examine(folder)) throw std::runtime_error("cannot open " + folder);
  const auto v = store->uid_validity();
  (void)store->logout();
  return v.value_or(0);
}

// The source through a relay, for the first run of a job.
ImapClient through(const ImapRelay& relay, const Dovecot& server) {
  ImapClient account = server.account();
  account.port = relay.port();
  return account;
}

// A source whose INBOX holds `mail`, a relay in front of it, and a target.
struct RelayedInbox {
  explicit RelayedInbox(std::vector<std::string> seeded) : mail(std::move(seeded)) { source.append_all("INBOX", mail); }
  ImapClient relayed() const { return through(relay, source); }

  std::vector<std::string> mail;
  Dovecot source, target;
  ImapRelay relay{source.plain_port()};
};

// A folder deleted and made anew between the counting pass and its copy:
// the job sees the other UIDVALIDITY when it opens the folder, counts it
// again and copies the new folder's mail, all of it, and the history
// records the new numbering, so a delta run finds nothing left to do.
TEST(ChangingFolders, AFolderMadeAnewBetweenCountingAndCopyIsCountedAgain) {
  for (const auto kind : kBothJobs) {
    Dovecot source, target;
    const auto old_mail = corpus(10, 600);
    std::vector<std::string> new_mail;
    for (const auto& m : corpus(20, 700)) new_mail.push_back("X-New: yes\r\n" + m);
    source.create_mailbox("Work");
    source.create_mailbox("Other");
    source.append_all("Work", old_mail);
    source.append("Other", corpus(1, 500)[0]);
    // The second EXAMINE of Work is the copy's: before it reaches the
    // server, another client makes the folder anew with other mail.
    ImapRelay relay(source.plain_port());
    int examined = 0;
    relay.on_command([&](const std::string& line) {
      if (line.find(" EXAMINE ") == std::string::npos || line.find("Work") == std::string::npos) return;
      if (++examined != 2) return;
      source.delete_mailbox("Work");
      source.create_mailbox("Work");
      source.append_all("Work", new_mail);
    });
    OneJob job(kind, through(relay, source), target);
    SCOPED_TRACE(job.name());
    LogCapture log;
    auto r = job.run({"Work", "Other"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(examined, 4) << "counted, opened for the copy, counted again, opened again";
    EXPECT_EQ(job.delivered("Work"), std::multiset<std::string>(new_mail.begin(), new_mail.end()));
    EXPECT_EQ(job.last_report(), std::make_pair(21u, 21u));
    EXPECT_EQ(log.lines_with("The folder Work was made anew since it was counted; counted again: 20 messages"), 1u)
        << log.text();
    const auto record = job.record("Work");
    EXPECT_EQ(record.uid_validity, uid_validity_of(source, "Work"));
    EXPECT_EQ(record.highest_uid, 20u);

    job.source = source.account();
    ASSERT_TRUE(job.run({"Work", "Other"}).ok());
    EXPECT_EQ(job.delivered("Work").size(), 20u) << "the delta run copied again";
  }
}

// Side by side with the duplicate rule on, a later folder's copy of a
// Message-ID is left out when an earlier folder keeps it. When that earlier
// folder turns out made anew, its new mail decides: the later copy is kept
// when the new mail lacks the ID (nothing may be lost) and left out when it
// holds it, as folder after folder.
TEST(ChangingFolders, AFolderMadeAnewDecidesTheDuplicatesOfTheFoldersAfterIt) {
  const auto mail = [](const std::string& subject, const std::string& id) {
    return "Subject: " + subject + "\r\nMessage-ID: " + id + "\r\n\r\nbody\r\n";
  };
  for (const bool new_mail_has_it : {false, true}) {
    SCOPED_TRACE(new_mail_has_it ? "the new Work holds the ID" : "the new Work lacks the ID");
    Dovecot source, target;
    source.create_mailbox("Work");
    source.create_mailbox("Later");
    source.append_all("Work", {mail("old 1", "<w1@x>"), mail("old shared", "<shared@x>")});
    source.append_all("Later", {mail("later shared", "<shared@x>"), mail("later own", "<l1@x>")});
    std::vector<std::string> new_work = {mail("new 1", "<n1@x>"), mail("new 2", "<n2@x>")};
    if (new_mail_has_it) new_work.push_back(mail("new shared", "<shared@x>"));
    // The copy's EXAMINE of Work (its second) finds it made anew.
    ImapRelay relay(source.plain_port());
    std::atomic<int> examined{0};
    relay.on_command([&](const std::string& line) {
      if (line.find(" EXAMINE \"Work\"") == std::string::npos && line.find(" EXAMINE Work") == std::string::npos)
        return;
      if (++examined != 2) return;
      source.delete_mailbox("Work");
      source.create_mailbox("Work");
      source.append_all("Work", new_work);
    });
    MigrationRequest request{{"Work", "Later"}, "Copy", {}};
    request.options.maintain_folder_tree = true;
    request.options.remove_duplicates = true;
    MigrationEnvironment env;
    env.lanes = 2;
    MigrationManager control;
    auto r = migrate_emails(through(relay, source), target.account(), request, control, env);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(stored(target, "Copy/Work"), std::multiset<std::string>(new_work.begin(), new_work.end()));
    std::multiset<std::string> later = {mail("later own", "<l1@x>")};
    if (!new_mail_has_it) later.insert(mail("later shared", "<shared@x>"));
    EXPECT_EQ(stored(target, "Copy/Later"), later);
  }
}

// A folder made anew every time the job opens it to copy (never when it
// counts it): the job counts it again after each of the first two times and
// gives up at the third, with an error that names the folder, before
// counting it once more.
TEST(ChangingFolders, AFolderMadeAnewAtEveryCopyEndsTheJobAtTheThirdTime) {
  for (const auto kind : kBothJobs) {
    Dovecot source, target;
    source.create_mailbox("Work");
    source.append_all("Work", corpus(3, 600));
    ImapRelay relay(source.plain_port());
    int examined = 0;  // the count's opens are the odd ones, the copy's the even ones
    relay.on_command([&](const std::string& line) {
      if (line.find(" EXAMINE ") == std::string::npos || line.find("Work") == std::string::npos) return;
      if (++examined % 2 != 0) return;
      source.delete_mailbox("Work");
      source.create_mailbox("Work");
      source.append_all("Work", corpus(3, 600));
    });
    OneJob job(kind, through(relay, source), target);
    SCOPED_TRACE(job.name());
    auto r = job.run({"Work"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "The folder Work was made anew again and again while it was copied");
    EXPECT_EQ(examined, 6) << "counted, copied, and twice counted again and copied";
    EXPECT_TRUE(job.delivered("Work").empty());
  }
}

// ---- A server that names more messages than it sends ----------------------

TEST(MissingMessages, AServerThatListsMoreThanItSendsGetsAWarning) {
  Dovecot server;
  server.append_all("INBOX", corpus(5, 400));
  ImapRelay relay(server.plain_port());
  relay.rewrite_server_lines([](const std::string& line) {
    return line.rfind("* SEARCH ", 0) == 0 ? line.substr(0, line.size() - 2) + " 9001 9002\r\n" : line;
  });
  ImapClient account = server.account();
  account.port = relay.port();
  TempDir dir;
  FilterSettings options;
  options.source_user = "alice";
  struct Case {
    const char* job;
    std::function<Result<void>(StateManager&)> run;
    std::string key;
  } cases[] = {
      {"export",
       [&](StateManager& state) {
         MigrationManager control;
         SyncRecorder history(&state, options, SyncRecorder::SyncDates::AtSuccessfulEnd);
         auto r = export_emails(account, {"INBOX"}, options, control, &history,
                                [](std::uint32_t, std::uint32_t, const std::string&, std::optional<std::string>) {
                                  return success();
                                });
         history.finish(r.ok());
         return r;
       },
       "alice::"},
      {"migration",
       [&](StateManager& state) {
         MigrationManager control;
         MigrationRequest request{{"INBOX"}, "Copy", options};
         MigrationEnvironment env;
         env.history = &state;
         return migrate_emails(account, server.account(), request, control, env);
       },
       "alice::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    TempDir history_dir;
    StateManager state(history_dir.path());
    LogCapture log;
    auto r = c.run(state);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_NE(log.text().find("The server listed 7 messages in INBOX but never sent 2 of them"), std::string::npos)
        << log.text();
    // The UIDs it only named do not count as done.
    EXPECT_EQ(StateManager(history_dir.path()).load().history[c.key]["INBOX"].highest_uid, 5u);
  }
}

// ---- A server that announces sizes far below the truth -------------------

// Every RFC822.SIZE at 1/1000 of the truth: the bodies are still asked for
// in ranges that together stay within the byte limit of a FETCH (8 MB), so
// what the job holds never follows the sizes claimed, and every message
// arrives whole.
TEST(LyingSizes, BodiesAreAskedForInRangesWithinTheLimit) {
  Dovecot server;
  const auto messages = corpus(12, 1500000);
  server.append_all("INBOX", messages);
  ImapRelay relay(server.plain_port());
  relay.rewrite_server_lines([](const std::string& line) { return understate_sizes(line, 1000); });
  ImapClient account = server.account();
  account.port = relay.port();
  FilterSettings options;
  options.source_user = "alice";
  options.maintain_folder_tree = true;
  struct Case {
    const char* job;
    std::function<Result<void>(std::vector<std::string>&)> run;
  } cases[] = {
      {"export",
       [&](std::vector<std::string>& copies) {
         MigrationManager control;
         return export_emails(account, {"INBOX"}, options, control, nullptr,
                              [&](std::uint32_t, std::uint32_t, const std::string&, std::optional<std::string> body) {
                                if (body) copies.push_back(std::move(*body));
                                return success();
                              });
       }},
      {"migration",
       [&](std::vector<std::string>& copies) {
         MigrationManager control;
         MigrationRequest request{{"INBOX"}, "Copy", options};
         TempDir history_dir;
         StateManager state(history_dir.path());
         MigrationEnvironment env;
         env.history = &state;
         auto r = migrate_emails(account, server.account(), request, control, env);
         for (const auto& m : server.messages("Copy/INBOX")) copies.push_back(m.raw);
         return r;
       }},
  };
  static const std::regex bodies(R"(UID FETCH (\S+) \(UID (FLAGS INTERNALDATE )?BODY\.PEEK\[\](<(\d+)\.(\d+)>)?\)$)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const std::size_t seen = relay.commands().size();
    std::vector<std::string> copies;
    auto r = c.run(copies);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(copies == messages) << copies.size() << " messages";
    const auto lines = relay.commands();
    std::size_t fetches = 0;
    for (std::size_t i = seen; i < lines.size(); ++i) {
      std::smatch m;
      if (!std::regex_search(lines[i], m, bodies)) continue;
      ++fetches;
      ASSERT_TRUE(m[3].matched) << "whole bodies asked for: " << lines[i];
      EXPECT_LE(uid_set_size(m[1]) * std::stoull(m[5]), 8u << 20) << lines[i];
    }
    EXPECT_GT(fetches, 0u);
  }
}

// A body FETCH that ends OK without one of the messages asked for: the
// others are delivered, the missing one stays below the resume point (the
// others recorded beside it), and the next delta run asks for it again
// and for nothing else.
TEST(MissingMessages, AMessageLeftOutOfABodyFetchIsAskedForAgain) {
  for (const auto kind : kBothJobs) {
    RelayedInbox server(corpus(5, 400));
    const auto& mail = server.mail;
    std::atomic<bool> hide{true};
    server.relay.rewrite_server_lines([&](const std::string& line) {
      const auto at = line.find("FETCH (UID 3 ");
      if (!hide || line.rfind("* ", 0) != 0 || at == std::string::npos || line.find("BODY[]") == std::string::npos)
        return line;
      return line.substr(0, at) + "FETCH (UID 99 " + line.substr(at + 13);  // an answer for another message
    });
    OneJob job(kind, server.relayed(), server.target);
    SCOPED_TRACE(job.name());
    LogCapture log;
    auto r = job.run({"INBOX"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(log.lines_with("The server listed 5 messages in INBOX but never sent 1 of them"), 1u) << log.text();
    EXPECT_EQ(job.delivered("INBOX"), (std::multiset<std::string>{mail[0], mail[1], mail[3], mail[4]}));
    auto record = job.record("INBOX");
    EXPECT_EQ(record.highest_uid, 2u);
    EXPECT_EQ(record.done_above, (std::vector<std::uint32_t>{4, 5}));

    hide = false;
    ASSERT_TRUE(job.run({"INBOX"}).ok());
    EXPECT_EQ(job.delivered("INBOX"), std::multiset<std::string>(mail.begin(), mail.end()));
    record = job.record("INBOX");
    EXPECT_EQ(record.highest_uid, 5u);
    EXPECT_TRUE(record.done_above.empty());
  }
}

// A message whose body comes with no bytes (a target refuses to store
// one) is passed over with a warning naming it; the job goes on and
// counts it as handled.
TEST(MissingMessages, AMessageWithNoBytesIsSkippedWithAWarning) {
  for (const auto kind : kBothJobs) {
    RelayedInbox server(corpus(4, 400));
    const auto& mail = server.mail;
    // UID 2's body goes out as an empty literal: its bytes are dropped.
    std::size_t dropping = 0;
    server.relay.rewrite_server_lines([&](const std::string& line) -> std::string {
      if (dropping > 0) {
        dropping -= std::min(dropping, line.size());
        return "";
      }
      // The body may come whole ("BODY[] {n}") or as a range ("BODY[]<0> {n}").
      static const std::regex body(R"(BODY\[\](<\d+>)? \{(\d+)\}\r\n$)");
      std::smatch m;
      if (line.rfind("* ", 0) != 0 || line.find("FETCH (UID 2 ") == std::string::npos || !std::regex_search(line, m, body))
        return line;
      dropping = std::stoul(m[2]);
      return m.prefix().str() + "BODY[]" + m[1].str() + " {0}\r\n";
    });
    OneJob job(kind, server.relayed(), server.target);
    SCOPED_TRACE(job.name());
    LogCapture log;
    auto r = job.run({"INBOX"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(log.lines_with("Skipped an empty message in INBOX (UID 2): it has no bytes to copy"), 1u)
        << log.text();
    EXPECT_EQ(job.delivered("INBOX"), (std::multiset<std::string>{mail[0], mail[2], mail[3]}));
    EXPECT_EQ(job.last_report(), std::make_pair(4u, 4u));
    EXPECT_EQ(job.record("INBOX").highest_uid, 4u);
  }
}

}  // namespace
}  // namespace vo::test
