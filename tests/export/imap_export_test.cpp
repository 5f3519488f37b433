// run_export end to end: vantorel-cmd, the real converter (orrivel.exe) and
// a private Dovecot, with a recording relay in between where the wire
// traffic matters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "common/json_text.h"
#include "imap_service/imap/imap_store.h"
#include "support/imap_relay.h"
#include "mail_fixtures.h"
#include "support/process.h"
#include "transfer/state_manager.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

std::string export_args(std::uint16_t port, const std::vector<std::string>& folders, const fs::path& out,
                        const FilterSettings& filters, const std::string& format = "eml") {
  ojson a;
  a["sourceServer"] = "127.0.0.1";
  a["sourcePort"] = port;
  a["sourceUser"] = "alice";
  a["sourcePass"] = "secret";
  a["sourceSsl"] = false;
  a["folders"] = folders;
  a["format"] = format;
  a["outputPath"] = out.string();
  a["filters"] = to_json(filters);
  return json_text(a);
}

FilterSettings base_filters() {
  FilterSettings f;
  f.naming_convention = "Original";
  return f;
}

// Delta runs of alice's mail into `out`.
FilterSettings delta_filters(const fs::path& out) {
  FilterSettings f = base_filters();
  f.delta_migration = true;
  f.source_user = "alice";
  f.target_path = out.string();
  return f;
}

// Runs the requests through vantorel-cmd with a private configuration
// directory; answers one per line. `lanes`: how many folders it reads side
// by side at most (unset: as it chooses).
ProcessResult run_cmd(const TempDir& home, const std::vector<std::string>& requests,
                      std::optional<int> lanes = std::nullopt) {
  std::string input;
  for (const auto& r : requests) input += r + "\n";
  std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                            {"XDG_CONFIG_HOME", (home.path() / "config").string()}};
  if (lanes) env["VANTOREL_JOB_LANES"] = std::to_string(*lanes);
  return run_process({bin_path("vantorel-cmd")}, input, env);
}

// The UID sets of the bodies FETCHes, in order. Each asks for a range of
// every message, and none for more than 8 MB in all.
std::vector<std::string> body_fetches(const ImapRelay& proxy) {
  static const std::regex fetch(R"(^\S+ UID FETCH (\S+) \(UID BODY\.PEEK\[\]<0\.(\d+)>\)$)");
  std::vector<std::string> sets;
  for (const auto& line : proxy.commands()) {
    std::smatch m;
    if (!std::regex_match(line, m, fetch)) continue;
    sets.push_back(m[1]);
    EXPECT_LE(uid_set_size(m[1]) * std::stoull(m[2]), 8u << 20) << line;
  }
  return sets;
}

class ImapExport : public ::testing::Test {
 protected:
  ImapExport() { seed(server, fixtures); }
  Dovecot server;
  std::vector<SeedMessage> fixtures = seed_messages();
  TempDir home, out;
};

