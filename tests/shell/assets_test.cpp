// The embedded asset table: the generator's output (from fixtures/assets)
// and the lookup rules applied to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/assets.h"

namespace vo {
AssetTable fixture_assets();

namespace {

// Reads in binary so the bytes compare unchanged with the decompressed asset. The stream is not
// checked, so a path that cannot be opened gives an empty string instead of an error.
std::string fixture(const std::string& rel) {
  std::ifstream in(std::filesystem::path(VO_FIXTURE_ASSETS) / rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AssetTable, HoldsEveryFileCompressedAndRestoresItsBytes) {
  const AssetTable table = fixture_assets();
  // The count changes with each file added to or taken from the fixture directory. The lookup
  // cases in the next test serve 11 different keys, so between them they reach every entry.
  EXPECT_EQ(table.size(), 11u);
  for (const char* rel : {"index.html", "Inmotion Hosting.svg", "assets/index-Ab1.js", "logo.png", "docs/index.html"}) {
    // A key is the path relative to the asset root with a slash in front. A space stays a plain
    // space, as in "/Inmotion Hosting.svg"; the percent form exists only in requests.
    const AssetEntry* e = table.find(std::string("/") + rel);
    ASSERT_NE(e, nullptr) << rel;
    // Stored compressed: the raw bytes are not in the table.
    EXPECT_NE(std::string_view(reinterpret_cast<const char*>(e->data), e->size), fixture(rel)) << rel;
    auto bytes = decompress_asset(*e);
    ASSERT_TRUE(bytes.ok()) << bytes.error_text();
    EXPECT_EQ(*bytes, fixture(rel)) << rel;
  }
}

TEST(AssetTable, ServesByTheLookupRules) {
  const AssetTable table = fixture_assets();
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // A request may name a key outright, lack the ".html" of a page ("/about") or name a directory
  // with or without its last slash ("/docs", "/docs/"). What matches none of these gets the main
  // page as a normal result, so served.ok() does not tell a hit from a miss; only the returned key
  // does. The cut-off escape in "/%2" is such a miss, not an error.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/splash.html", "/splash.html", "text/html"},
      {"/Hostinger.svg", "/Hostinger.svg", "image/svg+xml"},
      // Keys compare with letter case; a miss gets the main page.
      {"/hostinger.svg", "/index.html", "text/html"},
      {"/Inmotion%20Hosting.svg", "/Inmotion Hosting.svg", "image/svg+xml"},
      {"/assets/index-Ab1.js", "/assets/index-Ab1.js", "text/javascript"},
      {"/assets/index-Cd2.css", "/assets/index-Cd2.css", "text/css"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/missing.png", "/index.html", "text/html"},
      {"/%2", "/index.html", "text/html"},
      // No extension: the bytes decide.
      {"/icon-noext", "/icon-noext", "image/png"},
      {"/badge", "/badge", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served.ok()) << c.request << ": " << served.error_text();
    EXPECT_EQ(served->key, c.served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  // Shows that the request is decoded before the lookup and that the result holds the restored
  // bytes, not the compressed ones.
  EXPECT_EQ(serve_asset(table, "/Inmotion%20Hosting.svg")->bytes, fixture("Inmotion Hosting.svg"));
}

// With an empty table both the requested key and the main page it falls back to are missing, which
// leaves nothing to serve.
TEST(AssetTable, WithoutMainPageAMissIsAnError) {
  const AssetTable empty;
  auto served = serve_asset(empty, "/x.svg");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error_text(), "the embedded assets hold no main page");
}

TEST(AssetTable, CorruptEntryIsAnErrorNotGarbage) {
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The five bytes are no valid compressed stream, and the entry is the main page itself, so the
  // failure cannot be covered up by falling back to another page.
  static const AssetEntry entries[] = {{"/index.html", junk, sizeof(junk), 40}};
  auto served = serve_asset(AssetTable(entries), "/");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error_text(), "embedded asset /index.html does not decompress");
}

TEST(AssetTable, PercentDecoding) {
  // A percent sign counts as an escape only with two hex digits after it. "%zz", "%4" and the end
  // of "100%" are kept as text, while "%c3%a9" becomes the two UTF-8 bytes of one character.
  const std::pair<const char*, const char*> cases[] = {
      {"/a%20b", "/a b"}, {"%41%42", "AB"}, {"%zz", "%zz"}, {"%4", "%4"}, {"100%", "100%"}, {"%c3%a9", "\xc3\xa9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace vo
