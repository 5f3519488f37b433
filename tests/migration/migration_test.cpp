// The migration engine against real Dovecot instances: one whose hierarchy
// separator is "/" (source and target users) and one whose separator is ".".
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "imap_service/imap/imap_store.h"
#include "support/dovecot.h"
#include "support/imap_relay.h"
#include "support/log_capture.h"
#include "support/process.h"

namespace vo {
namespace {

using test::Dovecot;
using test::DovecotOptions;
using test::LogCapture;
using test::StoredMessage;
using test::TempDir;

std::string message(const std::string& subject, const std::string& message_id = "",
                    const std::string& body = "Hello there.\r\n") {
  std::string m = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject + "\r\n";
  if (!message_id.empty()) m += "Message-ID: " + message_id + "\r\n";
  return m + "Date: Tue, 16 Jul 2024 10:00:00 +0000\r\n\r\n" + body;
}

std::string crlf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct Progress {
  std::uint32_t current, total;
  std::string folder;
  bool operator==(const Progress&) const = default;
};

// What the target's APPEND may use (the server offers both).
struct Append {
  bool literal_plus = true;
  bool multiappend = true;
};

// Two servers for the whole suite; every test makes users of its own.
class MigrationTest : public ::testing::Test {
 protected:
  // Every user is known from the start: Dovecot notices a changed
  // passwd-file by its modification time, which a quick test outruns.
  static void SetUpTestSuite() {
    DovecotOptions options;
    for (int i = 1; i <= kUsers; ++i)
      for (const char* role : {"src", "dst"}) {
        const std::string name = role + std::to_string(i);
        options.users.push_back({name, "pw-" + name, std::nullopt});
      }
    slash_ = std::make_unique<Dovecot>(options);
    options.separator = '.';
    dot_ = std::make_unique<Dovecot>(options);
  }
  static void TearDownTestSuite() {
    slash_.reset();
    dot_.reset();
  }

  // A user of `server` that no other test has used.
  static std::string user(Dovecot&, const std::string& role) {
    static std::atomic<int> n{0};
    const int i = ++n;
    if (i > kUsers) throw std::runtime_error("more test users needed");
    return role + std::to_string(i);
  }

  static constexpr int kUsers = 48;

  // INBOX copied under `label`, the folder tree kept.
  static MigrationRequest inbox_under(const std::string& label) {
    MigrationRequest request;
    request.folders = {"INBOX"};
    request.target_label = label;
    request.options.maintain_folder_tree = true;
    return request;
  }

  Result<void> migrate(const ImapClient& source, const ImapClient& target, MigrationRequest request,
                       const MigrationManager& control, const StateManager* history = nullptr, Append append = {}) {
    MigrationEnvironment env;
    env.history = history;
    env.use_literal_plus = append.literal_plus;
    env.use_multiappend = append.multiappend;
    env.progress = [this](std::uint32_t c, std::uint32_t t, const std::string& f) { reports_.push_back({c, t, f}); };
    return migrate_emails(source, target, request, control, env);
  }