TEST_F(ImapExport, WritesTheServersBytesAndChangesNothingThere) {
  ImapRelay proxy(server.plain_port());
  // A refresh token that cannot be used (no provider for this host) does
  // not stop the export.
  auto args = export_args(proxy.port(), {"INBOX", "Archive"}, out.path(), base_filters());
  args.insert(1, R"("sourceRefreshToken":"r-token",)");
  auto r = run_cmd(home, {"run_export " + args});
  ASSERT_EQ(r.out, "ok null\n") << r.err;

  std::size_t files = 0;
  for (const auto& folder : {"INBOX", "Archive"}) {
    std::multiset<std::string> on_server, written;
    for (const auto& m : server.messages(folder)) {
      on_server.insert(m.raw);
      EXPECT_TRUE(std::find(m.flags.begin(), m.flags.end(), "\\Seen") == m.flags.end()) << "\\Seen was set";
    }
    for (const auto& e : fs::directory_iterator(out.path() / "Migration_Export" / folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      written.insert(s.str());
      ++files;
    }
    EXPECT_EQ(written, on_server) << folder;
  }
  EXPECT_EQ(files, fixtures.size());
  for (const auto& line : proxy.commands()) {
    EXPECT_EQ(line.find(" SELECT "), std::string::npos) << line;
    EXPECT_EQ(line.find("RFC822 "), std::string::npos) << line;
    EXPECT_EQ(line.find("BODY["), std::string::npos) << line;
  }
  auto progress = r.err.rfind("event migration-progress ");
  ASSERT_NE(progress, std::string::npos);
  EXPECT_EQ(r.err.substr(progress, r.err.find('\n', progress) - progress),
            "event migration-progress {\"current\":11,\"total\":11,\"folder\":\"Archive\",\"is_running\":true}");
}

TEST_F(ImapExport, FilterOptionsDeliverWhatTheOracleSays) {
  struct Case {
    const char* name;
    std::function<void(FilterSettings&)> set;
  } cases[] = {
      {"nothing set", [](FilterSettings&) {}},
      {"date range",
       [](FilterSettings& f) {
         f.is_date_filter_enabled = true;
         f.date_from = "2024-01-15";
         f.date_to = "2024-02-15";
       }},
      {"dates ignored when the filter is off",
       [](FilterSettings& f) {
         f.date_from = "2024-01-15";
         f.date_to = "2024-02-15";
       }},
      {"sender", [](FilterSettings& f) { f.search_from = "  ALICE "; }},
      {"sender of blanks adds nothing", [](FilterSettings& f) { f.search_from = "  "; }},
      {"recipient", [](FilterSettings& f) { f.search_to = "carol"; }},
      {"subject", [](FilterSettings& f) { f.search_subject = "report"; }},
      {"subject with a quote", [](FilterSettings& f) { f.search_subject = "\"hi\""; }},
      {"non-ASCII sender", [](FilterSettings& f) { f.search_from = "J\xC3\xBCrgen"; }},
      {"non-ASCII subject", [](FilterSettings& f) { f.search_subject = "K\xC3\xB6ln"; }},
      {"duplicates", [](FilterSettings& f) { f.remove_duplicates = true; }},
      {"attachments", [](FilterSettings& f) { f.exclude_attachments = true; }},
      {"everything at once",
       [](FilterSettings& f) {
         f.remove_duplicates = true;
         f.exclude_attachments = true;
         f.is_date_filter_enabled = true;
         f.date_from = "2024-01-01";
         f.search_to = "bob";
       }},
  };
  const std::vector<std::string> folders = {"INBOX", "Archive"};
  std::vector<std::string> requests;
  std::vector<std::unique_ptr<TempDir>> outs;
  for (const auto& c : cases) {
    FilterSettings f = base_filters();
    c.set(f);
    outs.push_back(std::make_unique<TempDir>());
    requests.push_back("run_export " + export_args(server.plain_port(), folders, outs.back()->path(), f));
  }
  auto r = run_cmd(home, requests);
  std::string all_ok;
  for (std::size_t i = 0; i < requests.size(); ++i) all_ok += "ok null\n";
  ASSERT_EQ(r.out, all_ok) << r.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    FilterSettings f = base_filters();
    cases[i].set(f);
    auto want = expected_export(fixtures, folders, f);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(exported_seeds(outs[i]->path()), want);
  }
}

TEST_F(ImapExport, FolderListsAndRefusedSearchText) {
  server.create_mailbox("Parent/Child");
  server.append("Parent/Child", "X-Seed: child\r\nSubject: c\r\n\r\nc\r\n");
  TempDir every, notes, missing, refused;
  FilterSettings line_break = base_filters();
  line_break.search_subject = "a\r\nA1 DELETE INBOX";
  auto r = run_cmd(home, {"run_export " + export_args(server.plain_port(), {}, every.path(), base_filters()),
                          "run_export " + export_args(server.plain_port(), {"Archive", "Notes"}, notes.path(),
                                                      base_filters()),
                          "run_export " + export_args(server.plain_port(), {"Archive 2019"}, missing.path(),
                                                      base_filters()),
                          "run_export " + export_args(server.plain_port(), {"INBOX"}, refused.path(), line_break)});
  std::istringstream answers(r.out);
  std::string every_answer, notes_answer, missing_answer, refused_answer;
  std::getline(answers, every_answer);
  std::getline(answers, notes_answer);
  std::getline(answers, missing_answer);
  std::getline(answers, refused_answer);
  EXPECT_EQ(refused_answer,
            "err search value contains a carriage return, line feed or NUL byte, which cannot be sent to the server");
  EXPECT_EQ(server.messages("INBOX").size(), 8u);
  EXPECT_EQ(every_answer, "ok null") << r.err;
  EXPECT_EQ(exported_seeds(every.path()).size(), fixtures.size() + 1);
  EXPECT_EQ(notes_answer, "ok null");
  EXPECT_EQ(exported_seeds(notes.path()), (std::vector<std::string>{"Archive/noid-copy", "Archive/old", "Archive/plain1-copy"}));
  EXPECT_EQ(missing_answer.rfind("err ", 0), 0u) << missing_answer;
  EXPECT_NE(missing_answer.find("Archive 2019"), std::string::npos) << missing_answer;
}

