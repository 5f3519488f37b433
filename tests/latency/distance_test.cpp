// Jobs against a server some distance away: run_migration and run_export
// through vantorel-cmd against Dovecot behind the latency relay of the
// benchmark, and a target that refuses one APPEND among many. What arrives
// must not depend on how long the answers take, nor on how many requests
// are in flight when one of them fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "bench/latency_relay.h"
#include "support/dovecot.h"
#include "support/imap_relay.h"
#include "support/loopback.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;
using bench::LatencyRelay;
using namespace std::chrono_literals;

// A short delay each way: enough that every request waits for its answer
// over the relay, small enough to keep a few hundred messages quick.
constexpr auto kOneWay = 2ms;

std::string password_of(const std::string& user) { return user + "-pw"; }

// Every user is known from the start: Dovecot notices a changed passwd-file
// by its modification time, which a quick test outruns.
DovecotOptions users(const std::vector<std::string>& names) {
  DovecotOptions o;
  o.users.clear();
  for (const auto& name : names) o.users.push_back({name, password_of(name), std::nullopt});
  return o;
}

std::string account_json(const std::string& prefix, std::uint16_t port, const std::string& user, bool tls) {
  return "\"" + prefix + "Server\":\"127.0.0.1\",\"" + prefix + "Port\":" + std::to_string(port) + ",\"" + prefix +
         "User\":\"" + user + "\",\"" + prefix + "Pass\":\"" + password_of(user) + "\",\"" + prefix +
         "Ssl\":" + (tls ? "true" : "false");
}

// The page's default options: duplicates removed, empty folders skipped.
std::string filters_json(bool page_defaults, const std::string& target_user, bool delta = false) {
  const std::string rule = page_defaults ? "true" : "false";
  return R"({"removeDuplicates":)" + rule + R"(,"excludeAttachments":false,"excludeEmptyFolders":)" + rule +
         R"(,"namingConvention":"Original","isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,)"
         R"("searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,)"
         R"("splitSizeBytes":0,"maintainFolderTree":true,"deltaMigration":)" + std::string(delta ? "true" : "false") +
         R"(,"sourceUser":"src","targetUser":)" +
         (target_user.empty() ? "null" : "\"" + target_user + "\"") + R"(,"targetPath":null})";
}

// Each run in a home of its own, unless one is given (a delta run after
// another, say).
ProcessResult run_cmd(const std::string& request, const TempDir* shared_home = nullptr) {
  TempDir own;
  const TempDir& home = shared_home != nullptr ? *shared_home : own;
  return run_process({bin_path("vantorel-cmd")}, request + "\n",
                     {{"VANTOREL_EXTRA_CA_FILE", Dovecot::ca_file()},
                      {"HOME", home.path().string()},
                      {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                      {"XDG_STATE_HOME", (home.path() / "state").string()}});
}

std::string migration_request(std::uint16_t source_port, std::uint16_t target_port, const std::string& target_user,
                              bool tls, bool delta = false) {
  return "run_migration {" + account_json("source", source_port, "src", tls) + "," +
         account_json("target", target_port, target_user, tls) +
         R"(,"folders":[],"targetLabel":"Copy","filters":)" + filters_json(false, target_user, delta) + "}";
}

// The migration-progress events in a run's standard error, in order.
std::vector<std::string> progress_events(const std::string& err) {
  std::vector<std::string> events;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("event migration-progress ", 0) == 0) events.push_back(line.substr(25));
  return events;
}

std::string message(int n, std::size_t body_bytes, int id_of = -1) {
  std::string m = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: m" + std::to_string(n) +
                  "\r\nMessage-ID: <m" + std::to_string(id_of < 0 ? n : id_of) +
                  "@example.org>\r\nDate: Tue, 16 Jul 2024 10:00:00 +0000\r\n\r\n";
  const std::string line = "line of message " + std::to_string(n) + " " + std::string(50, 'x') + "\r\n";
  while (m.size() < body_bytes) m += line;
  return m;
}

// A few hundred messages in three folders and an empty one: most small,
// every 40th large enough to cross many reads of the relay, a few with
// flags and internal dates of their own, and in Archive/2024 every tenth
// message a copy (same Message-ID, other bytes) of one in INBOX.
void seed_corpus(Dovecot& server) {
  server.create_mailbox("Archive/2024", "src");
  server.create_mailbox("Lists", "src");
  server.create_mailbox("Empty", "src");
  std::vector<std::string> inbox, archive, lists;
  for (int i = 0; i < 240; ++i) {
    const std::size_t size = i % 40 == 7 ? 250000 : 600 + static_cast<std::size_t>(i % 13) * 300;
    auto& box = i % 3 == 0 ? inbox : (i % 3 == 1 ? archive : lists);
    box.push_back(message(i, size, &box == &archive && i % 10 == 4 ? i - 1 : -1));
  }
  server.append_all("INBOX", inbox, "src");
  server.append_all("Archive/2024", archive, "src");
  server.append_all("Lists", lists, "src");
  const std::vector<std::vector<std::string>> flags = {
      {"\\Seen"}, {"\\Seen", "\\Flagged"}, {"\\Answered", "$Work"}, {"\\Draft"}, {}};
  for (int i = 0; i < 8; ++i)
    server.append(i % 2 ? "INBOX" : "Lists", message(1000 + i, 900), flags[static_cast<std::size_t>(i) % flags.size()],
                  "0" + std::to_string(i + 1) + "-Mar-2023 0" + std::to_string(i) + ":15:00 +0" +
                      std::to_string(i % 3) + "00",
                  "src");
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every file under `root` by its relative path, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(e.path(), root).string()] = bytes.str();
  }
  return files;
}