  static inline std::unique_ptr<Dovecot> slash_;
  static inline std::unique_ptr<Dovecot> dot_;
  std::vector<Progress> reports_;
  MigrationManager control_;
};

TEST_F(MigrationTest, TargetNamesFollowLabelTreeAndTheTargetsDelimiter) {
  struct Case {
    std::string name;
    bool dot_source, dot_target;
    std::string label;
    bool tree;
    std::vector<std::string> expected;  // mailboxes holding copies, each one message
  };
  const std::vector<Case> cases = {
      {"tree with label", false, false, "Backup", true, {"Backup/INBOX", "Backup/Work/2024"}},
      {"tree without label", false, false, "", true, {"INBOX", "Work/2024"}},
      {"label without tree", false, false, "Backup", false, {"Backup", "Backup"}},
      {"dot target, tree with label", false, true, "Backup", true, {"Backup.INBOX", "Backup.Work.2024"}},
      {"dot target, tree without label", false, true, "", true, {"INBOX", "Work.2024"}},
      {"dot target, label without tree", false, true, "Backup", false, {"Backup", "Backup"}},
      {"dot source into slash target", true, false, "Old", true, {"Old/INBOX", "Old/Work/2024"}},
      {"label outside ASCII", false, false, "Sicherung \xC3\x84lt", true,
       {"Sicherung &AMQ-lt/INBOX", "Sicherung &AMQ-lt/Work/2024"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dovecot& from = c.dot_source ? *dot_ : *slash_;
    Dovecot& to = c.dot_target ? *dot_ : *slash_;
    const std::string src = user(from, "src");
    const std::string dst = user(to, "dst");
    const std::string work = c.dot_source ? "Work.2024" : "Work/2024";
    from.create_mailbox(work, src);
    from.append("INBOX", message("one"), {}, "", src);
    from.append(work, message("two"), {}, "", src);

    MigrationRequest request;
    request.folders = {"INBOX", work};
    request.target_label = c.label;
    request.options.maintain_folder_tree = c.tree;
    ASSERT_TRUE(migrate(from.account(src), to.account(dst), request, control_).ok());

    std::vector<std::string> holding;
    for (const auto& box : to.mailboxes(dst)) {
      if (box == "Work" || box.ends_with("/Work") || box.ends_with(".Work")) continue;  // listed, not existing
      for (std::size_t i = 0; i < to.messages(box, dst).size(); ++i) holding.push_back(box);
    }
    EXPECT_EQ(sorted(holding), sorted(c.expected));
  }
}

TEST_F(MigrationTest, WithoutTreeAndLabelTheFirstAppendFails) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->append("INBOX", message("one"), {}, "", src);
  MigrationRequest request;
  request.folders = {"INBOX"};
  auto result = migrate(slash_->account(src), slash_->account(dst), request, control_);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_text().starts_with("Failed to append message to target: ")) << result.error_text();
}

TEST_F(MigrationTest, CopiesKeepBytesFlagsAndInternalDateAndLeaveTheSourceUnread) {
  const std::pair<const char*, Append> modes[] = {
      {"MULTIAPPEND", {true, true}}, {"LITERAL+", {true, false}}, {"synchronizing literal", {false, false}}};
  for (const auto& [mode, append] : modes) {
    SCOPED_TRACE(mode);
    const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
    std::string big = message("big", "", std::string(300000, 'x') + "\r\n");
    slash_->append("INBOX", message("flagged"), {"\\Seen", "\\Flagged", "$Work"}, "17-Jul-2024 10:00:00 +0200", src);
    slash_->append("INBOX", message("unread"), {}, "01-Jan-2020 23:59:59 -0500", src);
    slash_->append("INBOX", "Subject: bare line ends\n\nfirst\nsecond\n", {"\\Answered", "\\Draft"},
                   "29-Feb-2024 12:00:00 +0000", src);
    slash_->append("INBOX", big, {}, "", src);

    MigrationRequest request;
    request.folders = {"INBOX"};
    request.target_label = "Copy";
    request.options.maintain_folder_tree = true;
    ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_, nullptr, append).ok());

    const auto original = slash_->messages("INBOX", src);
    const auto copies = slash_->messages("Copy/INBOX", dst);
    ASSERT_EQ(copies.size(), original.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
      EXPECT_EQ(copies[i].raw, crlf(original[i].raw)) << i;
      EXPECT_EQ(sorted(copies[i].flags), sorted(original[i].flags)) << i;
      EXPECT_EQ(copies[i].internal_date, original[i].internal_date) << i;
    }
    // BODY.PEEK[] never set \Seen on the source.
    EXPECT_TRUE(original[1].flags.empty());
    EXPECT_TRUE(original[3].flags.empty());
    EXPECT_EQ(reports_.size(), 4u);
    EXPECT_EQ(reports_.back(), (Progress{4, 4, "INBOX"}));
    reports_.clear();
  }
}