// A run that could only do something else than what was asked is refused
// before the account is read: a date bound that is no date (the range would
// be dropped and the whole folder written) and an output folder that is
// not a full path (it would land under the app's working directory).
TEST_F(ImapExport, RefusesDatesThatDoNotExistAndRelativeFolders) {
  struct Case {
    std::optional<std::string> from, to;
    std::string out, answer;
  };
  const std::string folder = out.path().string();
  const std::vector<Case> cases = {
      {"2025-15-01", std::nullopt, folder,
       "err The date '2025-15-01' (dateFrom) is not a valid date; dates are written YYYY-MM-DD."},
      {"2025-01-15", "2025-02-30", folder,
       "err The date '2025-02-30' (dateTo) is not a valid date; dates are written YYYY-MM-DD."},
      {"15/01/2025", std::nullopt, folder,
       "err The date '15/01/2025' (dateFrom) is not a valid date; dates are written YYYY-MM-DD."},
      {std::nullopt, std::nullopt, "relbackup",
       "err The output folder 'relbackup' is not a full path; choose a folder that starts with '/'."},
      {std::nullopt, std::nullopt, "", "err No output folder was given."},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) {
    FilterSettings f = base_filters();
    f.is_date_filter_enabled = true;
    f.date_from = c.from;
    f.date_to = c.to;
    requests.push_back("run_export " + export_args(server.plain_port(), {"INBOX"}, c.out, f));
  }
  // The same bounds with the filter off are not used, so they do not matter.
  FilterSettings off = base_filters();
  off.date_from = "2025-15-01";
  requests.push_back("run_export " + export_args(server.plain_port(), {"INBOX"}, out.path(), off));

  fs::remove_all("relbackup");  // left by an earlier run of a build without the check
  auto r = run_cmd(home, requests);
  std::istringstream answers(r.out);
  for (const auto& c : cases) {
    std::string answer;
    std::getline(answers, answer);
    EXPECT_EQ(answer, c.answer);
  }
  std::string last;
  std::getline(answers, last);
  EXPECT_EQ(last, "ok null") << r.err;
  EXPECT_FALSE(exported_seeds(out.path()).empty());
  EXPECT_FALSE(fs::exists("relbackup"));
}

// A message a rule leaves out still counts and is reported, so progress
// reaches its total also when the last messages are the ones left out.
TEST_F(ImapExport, ProgressReachesItsTotalWhenTheLastMessagesAreSkipped) {
  server.create_mailbox("Dups");
  for (const char* m : {"X-Seed: a\r\nSubject: a\r\nMessage-ID: <a@x>\r\n\r\na\r\n",
                        "X-Seed: b\r\nSubject: b\r\nMessage-ID: <b@x>\r\n\r\nb\r\n",
                        "X-Seed: a2\r\nSubject: a2\r\nMessage-ID: <a@x>\r\n\r\na\r\n"})
    server.append("Dups", m);
  FilterSettings f = base_filters();
  f.remove_duplicates = true;
  auto r = run_cmd(home, {"run_export " + export_args(server.plain_port(), {"Dups"}, out.path(), f)});
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  std::vector<std::string> events;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("event migration-progress ", 0) == 0) events.push_back(line.substr(25));
  EXPECT_EQ(events, (std::vector<std::string>{R"({"current":1,"total":3,"folder":"Dups","is_running":true})",
                                              R"({"current":2,"total":3,"folder":"Dups","is_running":true})",
                                              R"({"current":3,"total":3,"folder":"Dups","is_running":true})"}));
  EXPECT_EQ(exported_seeds(out.path()), (std::vector<std::string>{"Dups/a", "Dups/b"}));
}

