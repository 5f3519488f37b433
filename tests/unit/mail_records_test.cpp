/*
 * Pins the JSON forms of mail records and the rules that derive a provider and sign-in method from
 * an account. Filter settings are read from an object or a positional array and written back with
 * a fixed key order. Many of the filter cases edit one valid text, so each differs from good input
 * in a single spot. The account cases set only host, tenant and client, the inputs the derived
 * answers are checked against.
 */
#include <gtest/gtest.h>

#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {
namespace {

// Holds the 13 required keys. The five optional ones (dateFrom, dateTo, sourceUser, targetUser,
// targetPath) are left out and bring the record to 18 fields. Tests below search for exact pieces
// of this text and one expects a column in it, so edits here must be matched there.
constexpr const char* kRequiredOnly =
    R"({"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":false,)"
    R"("namingConvention":"Original","isDateFilterEnabled":false,"searchFrom":"","searchTo":"",)"
    R"("searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":524288000,)"
    R"("maintainFolderTree":true,"deltaMigration":false})";

TEST(FilterSettings, RequiredKeysOnlyReadsAndWritesOptionalsAsNull) {
  auto f = parse_filter_settings(kRequiredOnly, {});
  ASSERT_TRUE(f.ok()) << f.error_text();
  EXPECT_FALSE(f->date_from.has_value());
  EXPECT_EQ(f->split_size_bytes, 524288000u);
  EXPECT_EQ(json_text(to_json(*f)),
            R"({"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":false,)"
            R"("namingConvention":"Original","isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,)"
            R"("searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,)"
            R"("splitPstMbox":false,"splitSizeBytes":524288000,"maintainFolderTree":true,)"
            R"("deltaMigration":false,"sourceUser":null,"targetUser":null,"targetPath":null})");
}

TEST(FilterSettings, ExtraKeysAreIgnoredAndEmptyDateIsPresent) {
  std::string text = kRequiredOnly;
  // Index 1 is just behind the opening brace, so the inserted members come first and need their
  // trailing comma. An empty dateFrom must stay distinct from an absent one.
  text.insert(1, R"("pageOnly":{"x":[1,2]},"dateFrom":"",)");
  auto f = parse_filter_settings(text, {});
  ASSERT_TRUE(f.ok()) << f.error_text();
  ASSERT_TRUE(f->date_from.has_value());
  EXPECT_EQ(*f->date_from, "");
  EXPECT_EQ(json_text(to_json(*f)).find("pageOnly"), std::string::npos);
}