TEST_F(MigrationTest, RemoveDuplicatesCopiesAMessageIdOnceAcrossFolders) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->create_mailbox("Archive", src);
  slash_->append("INBOX", message("first copy", "<same@example.org>"), {}, "", src);
  slash_->append("INBOX", message("no id A"), {}, "", src);
  slash_->append("Archive", message("second copy", "<same@example.org>"), {}, "", src);
  slash_->append("Archive", message("no id B"), {}, "", src);
  // A blank Message-ID is no key either: both of these are copied.
  slash_->append("Archive", "Subject: blank 1\r\nMessage-ID: \r\n\r\none\r\n", {}, "", src);
  slash_->append("Archive", "Subject: blank 2\r\nMessage-ID:  \t\r\n\r\ntwo\r\n", {}, "", src);

  MigrationRequest request;
  request.folders = {"INBOX", "Archive"};
  request.target_label = "B";
  request.options.maintain_folder_tree = true;
  request.options.remove_duplicates = true;
  ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_).ok());

  EXPECT_EQ(slash_->messages("B/INBOX", dst).size(), 2u);
  const auto archive = slash_->messages("B/Archive", dst);
  ASSERT_EQ(archive.size(), 3u);
  EXPECT_NE(archive[0].raw.find("no id B"), std::string::npos);
  EXPECT_NE(archive[1].raw.find("blank 1"), std::string::npos);
  EXPECT_NE(archive[2].raw.find("blank 2"), std::string::npos);
  // A report for every counted message, the skipped duplicate too; the two
  // folders may be copied side by side, so their reports may interleave.
  ASSERT_EQ(reports_.size(), 6u);
  std::map<std::string, int> per_folder;
  for (std::size_t i = 0; i < reports_.size(); ++i) {
    EXPECT_EQ(reports_[i].current, i + 1);
    EXPECT_EQ(reports_[i].total, 6u);
    ++per_folder[reports_[i].folder];
  }
  EXPECT_EQ(per_folder, (std::map<std::string, int>{{"INBOX", 2}, {"Archive", 4}}));
}

// Folders are copied side by side, each on a source and a target
// connection of its own, so each mailbox still gets its messages in the
// folder's order, and the duplicate rule keeps the copy it would keep
// folder after folder (the first in the job's order). A lane that cannot
// connect leaves its folders to the others.
TEST_F(MigrationTest, FoldersSideBySideKeepEachFoldersOrderAndTheDuplicateRule) {
  struct Case {
    std::string name;
    std::size_t lanes;
    int target_connections;  // the target refuses any further one
    std::size_t used;        // pairs of connections that copied
    std::size_t inbox_body;  // bytes
  };
  const std::vector<Case> cases = {
      // 30 MB: the INBOX's last messages are judged well after Archive starts.
      {"three lanes", 3, 99, 3, 100000},
      {"one lane", 1, 99, 1, 20},
      {"the target allows only one connection", 3, 1, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
    // INBOX a0..a299; Archive a290..a299 again, then b0..b9; Later b0..b4
    // again, then five without an ID; Lists fifteen of its own.
    std::map<std::string, std::vector<std::string>> source, kept;
    const auto add = [&](const std::string& folder, const std::string& id, bool first_copy,
                         std::size_t body = 20) {
      const std::string subject = folder + " " + std::to_string(source[folder].size());
      source[folder].push_back(message(subject, id, std::string(body, 'x') + "\r\n"));
      if (first_copy) kept[folder].push_back("Subject: " + subject);
    };
    for (int i = 0; i < 300; ++i) add("INBOX", "<a" + std::to_string(i) + "@x>", true, c.inbox_body);
    for (int i = 290; i < 300; ++i) add("Archive", "<a" + std::to_string(i) + "@x>", false);
    for (int i = 0; i < 10; ++i) add("Archive", "<b" + std::to_string(i) + "@x>", true);
    for (int i = 0; i < 5; ++i) add("Later", "<b" + std::to_string(i) + "@x>", false);
    for (int i = 0; i < 5; ++i) add("Later", "", true);
    for (int i = 0; i < 15; ++i) add("Lists", "<l" + std::to_string(i) + "@x>", true);
    for (const auto& [folder, mail] : source) {
      if (folder != "INBOX") slash_->create_mailbox(folder, src);
      slash_->append_all(folder, mail, src);
    }

    MigrationRequest request;
    request.folders = {"INBOX", "Archive", "Later", "Lists"};
    request.target_label = "S";
    request.options.maintain_folder_tree = true;
    request.options.remove_duplicates = true;
    std::mutex opened_mutex;
    std::map<std::string, int> opened;  // by user
    MigrationEnvironment env;
    env.lanes = c.lanes;
    env.open_store = [&](const ImapClient& account, const ConnectLimits& limits) -> Result<std::unique_ptr<MailStore>> {
      {
        std::lock_guard lock(opened_mutex);
        if (account.username == dst && opened[dst] == c.target_connections)
          return Error("Maximum number of connections from user+IP exceeded");
        ++opened[account.username];
      }
      return ImapStore::open_store(account, limits);
    };
    std::vector<Progress> reports;
    env.progress = [&](std::uint32_t current, std::uint32_t total, const std::string& folder) {
      reports.push_back({current, total, folder});
    };
    LogCapture log;
    auto r = migrate_emails(slash_->account(src), slash_->account(dst), request, control_, env);
    ASSERT_TRUE(r.ok()) << r.error_text();

    for (const auto& [folder, subjects] : kept) {
      std::vector<std::string> stored;
      for (const auto& m : slash_->messages("S/" + folder, dst)) {
        const auto at = m.raw.find("Subject: ");
        stored.push_back(m.raw.substr(at, m.raw.find("\r\n", at) - at));
      }
      EXPECT_EQ(stored, subjects) << folder;
    }
    EXPECT_EQ(opened[dst], static_cast<int>(c.used));
    const std::size_t refused = c.target_connections < static_cast<int>(c.lanes) ? c.lanes - 1 : 0;
    EXPECT_EQ(log.lines_with("Copying fewer folders side by side: a further connection failed: Maximum number"),
              refused);
    ASSERT_EQ(reports.size(), 345u);
    for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].current, i + 1);
  }
}