// The relay itself: an answer comes back no sooner than a round trip,
// every byte arrives as sent, and each side sees the other's close.
TEST(LatencyRelay, DelaysEachWayAndPassesTheBytesAndTheEnd) {
  Listener upstream;
  LatencyRelay relay("127.0.0.1", upstream.port(), 25ms);
  LineSocket client = LineSocket::connect(relay.port());
  LineSocket server = upstream.accept();

  const auto start = std::chrono::steady_clock::now();
  client.send("a1 NOOP\r\n");
  EXPECT_EQ(server.read_line(), "a1 NOOP\r\n");
  server.send("a1 OK\r\n");
  EXPECT_EQ(client.read_line(), "a1 OK\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  // Far more than one read of the relay, with every byte value, both ways.
  std::string payload;
  for (std::size_t i = 0; payload.size() < (3u << 20); ++i) payload += static_cast<char>((i * 7919) >> 3);
  client.send(payload);
  EXPECT_TRUE(server.read_exact(payload.size()) == payload);
  server.send(payload);
  EXPECT_TRUE(client.read_exact(payload.size()) == payload);

  client.close();
  EXPECT_TRUE(server.wait_closed(5s));
}

class AtADistance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<Dovecot>(users({"src", "far"}));
    seed_corpus(*server_);
  }
  static void TearDownTestSuite() { server_.reset(); }

  static inline std::unique_ptr<Dovecot> server_;
};

TEST_F(AtADistance, MigrationDeliversEveryMessagesBytesFlagsAndDate) {
  LatencyRelay relay("127.0.0.1", server_->tls_port(), kOneWay);
  auto r = run_cmd(migration_request(relay.port(), relay.port(), "far", true));
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  EXPECT_GE(relay.connections(), 2u) << "source and target both went through the relay";

  std::size_t copied = 0;
  for (const auto& folder : {"INBOX", "Archive/2024", "Lists"}) {
    SCOPED_TRACE(folder);
    const auto original = server_->messages(folder, "src");
    const auto copies = server_->messages(std::string("Copy/") + folder, "far");
    ASSERT_EQ(copies.size(), original.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
      EXPECT_TRUE(copies[i].raw == original[i].raw) << i << ": " << copies[i].raw.size() << " bytes";
      EXPECT_EQ(sorted(copies[i].flags), sorted(original[i].flags)) << i;
      EXPECT_EQ(copies[i].internal_date, original[i].internal_date) << i;
    }
    copied += copies.size();
  }
  EXPECT_EQ(copied, 248u);
  const auto events = progress_events(r.err);
  ASSERT_EQ(events.size(), 248u);
  EXPECT_NE(events.back().find(R"("current":248,"total":248,)"), std::string::npos) << events.back();
}

// The export most users run (the page's defaults) reads each message's
// Message-ID before deciding on it: the slow road when answers take long.
TEST_F(AtADistance, ExportWithThePageDefaultsWritesWhatItWritesNearby) {
  TempDir near_out, far_out;
  const auto request = [](std::uint16_t port, const fs::path& out) {
    return "run_export {" + account_json("source", port, "src", true) +
           R"(,"folders":[],"format":"eml","outputPath":")" + out.string() + R"(","filters":)" +
           filters_json(true, "") + "}";
  };
  auto nearby = run_cmd(request(server_->tls_port(), near_out.path()));
  ASSERT_EQ(nearby.out, "ok null\n") << nearby.err;
  LatencyRelay relay("127.0.0.1", server_->tls_port(), kOneWay);
  auto far = run_cmd(request(relay.port(), far_out.path()));
  ASSERT_EQ(far.out, "ok null\n") << far.err;
  EXPECT_GE(relay.connections(), 1u);

  const auto near_files = files_under(near_out.path()), far_files = files_under(far_out.path());
  // 248 messages less the eight copies in Archive/2024.
  EXPECT_EQ(near_files.size(), 240u);
  EXPECT_TRUE(far_files == near_files) << far_files.size() << " files at a distance, " << near_files.size()
                                       << " nearby";
  EXPECT_EQ(progress_events(far.err), progress_events(nearby.err));
}

