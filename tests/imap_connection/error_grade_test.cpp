// How the IMAP store grades what went wrong: the text stays the one the
// user sees, the grade and scope say how much broke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap_service/imap/imap_store.h"
#include "support/fake_imap.h"

namespace vo::test {
namespace {

using Fake = FakeImap;

TEST(ErrorGrade, OpeningAFolderIsGradedByWhatTheServerAnswered) {
  struct Case {
    std::string name;
    // Steps played after the shared opening. A tagged answer must carry tag 2, because LOGIN has
    // used 1.
    std::vector<Fake::Step> answer;  // to EXAMINE Box
    std::string text;
    Grade grade;
    Scope scope;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {"NO", {Fake::send("2 NO Mailbox doesn't exist: Box")}, "No response: Mailbox doesn't exist: Box", Grade::No,
       Scope::Folder, false},
      {"BAD", {Fake::send("2 BAD Error in IMAP command")}, "Bad response: Error in IMAP command", Grade::Bad,
       Scope::Folder, false},
      // The connection a BYE announces is gone by the time it is read.
      {"BYE", {Fake::send("* BYE shutting down"), Fake::close()}, "Connection lost: the server closed the connection",
       Grade::Lost, Scope::Account, true},
      {"closed", {Fake::close()}, "Connection lost: the server closed the connection", Grade::Lost, Scope::Account,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Fake::Step> script = {Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"),
                                      Fake::send("1 OK in"), Fake::expect("2 EXAMINE \"Box\"")};
    script.insert(script.end(), c.answer.begin(), c.answer.end());
    // Each row gets its own server and connection, since two of the answers close the connection.
    Fake server(script);
    auto store = ImapStore::open(server.account());
    // Sign-in has to succeed first, otherwise the error below would be graded for LOGIN and not
    // for EXAMINE.
    ASSERT_TRUE(store) << store.error_text();
    auto opened = store->examine("Box");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error_text(), c.text);
    EXPECT_EQ(opened.error().grade, c.grade);
    EXPECT_EQ(opened.error().scope, c.scope);
    // Only the lost connection counts as temporary. NO and BAD are final, but stay limited to the
    // one folder.
    EXPECT_EQ(opened.error().temporary(), c.temporary);
  }
}

TEST(ErrorGrade, ARefusedSignInIsFinalForTheAccount) {
  // The same kind of NO that costs one folder after EXAMINE costs the whole account when it
  // answers LOGIN: the grade becomes SignIn and the text gains the "Login failed: " prefix.
  Fake server({Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"), Fake::send("1 NO nope")});
  auto store = ImapStore::open(server.account());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error_text(), "Login failed: No response: nope");
  EXPECT_EQ(store.error().grade, Grade::SignIn);
  EXPECT_EQ(store.error().scope, Scope::Account);
  // A lost connection has the Account scope too, so scope alone does not tell whether the error is
  // temporary.
  EXPECT_FALSE(store.error().temporary());
}

}  // namespace
}  // namespace vo::test