// A folder's mailbox goes out with its first APPEND; one that gets no
// APPEND at all, its every message a duplicate, is made all the same.
TEST_F(MigrationTest, AFolderWhoseEveryMessageIsLeftOutStillGetsItsMailbox) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->create_mailbox("Dups", src);
  slash_->create_mailbox("Later", src);
  slash_->append("INBOX", message("first copy", "<same@example.org>"), {}, "", src);
  slash_->append("Dups", message("second copy", "<same@example.org>"), {}, "", src);
  slash_->append("Later", message("after it"), {}, "", src);

  MigrationRequest request;
  request.folders = {"INBOX", "Dups", "Later"};
  request.target_label = "B";
  request.options.maintain_folder_tree = true;
  request.options.remove_duplicates = true;
  ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_).ok());

  const auto made = slash_->mailboxes(dst);
  EXPECT_NE(std::find(made.begin(), made.end(), "B/Dups"), made.end()) << ::testing::PrintToString(made);
  EXPECT_TRUE(slash_->messages("B/Dups", dst).empty());
  EXPECT_EQ(slash_->messages("B/INBOX", dst).size(), 1u);
  EXPECT_EQ(slash_->messages("B/Later", dst).size(), 1u);
}

// The source is read a group at a time, whatever the number of messages:
// the count learns every size and the rule's view in its own flight, and
// only the kept bodies follow, one FETCH per group.
TEST_F(MigrationTest, TheSourceIsReadInGroupsNotMessageByMessage) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  // Messages 2k and 2k+1 share a Message-ID: every second one is a duplicate.
  std::vector<std::string> all, kept;
  for (int i = 0; i < 60; ++i) {
    all.push_back(message("m" + std::to_string(i), "<k" + std::to_string(i / 2) + "@example.org>"));
    if (i % 2 == 0) kept.push_back(all.back());
  }
  slash_->append_all("INBOX", all, src);
  struct Case {
    std::string label;
    bool remove_duplicates;
    std::vector<std::string> copied;
  };
  for (const Case& c : {Case{"G", true, kept}, Case{"H", false, all}}) {
    SCOPED_TRACE(c.label);
    reports_.clear();
    test::ImapRelay relay(slash_->plain_port());
    ImapClient source = slash_->account(src);
    source.port = relay.port();
    MigrationRequest request = inbox_under(c.label);
    request.options.remove_duplicates = c.remove_duplicates;
    ASSERT_TRUE(migrate(source, slash_->account(dst), request, control_).ok());

    std::vector<std::string> copied;
    for (const auto& m : slash_->messages(c.label + "/INBOX", dst)) copied.push_back(m.raw);
    EXPECT_EQ(sorted(copied), sorted(c.copied));
    std::vector<std::string> fetches;
    std::size_t views = 0;
    for (const auto& line : relay.commands()) {
      if (line.find(" UID FETCH ") == std::string::npos) continue;
      fetches.push_back(line.substr(line.find(' ') + 1));
      views += line.find("BODY.PEEK[]") == std::string::npos && line.find(" 1:* ") == std::string::npos;
    }
    EXPECT_EQ(fetches.size(), 3u) << ::testing::PrintToString(fetches);
    EXPECT_EQ(views, 0u) << ::testing::PrintToString(fetches);
    ASSERT_EQ(reports_.size(), 60u);
    EXPECT_EQ(reports_.back(), (Progress{60, 60, "INBOX"}));
  }
}