// A target that offers LITERAL- and neither LITERAL+ nor MULTIAPPEND (as
// large providers' servers do) gets the small messages as non-synchronizing
// literals without waiting, and the larger ones synchronizing, every
// message whole and in order.
TEST(LiteralMinus, SmallMessagesGoWithoutWaitingLargeOnesSynchronizing) {
  Dovecot server(users({"src", "dst"}));
  std::vector<std::string> inbox;
  for (int i = 0; i < 12; ++i) inbox.push_back(message(i, i % 3 == 2 ? 6000 : 1500));
  server.append_all("INBOX", inbox, "src");
  ImapRelay relay(server.plain_port());
  relay.rewrite_server_lines([](const std::string& line) {
    return std::regex_replace(std::regex_replace(line, std::regex(" MULTIAPPEND"), ""), std::regex(" LITERAL\\+"),
                              " LITERAL-");
  });
  auto r = run_cmd(migration_request(server.plain_port(), relay.port(), "dst", false));
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  std::vector<std::string> copies;
  for (const auto& m : server.messages("Copy/INBOX", "dst")) copies.push_back(m.raw);
  EXPECT_TRUE(copies == inbox);
  static const std::regex literal(R"(\{(\d+)(\+?)\}$)");
  std::size_t waiting = 0, not_waiting = 0;
  for (const auto& line : relay.commands()) {
    std::smatch m;
    if (line.find(" APPEND ") == std::string::npos || !std::regex_search(line, m, literal)) continue;
    if (m[2] == "+") {
      ++not_waiting;
      EXPECT_LE(std::stoul(m[1]), 4096u) << line;
    } else {
      ++waiting;
      EXPECT_GT(std::stoul(m[1]), 4096u) << line;
    }
  }
  EXPECT_EQ(not_waiting, 8u);
  EXPECT_EQ(waiting, 4u);
}

// The target refuses the Nth APPEND (its answer turned into NO on the
// way), after it has taken every one before. Without MULTIAPPEND each
// message has an APPEND of its own, so exactly the N-1 messages before are
// reported, however many APPENDs the client has in flight, with
// non-synchronizing literals (LITERAL+) or synchronizing ones (LITERAL-
// above 4096 bytes, whose APPENDs also go out before the answers of those
// before them). Those in flight behind the refused one were stored all the
// same: a delta run after it copies the refused one again (here in fact
// stored: only its answer was changed), and none of those.
TEST(RefusedAppend, EndsTheRunWithTheServersTextAndReportsTheMessagesBefore) {
  struct Mode {
    const char* name;
    std::size_t body_bytes;
    bool literal_minus;  // the target's LITERAL+ shown as LITERAL-
  };
  const Mode modes[] = {{"LITERAL+", 2000, false}, {"LITERAL- above 4096 bytes", 6000, true}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    Dovecot server(users({"src", "dst1", "dst5", "dst12"}));
    std::vector<std::string> inbox;
    for (int i = 0; i < 12; ++i) inbox.push_back(message(i, mode.body_bytes));
    server.append_all("INBOX", inbox, "src");

    for (const std::size_t refused : {std::size_t{1}, std::size_t{5}, std::size_t{12}}) {
      SCOPED_TRACE("APPEND " + std::to_string(refused) + " refused");
      ImapRelay relay(server.plain_port());
      std::mutex mutex;
      std::size_t appends = 0;
      std::string refused_tag;
      static const std::regex append(R"(^(\S+) APPEND )", std::regex::icase);
      relay.on_command([&](const std::string& line) {
        std::smatch m;
        if (!std::regex_search(line, m, append)) return;
        std::lock_guard lock(mutex);
        if (++appends == refused) refused_tag = m[1];
      });
      relay.rewrite_server_lines([&](const std::string& line) {
        std::string out = std::regex_replace(line, std::regex(" MULTIAPPEND"), "");
        if (mode.literal_minus) out = std::regex_replace(out, std::regex(" LITERAL\\+"), " LITERAL-");
        std::lock_guard lock(mutex);
        if (!refused_tag.empty() && out.rfind(refused_tag + " OK", 0) == 0)
          return refused_tag + " NO [OVERQUOTA] Quota exceeded (mailbox for user is full)\r\n";
        return out;
      });
      const std::string target = "dst" + std::to_string(refused);

      TempDir home;
      auto r = run_cmd(migration_request(server.plain_port(), relay.port(), target, false, true), &home);
      // The engine's own words for a NO answer, then the server's text.
      EXPECT_EQ(r.out, "err Failed to append message to target: No response: "
                       "Quota exceeded (mailbox for user is full)\n")
          << r.err;
      const auto events = progress_events(r.err);
      ASSERT_EQ(events.size(), refused - 1);
      for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i],
                  R"({"current":)" + std::to_string(i + 1) + R"(,"total":12,"folder":"INBOX","is_running":true})");
      EXPECT_EQ(r.err.find("Migration completed."), std::string::npos) << r.err;

      auto again = run_cmd(migration_request(server.plain_port(), server.plain_port(), target, false, true), &home);
      ASSERT_EQ(again.out, "ok null\n") << again.err;
      std::map<std::string, int> copies;
      for (const auto& m : server.messages("Copy/INBOX", target)) ++copies[m.raw];
      for (std::size_t i = 0; i < inbox.size(); ++i)
        EXPECT_EQ(copies[inbox[i]], i + 1 == refused ? 2 : 1) << "message " << i + 1;
    }
  }
}

}  // namespace
}  // namespace vo::test