TEST_F(ImapExport, FetchesMatchingMailInBatchesOfFifty) {
  server.create_mailbox("Bulk");
  for (int i = 0; i < 130; ++i) {
    std::string subject = i < 120 ? "match " : "other ";
    server.append("Bulk", "X-Seed: bulk" + std::to_string(i) + "\r\nSubject: " + subject + std::to_string(i) +
                              "\r\n\r\nbody\r\n");
  }
  ImapRelay proxy(server.plain_port());
  FilterSettings f = base_filters();
  f.search_subject = "match";
  auto r = run_cmd(home, {"run_export " + export_args(proxy.port(), {"Bulk"}, out.path(), f)});
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  EXPECT_EQ(exported_seeds(out.path()).size(), 120u);
  std::vector<std::size_t> sizes;
  for (const auto& set : body_fetches(proxy)) sizes.push_back(uid_set_size(set));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
}

// With a rule on, only the kept messages' bodies are fetched, a group at a
// time, never one by one. The rule's view (the Message-ID) is learned with
// the count where the search selects every message; where it selects by
// more, a group's view comes in one FETCH.
TEST_F(ImapExport, RulesLookAtAGroupAtOnceAndOnlyKeptBodiesAreFetched) {
  server.create_mailbox("Pairs");
  // Messages 2k and 2k+1 share a Message-ID: every second one is a duplicate.
  for (int i = 0; i < 120; ++i)
    server.append("Pairs", "X-Seed: p" + std::to_string(i) + "\r\nMessage-ID: <k" + std::to_string(i / 2) +
                               "@x>\r\nSubject: s\r\n\r\nbody\r\n");
  std::vector<std::string> want;
  for (int i = 0; i < 120; i += 2) want.push_back("Pairs/p" + std::to_string(i));
  std::sort(want.begin(), want.end());
  struct Case {
    std::string subject;
    std::size_t views;  // FETCHes of a group's Message-IDs
  };
  for (const Case& c : {Case{"", 0}, Case{"s", 3}}) {
    SCOPED_TRACE("subject: " + c.subject);
    TempDir into;
    ImapRelay proxy(server.plain_port());
    FilterSettings f = base_filters();
    f.remove_duplicates = true;
    f.search_subject = c.subject;
    auto r = run_cmd(home, {"run_export " + export_args(proxy.port(), {"Pairs"}, into.path(), f)});
    ASSERT_EQ(r.out, "ok null\n") << r.err;
    EXPECT_EQ(exported_seeds(into.path()), want);
    std::size_t views = 0, learned = 0;
    for (const auto& line : proxy.commands()) {
      if (line.find("BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]") == std::string::npos) continue;
      ++(line.find(" UID FETCH 1:* ") != std::string::npos ? learned : views);
    }
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(learned, c.views == 0 ? 1u : 0u);
    std::vector<std::size_t> sizes;
    for (const auto& set : body_fetches(proxy)) sizes.push_back(uid_set_size(set));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
    EXPECT_NE(r.err.find(R"(event migration-progress {"current":120,"total":120,"folder":"Pairs","is_running":true})"),
              std::string::npos);
  }
}