TEST_F(MigrationTest, ExcludeAttachmentsLeavesMixedMessagesOutAndCountsThemAsHandled) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  const std::string head = "From: a@example.org\r\nSubject: ";
  slash_->append("INBOX", message("plain"), {}, "", src);
  slash_->append("INBOX",
                 head + "with file\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                        "--b\r\nContent-Type: text/plain\r\n\r\nsee file\r\n--b\r\n"
                        "Content-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n",
                 {}, "", src);
  slash_->append("INBOX",
                 head + "alternative\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n"
                        "\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: text/html\r\n\r\n"
                        "<p>hi</p>\r\n--b--\r\n",
                 {}, "", src);

  MigrationRequest request;
  request.folders = {"INBOX"};
  request.target_label = "NoFiles";
  request.options.exclude_attachments = true;
  ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_).ok());

  const auto copies = slash_->messages("NoFiles", dst);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0].raw.find("Subject: plain"), std::string::npos);
  EXPECT_NE(copies[1].raw.find("Subject: alternative"), std::string::npos);
  // The skipped message counts as handled and is reported like a copy.
  EXPECT_EQ(reports_, (std::vector<Progress>{{1, 3, "INBOX"}, {2, 3, "INBOX"}, {3, 3, "INBOX"}}));
}

TEST_F(MigrationTest, NothingMatchingNeverConnectsToTheTarget) {
  const std::string src = user(*slash_, "src");
  slash_->create_mailbox("Empty", src);
  TempDir dir;
  StateManager history(dir.path());
  ImapClient nowhere = slash_->account("nobody-here");
  nowhere.password = "wrong";  // a connection would fail the run

  MigrationRequest request;
  request.folders = {"Empty", "INBOX"};
  request.target_label = "X";
  ASSERT_TRUE(migrate(slash_->account(src), nowhere, request, control_, &history).ok());
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(std::filesystem::exists(history.file_path()));
}

TEST_F(MigrationTest, ALabelWithALineBreakIsRefusedBeforeAnyConnection) {
  const std::string src = user(*slash_, "src");
  ImapClient unreachable = slash_->account(src);
  unreachable.port = 1;  // nothing listens: a connection would fail differently
  MigrationRequest request;
  request.folders = {"INBOX"};
  request.target_label = "Old\r\nA1 DELETE INBOX";
  auto result = migrate(unreachable, unreachable, request, control_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "Invalid target label: it must not contain line breaks or NUL characters");
}

TEST_F(MigrationTest, EveryFolderSkipsMailboxesThatCannotBeSelected) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->create_mailbox("Parent/Child", src);  // "Parent" itself does not exist
  slash_->append("Parent/Child", message("deep"), {}, "", src);
  slash_->append("INBOX", message("top"), {}, "", src);

  MigrationRequest request;
  request.target_label = "All";
  request.options.maintain_folder_tree = true;
  ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_).ok());
  EXPECT_EQ(slash_->messages("All/INBOX", dst).size(), 1u);
  EXPECT_EQ(slash_->messages("All/Parent/Child", dst).size(), 1u);
}

