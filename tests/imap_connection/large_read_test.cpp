// The connection reads the socket in large pieces and hands them out as
// libetpan and TLS ask: bodies larger than a piece, literals cut by TLS
// records or by the edge of a read, and answers whose pieces come apart
// must all arrive byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap_service/imap/imap_store.h"
#include "imap_service/net/tcp_stream.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"

namespace vo::test {
namespace {

using Fake = FakeImap;

// Every byte value but NUL and bare line ends, in lines of 998.
std::string large_body(std::size_t size) {
  std::string body;
  body.reserve(size);
  for (std::size_t i = 0; body.size() < size; ++i) {
    if (body.size() % 1000 == 998) {
      body += "\r\n";
      continue;
    }
    const char c = static_cast<char>(1 + (i * 131 + i / 977) % 255);
    body.push_back(c == '\r' || c == '\n' ? 'x' : c);
  }
  body.resize(size);
  return body;
}

std::string literal_head(int uid, std::size_t size) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(size) +
         "}\r\n";
}

TEST(LargeRead, BodiesAndLiteralsCutAnywhereArriveWhole) {
  Dovecot::trust_ca();
  // Larger than a read piece, and not a multiple of a TLS record either.
  const std::string big = large_body(2 * TcpStream::kReadPiece + 16384 * 3 + 77);
  const std::string small = "Subject: s\r\n\r\nshort\r\n";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    // Each raw step goes out as its own write (with TLS its own records):
    // the literal's head, its length, its bytes and the closing
    // parenthesis are each cut somewhere.
    Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"), Fake::read(),
                 Fake::raw(literal_head(1, big.size()) + big.substr(0, 5)), Fake::raw(big.substr(5, 100000)),
                 Fake::raw(big.substr(100005) + ")\r\n* 2 FETCH (UID 2 BODY[] {"),
                 Fake::raw(std::to_string(small.size()) + "}"), Fake::raw("\r\n" + small.substr(0, 1)),
                 Fake::raw(small.substr(1) + ")"), Fake::raw("\r\n" + literal_head(3, big.size() - 1)),
                 Fake::raw(big.substr(1) + ")\r\n2 OK done\r\n")},
                FakeImapOptions{.tls = tls});
    auto store = ImapStore::open(server.account(), ConnectLimits{});
    ASSERT_TRUE(store) << store.error_text();
    auto got = store->fetch({1, 2, 3}, FetchItems{.body = true});
    ASSERT_TRUE(got) << got.error_text();
    ASSERT_EQ(got->size(), 3u);
    const std::vector<std::string> expected = {big, small, big.substr(1)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE((*got)[i].data) << i;
      EXPECT_EQ((*got)[i].data->size(), expected[i].size()) << i;
      EXPECT_TRUE(*(*got)[i].data == expected[i]) << i;
    }
    store = Error("closed");
    const auto problems = server.problems();
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

}  // namespace
}  // namespace vo::test
