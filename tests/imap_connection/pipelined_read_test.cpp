// A grouped read keeps several FETCHes in flight. A server may work on
// them side by side: completions and untagged answers then come in another
// order than the commands went, and every answer must still reach its own
// message. The APPEND pipeline keeps several APPENDs in flight and reads
// their answers itself.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "imap_service/imap/imap_store.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"
#include "support/imap_relay.h"

namespace vo::test {
namespace {

using Fake = FakeImap;

std::string body_line(int uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {11}\r\nmessage " +
         std::to_string(uid) + "\r\n)\r\n";
}

TEST(PipelinedRead, AnswersInAnyOrderReachTheirMessages) {
  Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"),
               // The mailbox and the first two views go out together.
               Fake::expect("2 EXAMINE \"Box\""), Fake::expect("3 UID FETCH 1:2 (UID RFC822.SIZE)"),
               Fake::expect("4 UID FETCH 3:4 (UID RFC822.SIZE)"), Fake::send("* 4 EXISTS"),
               Fake::send("2 OK [READ-ONLY] examined"),
               // The second view ends first, with an answer of the first
               // one among its own.
               Fake::send("* 3 FETCH (UID 3 RFC822.SIZE 11)"), Fake::send("* 1 FETCH (UID 1 RFC822.SIZE 11)"),
               Fake::send("* 4 FETCH (UID 4 RFC822.SIZE 11)"), Fake::send("4 OK done"),
               Fake::send("* 2 FETCH (UID 2 RFC822.SIZE 11)"), Fake::send("3 OK done"),
               Fake::expect("5 UID FETCH 1:2 (UID BODY.PEEK[]<0.8192>)"),
               Fake::expect("6 UID FETCH 3:4 (UID BODY.PEEK[]<0.8192>)"),
               // Bodies of both groups mixed, a flag change by another
               // client among them, the second group's end first.
               Fake::raw(body_line(3)), Fake::raw(body_line(1)), Fake::send("* 4 FETCH (FLAGS (\\Seen) UID 4)"),
               Fake::raw(body_line(4)), Fake::send("6 OK done"), Fake::raw(body_line(2)), Fake::send("5 OK done")});
  auto store = ImapStore::open(server.account(), ConnectLimits{});
  ASSERT_TRUE(store) << store.error_text();
  const std::vector<std::uint32_t> uids = {1, 2, 3, 4};
  std::vector<std::size_t> pieces;
  std::vector<std::pair<std::uint32_t, std::string>> got;
  {
    GroupPlan plan;
    plan.open = "Box";
    plan.body.body = true;
    plan.group_messages = 2;
    GroupedReader reader(*store, uids, std::move(plan));
    while (!reader.done()) {
      auto piece = reader.next();
      ASSERT_TRUE(piece) << piece.error_text();
      pieces.push_back(piece->size());
      for (auto& m : *piece) {
        ASSERT_EQ(m.kind, GroupedMessage::Kind::Kept) << m.uid;
        got.emplace_back(m.uid, m.message.data.value_or("(none)"));
      }
    }
  }
  EXPECT_EQ(pieces, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {1, "message 1\r\n"}, {2, "message 2\r\n"}, {3, "message 3\r\n"}, {4, "message 4\r\n"}}));
  store = Error("closed");  // closes the connection, which ends the script
  const auto problems = server.problems();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// A server that announces every size far below the truth: what a read