// A delta run goes on above the highest UID the last run handled: mail
// appended since is copied whatever its internal date, and nothing of the
// last run's day is copied a second time.
TEST_F(MigrationTest, DeltaRunCopiesWhatCameSinceTheLastRunExactlyOnce) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->append("INBOX", message("old 1"), {}, "01-Mar-2021 10:00:00 +0000", src);
  slash_->append("INBOX", message("today 1"), {}, "", src);
  TempDir dir;
  MigrationRequest request;
  request.folders = {"INBOX"};
  request.target_label = "D";
  request.options.maintain_folder_tree = true;
  request.options.delta_migration = true;
  request.options.source_user = src;
  request.options.target_user = dst;
  const auto run = [&] {
    StateManager history(dir.path());  // one per job, as the callers make it
    return migrate(slash_->account(src), slash_->account(dst), request, control_, &history);
  };
  ASSERT_TRUE(run().ok());
  ASSERT_EQ(slash_->messages("D/INBOX", dst).size(), 2u);
  auto record = StateManager(dir.path()).load().history[src + ":" + dst + ":"]["INBOX"];
  EXPECT_EQ(record.highest_uid, 2u);
  EXPECT_TRUE(record.uid_validity.has_value());
  EXPECT_NE(record.last_sync_date, kNeverFinished);

  // Again with nothing new: nothing is copied, not even today's mail.
  reports_.clear();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(slash_->messages("D/INBOX", dst).size(), 2u);
  EXPECT_TRUE(reports_.empty());

  slash_->append("INBOX", message("backdated"), {}, "03-Mar-2021 10:00:00 +0000", src);
  slash_->append("INBOX", message("today 2"), {}, "", src);
  ASSERT_TRUE(run().ok());
  std::vector<std::string> subjects;
  for (const auto& m : slash_->messages("D/INBOX", dst)) {
    const auto at = m.raw.find("Subject: ") + 9;
    subjects.push_back(m.raw.substr(at, m.raw.find("\r\n", at) - at));
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"old 1", "today 1", "backdated", "today 2"}));
  EXPECT_EQ(reports_, (std::vector<Progress>{{1, 2, "INBOX"}, {2, 2, "INBOX"}}));
}

// Messages an earlier job stored beyond one that failed are neither
// counted nor copied again, and the point moves past them once the mail
// around them is copied, the last one included.
TEST_F(MigrationTest, DeltaRunLeavesOutWhatAnEarlierJobStoredBeyondItsPoint) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  std::vector<std::string> sent;
  for (int i = 1; i <= 5; ++i) sent.push_back(message("m" + std::to_string(i)));
  slash_->append_all("INBOX", sent, src);
  TempDir dir;
  MigrationRequest request = inbox_under("D");
  request.options.delta_migration = true;
  request.options.source_user = src;
  request.options.target_user = dst;
  const std::string key = src + ":" + dst + ":";
  auto store = ImapStore::open(slash_->account(src), {});
  ASSERT_TRUE(store.ok()) << store.error_text();
  ASSERT_TRUE(store->examine("INBOX").ok());
  const auto uid_validity = store->uid_validity();
  ASSERT_TRUE(uid_validity);
  (void)store->logout();
  // Where a job that copied 1, was refused 2, and had 3 and 5 stored
  // would leave the history.
  {
    StateManager history(dir.path());
    ASSERT_TRUE(history.update([&](MigrationState& s) {
      s.history[key]["INBOX"] = FolderSyncState{kNeverFinished, {}, *uid_validity, 1u, {3, 5}};
    }).ok());
    ASSERT_TRUE(migrate(slash_->account(src), slash_->account(dst), request, control_, &history).ok());
  }
  std::vector<std::string> copied;
  for (const auto& m : slash_->messages("D/INBOX", dst)) copied.push_back(m.raw);
  EXPECT_EQ(copied, (std::vector<std::string>{sent[1], sent[3]}));
  EXPECT_EQ(reports_, (std::vector<Progress>{{1, 2, "INBOX"}, {2, 2, "INBOX"}}));
  auto record = StateManager(dir.path()).load().history[key]["INBOX"];
  EXPECT_EQ(record.highest_uid, 5u);
  EXPECT_TRUE(record.done_above.empty());
}

