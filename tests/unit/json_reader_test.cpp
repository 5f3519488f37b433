/*
 * Pins how JSON text is parsed into positioned nodes, how typed reads of those nodes fail, and how
 * invalid UTF-8 is repaired on output. Syntax errors come back as a failed result, while a type or
 * range mismatch is thrown as ReadError. The error texts are compared in full, so a change of
 * wording or column breaks a case.
 */
#include <gtest/gtest.h>

#include "common/json_doc.h"
#include "common/json_text.h"
#include "common/struct_reader.h"

namespace vo {
namespace {

TEST(JsonDocument, KeepsDuplicateMembersAndPositions) {
  auto doc = parse_json_document("{\n  \"a\": 1,\n  \"a\": \"x\"\n}");
  ASSERT_TRUE(doc.ok()) << doc.error_text();
  // Both members stay in the list in source order, so a repeat remains visible although find gives
  // only the later value.
  ASSERT_EQ(doc->members.size(), 2u);
  EXPECT_EQ(doc->find("a")->string, "x");  // last one wins as a map
  EXPECT_EQ(doc->members[1].second.start.line, 3u);
  // Columns count from 1: two spaces, the key in 3 to 5, the colon in 6, a space in 7, then the
  // value's opening quote in 8.
  EXPECT_EQ(doc->members[1].second.start.column, 8u);
  EXPECT_EQ(doc->end.line, 4u);
}

TEST(JsonDocument, RejectsMalformedText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An error at a byte names that byte's column: in `[1 2]` the 2 stands in column 4. Input that
  // ends too early names the last column read, so "tru" gives 3 and empty text gives 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "invalid number at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto doc = parse_json_document(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.error_text(), c.error) << c.text;
  }
}

TEST(JsonDocument, DecodesEscapesAndNumbers) {
  auto doc = parse_json_document(R"(["\u00e9\ud83d\ude00\n", -5, 18446744073709551615, 1.5e2, 0])");
  ASSERT_TRUE(doc.ok()) << doc.error_text();
  EXPECT_EQ(doc->items[0].string, "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(doc->items[1].kind, JsonNode::Kind::Signed);
  // This is 2^64 - 1, which a signed 64-bit integer or a double can't hold exactly.
  EXPECT_EQ(doc->items[2].unsigned_value, 18446744073709551615ull);
  EXPECT_EQ(doc->items[3].kind, JsonNode::Kind::Float);
  EXPECT_EQ(doc->items[4].kind, JsonNode::Kind::Unsigned);
}

TEST(JsonReader, DescribesMismatchesInTheReadersWording) {
  JsonReader r;
  auto node = [](const char* text) { return parse_json_document(text).value(); };
  // A read that succeeds yields "no error", so a missing throw shows up as a text mismatch.
  auto error_of = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const ReadError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(error_of([&] { r.boolean(node("\"yes\"")); }), "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(error_of([&] { r.string(node("5")); }), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of([&] { r.string(node("null")); }), "invalid type: null, expected a string");
  // A whole number out of range is an "invalid value" (70000 is above 65535), while a float is an
  // "invalid type" for an integer read, even 5.0.
  EXPECT_EQ(error_of([&] { r.u16(node("70000")); }), "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(error_of([&] { r.u32(node("-1")); }), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of([&] { r.u64(node("314572.8")); }), "invalid type: floating point `314572.8`, expected u64");
  EXPECT_EQ(error_of([&] { r.u64(node("5.0")); }), "invalid type: floating point `5.0`, expected u64");
  EXPECT_EQ(error_of([&] { r.u64(node("-3")); }), "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(error_of([&] { r.string_list(node("{}")); }), "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of([&] { r.string_list(node("[\"a\", true]")); }),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(error_of([&] { r.boolean(node("[]")); }), "invalid type: sequence, expected a boolean");
}

TEST(JsonText, ReplacesInvalidUtf8) {
  EXPECT_EQ(valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  // The literal is split because \xffb would be read as one hex escape.
  EXPECT_EQ(valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  // The number of replacements matters: a cut-off sequence and a surrogate each collapse into one
  // U+FFFD, while the overlong form gives one for each of its two bytes.
  EXPECT_EQ(valid_utf8("\xE2\x82"), "\xEF\xBF\xBD");        // cut short
  EXPECT_EQ(valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD");    // surrogate
  ojson o;
  o["s"] = std::string("bad \xff");
  EXPECT_EQ(json_text(o), "{\"s\":\"bad \xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace vo