// holds follows the bytes that came, never the sizes it was told. Each
// bodies FETCH asks for a range, all of them together no more than the
// byte limit; messages that fill their range are read on from there, and
// every message comes whole and in order.
TEST(PipelinedRead, HeldBytesFollowWhatCameNotTheSizesAnnounced) {
  Dovecot server;
  std::vector<std::string> inbox;
  for (int i = 0; i < 40; ++i) {
    std::string m = "Subject: m" + std::to_string(i) + "\r\n\r\n";
    const std::string line = std::string(76, static_cast<char>('a' + i % 26)) + "\r\n";
    while (m.size() < 100000 + static_cast<std::size_t>(i) * 1000) m += line;
    inbox.push_back(m);
  }
  server.append_all("INBOX", inbox);
  ImapRelay relay(server.plain_port());
  relay.rewrite_server_lines([](const std::string& line) { return understate_sizes(line, 1000); });
  ImapClient account = server.account();
  account.port = relay.port();
  auto store = ImapStore::open(account, ConnectLimits{});
  ASSERT_TRUE(store) << store.error_text();
  std::vector<std::uint32_t> uids;
  for (std::uint32_t uid = 1; uid <= inbox.size(); ++uid) uids.push_back(uid);

  constexpr std::uint64_t kLimit = 512 * 1024;
  std::vector<std::string> got;
  std::uint64_t high_water = 0;
  {
    GroupPlan plan;
    plan.open = "INBOX";
    plan.body.body = true;
    plan.body_bytes = kLimit;
    GroupedReader reader(*store, uids, std::move(plan));
    while (!reader.done()) {
      auto piece = reader.next();
      ASSERT_TRUE(piece) << piece.error_text();
      for (auto& m : *piece) {
        ASSERT_EQ(m.kind, GroupedMessage::Kind::Kept) << m.uid;
        got.push_back(m.message.data.value_or("(none)"));
      }
    }
    high_water = reader.held_high_water();
  }
  EXPECT_TRUE(got == inbox) << got.size() << " messages";
  // The answers of two limits' worth of FETCHes, and the message being
  // read on; the forty bodies of a group would be 4.5 MB.
  EXPECT_LE(high_water, 2 * kLimit + 140000);
  EXPECT_GT(high_water, 0u);

  static const std::regex bodies(R"(UID FETCH (\S+) \(UID BODY\.PEEK\[\](<(\d+)\.(\d+)>)?\)$)");
  std::size_t read_on = 0;
  for (const auto& line : relay.commands()) {
    std::smatch m;
    if (!std::regex_search(line, m, bodies)) continue;
    ASSERT_TRUE(m[2].matched) << "a FETCH of whole bodies: " << line;
    EXPECT_LE(uid_set_size(m[1]) * std::stoull(m[4]), kLimit) << line;
    if (std::stoull(m[3]) > 0) ++read_on;
  }
  EXPECT_GE(read_on, inbox.size());
}