// A folder made anew (another UIDVALIDITY) is copied by the date rule once;
// the resume point that run records stands for every message the folder
// held, so old mail numbered above the recent one is not copied by the
// run after it.
TEST_F(MigrationTest, AfterARenumberedFolderTheNextDeltaRunCopiesNothingOld) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  const auto old_mail = [&] {
    for (int i = 0; i < 50; ++i)
      slash_->append("Box", message("old " + std::to_string(i)), {}, "01-Mar-2021 10:00:00 +0000", src);
  };
  slash_->create_mailbox("Box", src);
  old_mail();
  TempDir dir;
  MigrationRequest request = inbox_under("R");
  request.folders = {"Box"};
  request.options.delta_migration = true;
  request.options.source_user = src;
  request.options.target_user = dst;
  const auto run = [&] {
    StateManager history(dir.path());
    auto r = migrate(slash_->account(src), slash_->account(dst), request, control_, &history);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return slash_->messages("R/Box", dst).size();
  };
  ASSERT_EQ(run(), 50u);
  // Made anew: five recent messages first, then the old ones again.
  slash_->delete_mailbox("Box", src);
  slash_->create_mailbox("Box", src);
  for (int i = 0; i < 5; ++i) slash_->append("Box", message("new " + std::to_string(i)), {}, "", src);
  old_mail();
  EXPECT_EQ(run(), 55u) << "the date rule copies the recent messages";
  EXPECT_EQ(StateManager(dir.path()).load().history[src + ":" + dst + ":"]["Box"].highest_uid, 55u);
  EXPECT_EQ(run(), 55u) << "nothing was left to copy";
}

// Without MULTIAPPEND the APPENDs go out without waiting for each answer
// (after the folder's first), every message still reported once stored.
// A synchronizing literal (LITERAL- above 4096 bytes, or no LITERAL
// extension at all) waits for the server's continuation request, and for
// nothing else.
TEST_F(MigrationTest, AppendsAreInFlightTogetherWithoutMultiappend) {
  struct Mode {
    const char* name;
    Append append;
    bool literal_minus;  // the target's LITERAL+ shown as LITERAL-
  };
  const Mode modes[] = {{"LITERAL+", {true, false}, false},
                        {"LITERAL-", {true, false}, true},
                        {"synchronizing", {false, false}, false}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    reports_.clear();
    const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
    std::vector<std::string> sent;
    // Small and large in turn: LITERAL- sends the large ones synchronizing.
    for (int i = 0; i < 12; ++i)
      sent.push_back(message("m" + std::to_string(i), "", std::string(i % 2 == 0 ? 100 : 6000, 'x') + "\r\n"));
    slash_->append_all("INBOX", sent, src);
    // The target's answers are held up a little on the way, so that a
    // client that waited for each one would never have two out. Every line
    // either way goes into one log, in the order it passed.
    test::ImapRelay relay(slash_->plain_port());
    std::mutex mutex;
    std::set<std::string> unanswered;  // tags of APPENDs sent, not yet answered
    std::size_t most = 0;
    std::vector<std::pair<bool, std::string>> log;  // (from the client, line)
    relay.on_command([&](const std::string& line) {
      std::lock_guard lock(mutex);
      log.emplace_back(true, line);
      if (line.find(" APPEND ") == std::string::npos) return;
      unanswered.insert(line.substr(0, line.find(' ')));
      most = std::max(most, unanswered.size());
    });
    relay.rewrite_server_lines([&](const std::string& line) {
      std::string out = line;
      if (mode.literal_minus)
        out = std::regex_replace(std::regex_replace(out, std::regex(" MULTIAPPEND"), ""), std::regex(" LITERAL\\+"),
                                 " LITERAL-");
      const std::string tag = out.substr(0, out.find(' '));
      std::lock_guard lock(mutex);
      log.emplace_back(false, out);
      if (unanswered.count(tag) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unanswered.erase(tag);
      }
      return out;
    });
    ImapClient target = slash_->account(dst);
    target.port = relay.port();
    MigrationRequest request = inbox_under("F");
    ASSERT_TRUE(migrate(slash_->account(src), target, request, control_, nullptr, mode.append).ok());

    std::vector<std::string> copied;
    for (const auto& m : slash_->messages("F/INBOX", dst)) copied.push_back(m.raw);
    EXPECT_EQ(copied, sent);
    EXPECT_GT(most, 1u);
    EXPECT_TRUE(unanswered.empty());
    ASSERT_EQ(reports_.size(), 12u);
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(reports_[i], (Progress{i + 1, 12, "INBOX"}));

    // Each synchronizing literal went out only after a continuation request
    // that came after its command.
    static const std::regex waits(R"( APPEND .*\{\d+\}$)");
    std::size_t synchronizing = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (!log[i].first || !std::regex_search(log[i].second, waits)) continue;
      ++synchronizing;
      bool go_ahead = false;
      std::size_t next = i + 1;
      for (; next < log.size() && !log[next].first; ++next) go_ahead = go_ahead || log[next].second.starts_with("+");
      EXPECT_TRUE(go_ahead) << log[i].second;
    }
    EXPECT_EQ(synchronizing, std::string(mode.name) == "LITERAL+" ? 0u : mode.literal_minus ? 6u : 12u);
  }
}