// Where the search selects every message, the count learns each one's
// size (and whatever a rule looks at) with a UID FETCH n:* in its flight,
// and no message is looked at again before its body: each folder's first
// bodies go out right behind its EXAMINE, so a folder change costs no
// round trip for a view.
TEST_F(ImapExport, EachFoldersBodiesGoOutRightBehindItsExamine) {
  std::vector<std::string> want;
  for (const char* folder : {"A", "B"}) {
    server.create_mailbox(folder);
    std::vector<std::string> mail;
    for (int i = 0; i < 70; ++i) {
      mail.push_back("X-Seed: " + std::string(folder) + std::to_string(i) + "\r\nSubject: s\r\n\r\nbody\r\n");
      want.push_back(std::string(folder) + "/" + folder + std::to_string(i));
    }
    server.append_all(folder, mail);
  }
  std::sort(want.begin(), want.end());
  // On one connection: the order on the wire is that connection's.
  ImapRelay proxy(server.plain_port());
  auto r = run_cmd(home, {"run_export " + export_args(proxy.port(), {"A", "B"}, out.path(), base_filters())}, 1);
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  EXPECT_EQ(exported_seeds(out.path()), want);

  static const std::regex sizes(R"(^\S+ UID FETCH (\S+) \(UID RFC822\.SIZE\)$)");
  static const std::regex bodies(R"(^\S+ UID FETCH \S+ \(UID BODY\.PEEK\[\]<0\.\d+>\)$)");
  const auto lines = proxy.commands();
  std::map<std::string, int> examined;
  std::vector<std::string> after_open;  // what follows each folder's EXAMINE for its bodies
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, sizes)) {
      EXPECT_EQ(m[1], "1:*") << "a view: " << lines[i];
    }
    for (const char* folder : {"A", "B"}) {
      if (lines[i].find(std::string(" EXAMINE \"") + folder + "\"") == std::string::npos) continue;
      // The first EXAMINE is the count's.
      if (++examined[folder] == 2 && i + 1 < lines.size()) after_open.push_back(lines[i + 1]);
    }
  }
  ASSERT_EQ(after_open.size(), 2u);
  for (const auto& line : after_open) EXPECT_TRUE(std::regex_match(line, bodies)) << line;
  std::vector<std::size_t> groups;
  for (const auto& set : body_fetches(proxy)) groups.push_back(uid_set_size(set));
  EXPECT_EQ(groups, (std::vector<std::size_t>{50, 20, 50, 20}));
}

// Folders read side by side, each on a connection of its own, still reach
// the converter one after the other, each whole, and the duplicate rule
// keeps the copy it keeps reading them in order (the first in the job's
// order), however far the reading of a large first folder lags behind that
// of the next.
TEST_F(ImapExport, FoldersReadSideBySideReachTheConverterOneAfterTheOther) {
  std::vector<std::string> want;
  std::map<std::string, std::vector<std::string>> mail;
  const auto add = [&](const std::string& folder, const std::string& seed, const std::string& id, bool first_copy,
                       std::size_t body = 10) {
    mail[folder].push_back("X-Seed: " + seed + "\r\nMessage-ID: " + id + "\r\nSubject: " + seed + "\r\n\r\n" +
                           std::string(body, 'x') + "\r\n");
    if (first_copy) want.push_back(folder + "/" + seed);
  };
  // 30 MB in A: its last Message-IDs are judged well after B is read.
  for (int i = 0; i < 300; ++i) add("A", "a" + std::to_string(i), "<a" + std::to_string(i) + "@x>", true, 100000);
  for (int i = 290; i < 300; ++i) add("B", "b-again" + std::to_string(i), "<a" + std::to_string(i) + "@x>", false);
  for (int i = 0; i < 10; ++i) add("B", "b" + std::to_string(i), "<b" + std::to_string(i) + "@x>", true);
  for (int i = 0; i < 15; ++i) add("C", "c" + std::to_string(i), "<c" + std::to_string(i) + "@x>", true);
  for (const auto& [folder, messages] : mail) {
    server.create_mailbox(folder);
    server.append_all(folder, messages);
  }
  std::sort(want.begin(), want.end());
  FilterSettings f = base_filters();
  f.remove_duplicates = true;
  ImapRelay proxy(server.plain_port());
  auto r = run_cmd(home, {"run_export " + export_args(proxy.port(), {"A", "B", "C"}, out.path(), f)}, 3);
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  EXPECT_EQ(exported_seeds(out.path()), want);

  const auto lines = proxy.commands();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" LOGIN ") != l.npos; }),
            3);
  // Every report names the folder being sent: A's, then B's, then C's.
  static const std::regex report(R"re(event migration-progress \{"current":(\d+),"total":(\d+),"folder":"(\w+)")re");
  std::string folders;
  for (std::sregex_iterator m(r.err.begin(), r.err.end(), report), end; m != end; ++m)
    if (folders.empty() || folders.back() != (*m)[3].str()[0]) folders += (*m)[3].str();
  EXPECT_EQ(folders, "ABC");
}