// A job's start: the hierarchy delimiter and the mailboxes are asked for
// in one flight (the script answers only once both LISTs are in), and
// each LIST's answer and outcome reach their own.
TEST(PipelinedRead, TheDelimiterAndTheMailboxesAreAskedForInOneFlight) {
  struct Case {
    std::string name;
    std::string root_answer;  // the completion of LIST "" ""
    std::optional<char> delimiter;
  };
  const std::vector<Case> cases = {
      {"both answered", "2 OK listed", '.'},
      {"the delimiter refused", "2 NO not now", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"), Fake::expect(R"(2 LIST "" "")"),
                 Fake::expect(R"(3 LIST "" "*")"), Fake::send(R"(* LIST (\Noselect) "." "")"), Fake::send(c.root_answer),
                 Fake::send(R"(* LIST () "." "INBOX")"), Fake::send(R"(* LIST (\Noselect) "." "Archive")"),
                 Fake::send(R"(* LIST () "." "Archive.2024")"), Fake::send("3 OK listed")});
    {
      auto store = ImapStore::open(server.account(), ConnectLimits{});
      ASSERT_TRUE(store) << store.error_text();
      const MailStore::Listing listing = store->list(true);
      if (c.delimiter) {
        ASSERT_TRUE(listing.delimiter) << listing.delimiter.error_text();
        EXPECT_EQ(*listing.delimiter, c.delimiter);
      } else {
        EXPECT_FALSE(listing.delimiter);
      }
      ASSERT_TRUE(listing.mailboxes) << listing.mailboxes.error_text();
      std::vector<std::string> names;
      for (const auto& m : *listing.mailboxes) names.push_back(m.name + (m.selectable ? "" : " (no select)"));
      EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Archive (no select)", "Archive.2024"}));
    }
    const auto problems = server.problems();
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// Two folders read one after the other on one connection, where the
// first reader leads the second: the second folder's EXAMINE and views go
// out as soon as the first has asked for all its bodies (the script waits
// for them before it sends those bodies), and each folder's bodies reach
// its own reader although the UIDs are the same.
std::string lettered_body(char folder, int uid, const std::string& text = "") {
  const std::string body = text.empty() ? std::string(1, folder) + "-message-" + std::to_string(uid) : text;
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
         std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
}

std::vector<Fake::Step> opened_and_viewed(int examine, int view, int uid_validity) {
  return {Fake::send("* 2 EXISTS"), Fake::send("* OK [UIDVALIDITY " + std::to_string(uid_validity) + "] ok"),
          Fake::send(std::to_string(examine) + " OK [READ-ONLY] examined"),
          Fake::send("* 1 FETCH (UID 1 RFC822.SIZE 11)"), Fake::send("* 2 FETCH (UID 2 RFC822.SIZE 11)"),
          Fake::send(std::to_string(view) + " OK done")};
}

// Sign-in; A opened and viewed; A's bodies asked for, and B's EXAMINE and
// views expected before any of A's bodies is sent; then A's first body,
// `second` and A's completion.
std::vector<Fake::Step> until_the_next_folder_opens(const std::string& second) {
  std::vector<Fake::Step> script = {Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"),
                                    Fake::expect("2 EXAMINE \"A\""), Fake::expect("3 UID FETCH 1:2 (UID RFC822.SIZE)")};
  for (auto& step : opened_and_viewed(2, 3, 11)) script.push_back(step);
  for (auto& step : {Fake::expect("4 UID FETCH 1:2 (UID BODY.PEEK[]<0.8192>)"), Fake::expect("5 EXAMINE \"B\""),
                     Fake::expect("6 UID FETCH 1:2 (UID RFC822.SIZE)"), Fake::raw(lettered_body('A', 1)),
                     Fake::raw(second), Fake::send("4 OK done")})
    script.push_back(step);
  return script;
}

// B's bodies asked for under `tag`, and sent.
std::vector<Fake::Step> bodies_of_b(int tag) {
  const std::string t = std::to_string(tag);
  return {Fake::expect(t + " UID FETCH 1:2 (UID BODY.PEEK[]<0.8192>)"), Fake::raw(lettered_body('B', 1)),
          Fake::raw(lettered_body('B', 2)), Fake::send(t + " OK done")};
}

GroupPlan plan_for(const std::string& folder, std::uint32_t uid_validity) {
  GroupPlan plan;
  plan.open = folder;
  plan.uid_validity = uid_validity;
  plan.body.body = true;
  plan.group_messages = 2;
  return plan;
}

// Everything a reader hands back, as "uid:bytes"; the error text instead
// once next() fails.
std::vector<std::string> read_all(GroupedReader& reader) {
  std::vector<std::string> got;
  while (!reader.done()) {
    auto piece = reader.next();
    if (!piece) return {piece.error_text()};
    EXPECT_FALSE(reader.renumbered());
    for (auto& m : *piece) got.push_back(std::to_string(m.uid) + ":" + m.message.data.value_or("(none)"));
  }
  return got;
}

// Folders A (UIDVALIDITY 11) and B (22), UIDs 1 and 2 in each, read on
// one connection, A leading B, against `script`; B only with `read_b`.
std::pair<std::vector<std::string>, std::vector<std::string>> read_a_then_b(const std::vector<Fake::Step>& script,
                                                                            bool read_b) {
  std::pair<std::vector<std::string>, std::vector<std::string>> got;
  Fake server(script);
  auto store = ImapStore::open(server.account(), ConnectLimits{});
  EXPECT_TRUE(store) << store.error_text();
  if (!store) return got;
  const std::vector<std::uint32_t> uids = {1, 2};
  {
    GroupedReader a(*store, uids, plan_for("A", 11));
    GroupedReader b(*store, uids, plan_for("B", 22));
    a.lead(&b);
    got.first = read_all(a);
    if (read_b) {
      got.second = read_all(b);
      EXPECT_EQ(store->uid_validity(), 22u);
    }
  }
  store = Error("closed");
  const auto problems = server.problems();
  EXPECT_TRUE(problems.empty()) << problems.front();
  return got;
}

TEST(PipelinedRead, TheNextFolderOpensWhileTheBodiesOfTheLastAreComing) {
  std::vector<Fake::Step> script = until_the_next_folder_opens(lettered_body('A', 2));
  for (auto& step : opened_and_viewed(5, 6, 22)) script.push_back(step);
  for (auto& step : bodies_of_b(7)) script.push_back(step);
  const auto [a, b] = read_a_then_b(script, true);
  EXPECT_EQ(a, (std::vector<std::string>{"1:A-message-1", "2:A-message-2"}));
  EXPECT_EQ(b, (std::vector<std::string>{"1:B-message-1", "2:B-message-2"}));
}

// A message of the first folder whose answer filled its range after the
// next folder was opened: the next folder's answers are read and dropped,
// the first folder is opened again for the rest of the message, under the
// UIDVALIDITY it was read under or not at all, and the next folder is
// opened afresh when its turn comes.
TEST(PipelinedRead, AMessageReadOnAfterTheNextFolderOpenedIsReadInItsOwnFolder) {
  const std::string filled(8192, 'f');  // the whole range asked for a message of 11 bytes
  struct Case {
    int reopened_uid_validity;
    std::vector<std::string> a, b;
  };
  for (const Case& c :
       {Case{11, {"1:A-message-1", "2:" + filled + "tail!"}, {"1:B-message-1", "2:B-message-2"}},
        Case{99, {"the mailbox A was made anew while it was read"}, {}}}) {
    SCOPED_TRACE(c.reopened_uid_validity);
    std::vector<Fake::Step> script = until_the_next_folder_opens(lettered_body('A', 2, filled));
    for (auto& step : opened_and_viewed(5, 6, 22)) script.push_back(step);
    for (auto& step : {Fake::expect("7 EXAMINE \"A\""),
                       Fake::expect("8 UID FETCH 2 (UID BODY.PEEK[]<8192.8388608>)"),
                       Fake::send("* OK [UIDVALIDITY " + std::to_string(c.reopened_uid_validity) + "] ok"),
                       Fake::send("7 OK [READ-ONLY] examined"),
                       Fake::raw("* 2 FETCH (UID 2 BODY[]<8192> {5}\r\ntail!)\r\n"), Fake::send("8 OK done")})
      script.push_back(step);
    if (!c.b.empty()) {
      for (auto& step : {Fake::expect("9 EXAMINE \"B\""), Fake::expect("10 UID FETCH 1:2 (UID RFC822.SIZE)")})
        script.push_back(step);
      for (auto& step : opened_and_viewed(9, 10, 22)) script.push_back(step);
      for (auto& step : bodies_of_b(11)) script.push_back(step);
    }
    const auto [a, b] = read_a_then_b(script, !c.b.empty());
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

// APPENDs go out before the answers of those before them, a synchronizing
// literal after its continuation request only, behind a CREATE and a SELECT
// of their mailbox in the same flight. The answers that come on the way
// (the CREATE's and the SELECT's refusals, untagged ones, one with a
// literal that looks like a completion, the completion of an earlier
// APPEND) are sorted out, each outcome goes to its own message in the order
// sent, and a BYE ends the pipeline with the server's text.
TEST(PipelinedAppend, SynchronizingLiteralsWaitForTheirContinuationOnly) {
  Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"),
               Fake::expect("2 CREATE \"Box\""), Fake::expect("3 SELECT \"Box\""),
               Fake::expect("4 APPEND \"Box\" {5}"), Fake::send("2 NO [ALREADYEXISTS] Mailbox exists"),
               Fake::send("* FLAGS (\\Seen)"), Fake::send("3 NO [SERVERBUG] not now"),
               Fake::send("+ go ahead"), Fake::expect("one"), Fake::expect(""),
               // The next one comes before the first is answered.
               Fake::expect("5 APPEND \"Box\" {5}"), Fake::send("* 1 EXISTS"),
               Fake::raw("* 1 FETCH (BODY[] {10}\r\n4 OK bogus)\r\n"), Fake::send("4 OK [APPENDUID 7 1] done"),
               Fake::send("+ go ahead"), Fake::expect("two"), Fake::expect(""),
               Fake::expect("6 APPEND \"Box\" {7+}"), Fake::expect("three"), Fake::expect(""),
               Fake::send("5 NO [OVERQUOTA] Quota exceeded"), Fake::send("6 OK done"),
               Fake::expect("7 APPEND \"Box\" {6+}"), Fake::expect("four"), Fake::expect(""),
               Fake::send("* BYE going away")});
  ConnectLimits limits;
  limits.io = std::chrono::seconds(10);  // a client that waited for an answer fails here, not after minutes
  auto store = ImapStore::open(server.account(), limits);
  ASSERT_TRUE(store) << store.error_text();
  {
    const std::unique_ptr<AppendQueue> appends = store->pipeline("Box", true);
    ASSERT_TRUE(appends->send({}, std::nullopt, "one\r\n", true).ok());
    ASSERT_TRUE(appends->send({}, std::nullopt, "two\r\n", true).ok());
    ASSERT_TRUE(appends->send({}, std::nullopt, "three\r\n").ok());
    EXPECT_EQ(appends->in_flight(), 3u);
    EXPECT_TRUE(appends->oldest_stored()) << "its answer came while the second waited for its continuation";
    EXPECT_TRUE(appends->read_oldest().ok());
    EXPECT_EQ(appends->read_oldest().error_text(), "No response: Quota exceeded");
    EXPECT_TRUE(appends->read_oldest().ok());
    ASSERT_TRUE(appends->send({}, std::nullopt, "four\r\n").ok());
    EXPECT_EQ(appends->read_oldest().error_text(), "Connection closed by the server (BYE): going away");
  }
  store = Error("closed");
  const auto problems = server.problems();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace vo::test