TEST_F(MigrationTest, PauseHoldsBothSidesAndStopEndsAsSuccess) {
  // Paused at the first progress report: what is stored by then stays, and
  // nothing more reaches the target until the stop ends the run. A batch is
  // stored whole, so the batched run holds after its first full batch.
  struct Case {
    const char* mode;
    Append append;
    int messages;
    std::size_t stored_while_paused;
  };
  const Case cases[] = {{"LITERAL+", {true, false}, 4, 1}, {"MULTIAPPEND", {true, true}, 70, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
    for (int i = 0; i < c.messages; ++i) slash_->append("INBOX", message("m" + std::to_string(i)), {}, "", src);
    MigrationRequest request;
    request.folders = {"INBOX"};
    request.target_label = "P";
    request.options.maintain_folder_tree = true;

    MigrationManager control;
    // The target is reached through a relay that counts every APPEND sent
    // while the job is not running.
    test::ImapRelay relay(slash_->plain_port());
    std::atomic<int> appends_while_held{0};
    relay.on_command([&](const std::string& line) {
      if (line.find(" APPEND ") != std::string::npos && control.get() != MigrationControl::Running)
        ++appends_while_held;
    });
    ImapClient target = slash_->account(dst);
    target.port = relay.port();

    std::mutex m;
    std::condition_variable progressed;
    std::size_t reported = 0;
    MigrationEnvironment env;
    env.use_multiappend = c.append.multiappend;
    env.progress = [&](std::uint32_t, std::uint32_t, const std::string&) {
      std::lock_guard lock(m);
      if (++reported == 1) control.pause();
      progressed.notify_all();
    };
    Result<void> result = Error("not run");
    std::thread run([&] { result = migrate_emails(slash_->account(src), target, request, control, env); });
    // What was stored before the pause is reported; then the job holds.
    {
      std::unique_lock lock(m);
      const auto reached = [&] { return reported >= c.stored_while_paused; };
      EXPECT_TRUE(progressed.wait_for(lock, std::chrono::seconds(60), reached));
      EXPECT_EQ(reported, c.stored_while_paused);
    }
    EXPECT_EQ(slash_->messages("P/INBOX", dst).size(), c.stored_while_paused);
    control.stop();
    run.join();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(reported, c.stored_while_paused);
    EXPECT_EQ(appends_while_held, 0);
    EXPECT_EQ(slash_->messages("P/INBOX", dst).size(), c.stored_while_paused);
  }
}

// At the end both accounts are signed off at once: the target's LOGOUT
// does not wait for the answer to the source's (held up here for half a
// second), so a distant pair of servers costs one round trip, not two.
TEST_F(MigrationTest, BothAccountsAreSignedOffAtOnce) {
  const std::string src = user(*slash_, "src"), dst = user(*slash_, "dst");
  slash_->append("INBOX", message("only"), {}, "", src);
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::optional<Clock::time_point> source_off, target_off;
  test::ImapRelay source_relay(slash_->plain_port()), target_relay(slash_->plain_port());
  source_relay.on_command([&](const std::string& line) {
    if (line.find(" LOGOUT") == std::string::npos) return;
    {
      std::lock_guard lock(mutex);
      source_off = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  target_relay.on_command([&](const std::string& line) {
    if (line.find(" LOGOUT") == std::string::npos) return;
    std::lock_guard lock(mutex);
    target_off = Clock::now();
  });
  ImapClient source = slash_->account(src), target = slash_->account(dst);
  source.port = source_relay.port();
  target.port = target_relay.port();
  auto r = migrate(source, target, inbox_under("L"), control_);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(slash_->messages("L/INBOX", dst).size(), 1u);
  std::lock_guard lock(mutex);
  ASSERT_TRUE(source_off && target_off);
  EXPECT_LT(std::chrono::abs(*target_off - *source_off), std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace vo