TEST_F(ImapExport, LargeMessagesAreFetchedInGroupsUnderTheByteLimitAndArriveWhole) {
  // 3 MB, 3 MB, small, 3 MB, small: a group of bodies stops before 8 MB
  // asked for (a 3 MB message is asked for as 4 MB), and its small and
  // large messages go in FETCHes of their own.
  server.create_mailbox("Big");
  std::string line(76, 'x');
  line += "\r\n";
  std::string filler;
  while (filler.size() < (3u << 20)) filler += line;
  std::vector<std::string> sent;
  for (int i = 0; i < 5; ++i) {
    bool big = i != 2 && i != 4;
    sent.push_back("X-Seed: big" + std::to_string(i) + "\r\nSubject: m" + std::to_string(i) + "\r\n\r\n" +
                   (big ? filler : line));
    server.append("Big", sent.back());
  }
  ImapRelay proxy(server.plain_port());
  auto r = run_cmd(home, {"run_export " + export_args(proxy.port(), {"Big"}, out.path(), base_filters())});
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  std::vector<std::size_t> sizes;
  for (const auto& set : body_fetches(proxy)) sizes.push_back(uid_set_size(set));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
  for (int i = 0; i < 5; ++i) {
    std::ifstream in(out.path() / "Migration_Export" / "Big" / ("m" + std::to_string(i) + ".eml"), std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == sent[static_cast<std::size_t>(i)]) << "m" << i << ": " << got.size() << " bytes";
  }
}

// A delta run goes on above the highest UID the last run exported: new
// mail is exported whatever its internal date, and nothing twice (no
// " (2)" files for mail of the last run's day).
TEST_F(ImapExport, DeltaRunExportsWhatCameSinceTheLastRunExactlyOnce) {
  FilterSettings f = delta_filters(out.path());
  server.create_mailbox("Empty");
  server.append("INBOX", "X-Seed: today1\r\nSubject: today 1\r\n\r\nt\r\n");
  auto request = "run_export " + export_args(server.plain_port(), {"INBOX", "Empty"}, out.path(), f);
  ASSERT_EQ(run_cmd(home, {request}).out, "ok null\n");
  auto first = exported_seeds(out.path());
  EXPECT_EQ(first.size(), 9u);
  // One record, for INBOX: a folder without matching mail gets none.
  auto history = StateManager(home.path() / "config" / "com.vantorel.orrivel").load().history;
  ASSERT_EQ(history.size(), 1u);
  const auto& folders = history["alice::" + out.path().string()];
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders.begin()->first, "INBOX");
  EXPECT_EQ(folders.begin()->second.highest_uid, 9u);

  server.append("INBOX", "X-Seed: fresh\r\nSubject: new\r\n\r\nnew\r\n");
  server.append("INBOX", "X-Seed: backdated\r\nSubject: old\r\n\r\nold\r\n", {}, "01-Jun-2022 12:00:00 +0000");
  // Two delta runs one after the other (lines given to one runner would run
  // at the same time).
  ASSERT_EQ(run_cmd(home, {request}).out, "ok null\n");
  ASSERT_EQ(run_cmd(home, {request}).out, "ok null\n");
  auto after = exported_seeds(out.path());
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), first.begin(), first.end(), std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{"INBOX/backdated", "INBOX/fresh"}));
  EXPECT_EQ(after.size(), first.size() + 2) << "a message was exported twice";
}

