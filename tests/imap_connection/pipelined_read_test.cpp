// A grouped read keeps several FETCHes in flight. A server may work on
// them side by side: completions and untagged answers then come in another
// order than the commands went, and every answer must still reach its own
// message.
#include <gtest/gtest.h>

#include <utility>

#include "imap_service/imap/mail_store.h"
#include "support/fake_imap.h"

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
               Fake::expect("5 UID FETCH 1:2 (UID BODY.PEEK[])"), Fake::expect("6 UID FETCH 3:4 (UID BODY.PEEK[])"),
               // Bodies of both groups mixed, a flag change by another
               // client among them, the second group's end first.
               Fake::raw(body_line(3)), Fake::raw(body_line(1)), Fake::send("* 4 FETCH (FLAGS (\\Seen) UID 4)"),
               Fake::raw(body_line(4)), Fake::send("6 OK done"), Fake::raw(body_line(2)), Fake::send("5 OK done")});
  auto store = MailStore::open(server.account(), ConnectLimits{});
  ASSERT_TRUE(store) << store.error_text();
  const std::vector<std::uint32_t> uids = {1, 2, 3, 4};
  std::vector<std::size_t> pieces;
  std::vector<std::pair<std::uint32_t, std::string>> got;
  {
    GroupPlan plan;
    plan.open = "Box";
    plan.body.body = true;
    plan.group_messages = 2;
    GroupedReader reader = store->read_groups(uids, std::move(plan));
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

}  // namespace
}  // namespace vo::test