TEST(FilterSettings, ReadErrors) {
  // Replaces the first occurrence of `from`, which must exist: otherwise find returns npos and
  // replace throws std::out_of_range.
  auto with = [](const std::string& from, const std::string& to) {
    std::string t = kRequiredOnly;
    auto at = t.find(from);
    return t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    // With both flags set, a repeated key is an error and messages end in a position; with the
    // default mode the messages carry none.
    ReadMode mode;
    std::string error;
  };
  // For the repeated `searchTo`, column 178 is the closing quote of the second key: the text up to
  // and including the comma after the first `"searchTo":""` takes 168 characters, and the quoted
  // key adds 10. The `{}` case reports its closing brace, column 2.
  const Case cases[] = {
      {with(R"(,"searchSubject":"")", ""), {}, "missing field `searchSubject`"},
      {with("524288000", "314572.8"), {}, "invalid type: floating point `314572.8`, expected u64"},
      {with("524288000", "-1"), {}, "invalid value: integer `-1`, expected u64"},
      {with("\"removeDuplicates\":true", "\"removeDuplicates\":\"true\""), {},
       "invalid type: string \"true\", expected a boolean"},
      {with("\"Original\"", "null"), {}, "invalid type: null, expected a string"},
      {with(R"("searchTo":"")", R"("searchTo":"","searchTo":"x")"), {true, true},
       "duplicate field `searchTo` at line 1 column 178"},
      {"5", {}, "invalid type: integer `5`, expected struct FilterSettings"},
      {"\"x\"", {true, true}, "invalid type: string \"x\", expected struct FilterSettings at line 1 column 3"},
      {"[true,false]", {}, "invalid length 2, expected struct FilterSettings with 18 elements"},
      {"{}", {true, true}, "missing field `removeDuplicates` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto f = parse_filter_settings(c.text, c.mode);
    ASSERT_FALSE(f.ok()) << c.text;
    EXPECT_EQ(f.error_text(), c.error) << c.text;
  }
}

TEST(FilterSettings, DuplicateKeyInCommandArgumentsActsAsMap) {
  std::string text = kRequiredOnly;
  // The inserted value stands before the original `"searchTo":""`, so the later, empty one wins.
  text.insert(1, R"("searchTo":"first",)");
  auto f = parse_filter_settings(text, {});
  ASSERT_TRUE(f.ok()) << f.error_text();
  EXPECT_EQ(f->search_to, "");
}

TEST(FilterSettings, PositionalFormReadsInTableOrder) {
  // Elements follow the order in which the writer emits keys, with null holding the place of an
  // absent optional. The 7 is the 13th element and lands in split_size_bytes; "/out" is the 18th
  // and lands in target_path.
  auto f = parse_filter_settings(
      R"([true,true,false,"Subject_Date",true,"2024-01-01",null,"a","b","c",true,true,7,false,true,"u",null,"/out"])",
      {});
  ASSERT_TRUE(f.ok()) << f.error_text();
  EXPECT_EQ(f->naming_convention, "Subject_Date");
  EXPECT_EQ(f->date_from, "2024-01-01");
  EXPECT_FALSE(f->date_to.has_value());
  EXPECT_EQ(f->split_size_bytes, 7u);
  EXPECT_EQ(f->target_path, "/out");
  // One element too many is refused rather than ignored, unlike an unknown key in the object form.
  auto too_long = parse_filter_settings(
      R"([true,true,false,"S",true,null,null,"a","b","c",true,true,7,false,true,null,null,null,1])", {});
  EXPECT_EQ(too_long.error_text(), "invalid length 19, expected struct FilterSettings with 18 elements");
}

TEST(MailRecords, WritersKeepKeyOrderAndNulls) {
  EXPECT_EQ(json_text(to_json(EmailDetails{})), R"({"body_html":null,"body_text":null,"attachments":[]})");
  EXPECT_EQ(json_text(to_json(ImapFolder{"INBOX", "INBOX", 3, std::nullopt})),
            R"({"id":"INBOX","name":"INBOX","count":3,"delimiter":null})");
  EXPECT_EQ(json_text(to_json(EmailPreview{"7", "a@b", "Hi", "Mon", "2 KB"})),
            R"({"id":"7","from":"a@b","subject":"Hi","date":"Mon","size":"2 KB"})");
  EmailDetails d;
  // A body may hold bytes that are not UTF-8; the writer turns them into U+FFFD so that the output
  // stays valid JSON.
  d.body_text = std::string("t\xff");
  d.attachments.push_back({"a.pdf", "application/pdf", 18446744073709551615ull});
  EXPECT_EQ(json_text(to_json(d)),
            "{\"body_html\":null,\"body_text\":\"t\xEF\xBF\xBD\",\"attachments\":[{\"filename\":\"a.pdf\","
            "\"mime_type\":\"application/pdf\",\"size\":18446744073709551615}]}");
}

TEST(ImapClientRecord, ProviderRuleAndSignInChoice) {
  struct Case {
    const char* host;
    std::optional<std::string> tenant;
    std::optional<std::string> client;
    bool microsoft, zoho, google, graph, xoauth2;
  };
  // Host matching is case-sensitive, so OUTLOOK.COM is not taken for Microsoft. Graph mode needs a
  // Microsoft host and a tenant: the row with only a client id doesn't get it. XOAUTH2 needs just
  // one of tenant or client to be present, and an empty string counts as present, as the Yahoo row
  // and the last row show.
  const Case cases[] = {
      {"outlook.office365.com", "t", std::nullopt, true, false, false, true, true},
      {"imap-mail.outlook.com", std::nullopt, "c", true, false, false, false, true},
      {"OUTLOOK.COM", "t", std::nullopt, false, false, false, false, true},
      {"imap.zoho.eu", "zoho", "c", false, true, false, false, true},
      {"imap.gmail.com", "google", "c", false, false, true, false, true},
      {"imap.mail.yahoo.com", std::nullopt, "", false, false, false, false, true},
      {"mail.example.org", std::nullopt, std::nullopt, false, false, false, false, false},
      {"mail.example.org", "", std::nullopt, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    ImapClient a;
    a.host = c.host;
    a.tenant_id = c.tenant;
    a.client_id = c.client;
    EXPECT_EQ(a.is_microsoft(), c.microsoft) << c.host;
    EXPECT_EQ(a.is_zoho(), c.zoho) << c.host;
    EXPECT_EQ(a.is_google_host(), c.google) << c.host;
    EXPECT_EQ(a.graph_mode(), c.graph) << c.host;
    EXPECT_EQ(a.uses_xoauth2(), c.xoauth2) << c.host;
  }
}

}  // namespace
}  // namespace vo