// Every folder's EXAMINE and search go out at once, each search assuming
// the UIDVALIDITY the history holds: a folder renumbered since (deleted and
// made anew) is searched again by the date rule, and a folder some servers
// lack is passed over in its place.
TEST_F(ImapExport, DeltaRunSearchesARenumberedFolderAgainAndPassesOverAMissingOne) {
  FilterSettings f = delta_filters(out.path());
  server.create_mailbox("A");
  server.create_mailbox("B");
  server.append("A", "X-Seed: a1\r\nSubject: a1\r\n\r\na\r\n");
  for (const char* seed : {"b1", "b2", "b3"})
    server.append("B", std::string("X-Seed: ") + seed + "\r\nSubject: b\r\n\r\nb\r\n");
  auto request = "run_export " + export_args(server.plain_port(), {"A", "Tasks", "B"}, out.path(), f);
  ASSERT_EQ(run_cmd(home, {request}).out, "ok null\n");
  const auto first = exported_seeds(out.path());
  EXPECT_EQ(first, (std::vector<std::string>{"A/a1", "B/b1", "B/b2", "B/b3"}));

  server.delete_mailbox("B");
  server.create_mailbox("B");
  server.append("B", "X-Seed: renumbered\r\nSubject: b\r\n\r\nb\r\n");
  server.append("A", "X-Seed: a2\r\nSubject: a2\r\n\r\na\r\n");
  auto r = run_cmd(home, {request});
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  auto after = exported_seeds(out.path());
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), first.begin(), first.end(), std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{"A/a2", "B/renumbered"}));
}

// The next folder is opened while the last bodies of the one before are
// still coming. Two folders with the same UIDs: every body is written in
// its own folder, byte for byte, and the history keeps each folder's own
// UIDVALIDITY and highest UID, so the next delta run goes on in each
// where it stopped.
TEST_F(ImapExport, FoldersOpenedBehindEachOtherKeepTheirOwnBodiesAndUidValidity) {
  FilterSettings f = delta_filters(out.path());
  server.create_mailbox("A");
  server.create_mailbox("B");
  std::vector<std::string> a, b;
  for (int i = 0; i < 30; ++i) {
    std::string m = "X-Seed: a" + std::to_string(i) + "\r\nSubject: a\r\n\r\n";
    const std::string line = std::string(76, static_cast<char>('a' + i % 26)) + "\r\n";
    while (m.size() < 400000) m += line;  // several pieces of bodies in A
    a.push_back(m);
  }
  for (int i = 0; i < 4; ++i) b.push_back("X-Seed: b" + std::to_string(i) + "\r\nSubject: b\r\n\r\nb\r\n");
  server.append_all("A", a);
  server.append_all("B", b);
  auto request = "run_export " + export_args(server.plain_port(), {"A", "B"}, out.path(), f);
  auto r = run_cmd(home, {request});
  ASSERT_EQ(r.out, "ok null\n") << r.err;
  for (const auto& [folder, sent] : {std::pair{"A", a}, std::pair{"B", b}}) {
    std::multiset<std::string> written, expected(sent.begin(), sent.end());
    for (const auto& e : fs::directory_iterator(out.path() / "Migration_Export" / folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      written.insert(bytes.str());
    }
    EXPECT_TRUE(written == expected) << folder << ": " << written.size() << " files";
  }

  auto store = ImapStore::open(server.account(), ConnectLimits{});
  ASSERT_TRUE(store) << store.error_text();
  std::map<std::string, std::optional<std::uint32_t>> uid_validity;
  for (const char* folder : {"A", "B"}) {
    ASSERT_TRUE(store->examine(folder));
    uid_validity[folder] = store->uid_validity();
  }
  ASSERT_NE(uid_validity["A"], uid_validity["B"]);
  auto history = StateManager(home.path() / "config" / "com.vantorel.orrivel").load().history;
  const auto& folders = history["alice::" + out.path().string()];
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders.at("A").uid_validity, uid_validity["A"]);
  EXPECT_EQ(folders.at("A").highest_uid, 30u);
  EXPECT_EQ(folders.at("B").uid_validity, uid_validity["B"]);
  EXPECT_EQ(folders.at("B").highest_uid, 4u);

  const auto first = exported_seeds(out.path());
  server.append("B", "X-Seed: b-new\r\nSubject: b\r\n\r\nb\r\n");
  ASSERT_EQ(run_cmd(home, {request}).out, "ok null\n");
  auto after = exported_seeds(out.path());
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), first.begin(), first.end(), std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{"B/b-new"}));
}

}  // namespace
}  // namespace vo::test
