/*
 * Checks how scheduled jobs and their connection records turn from JSON into objects and back. The
 * error tests start from a valid job text, damage it by string edits and compare the reader's
 * message. The file tests fix the written layout byte for byte and read it back. The record tests
 * check which values a mail client gets for absent or ill-typed keys, and which keys the public
 * form leaves out.
 */
#include <gtest/gtest.h>

#include "schedule_fixtures.h"
#include "schedule_manager/scheduled_job.h"

namespace vo::test {
namespace {

// Folds the outcomes into one string for the table. The "parse: " prefix marks text that is not
// JSON, so a slip in a test's own string edits cannot pass for a message of the job reader.
std::string read_error(const std::string& text, ReadMode mode) {
  auto doc = parse_json_document(text);
  if (!doc) return "parse: " + doc.error_text();
  try {
    read_scheduled_job(JsonReader(mode), *doc);
    return "ok";
  } catch (const ReadError& e) {
    return e.what();
  }
}

TEST(ScheduledJobReading, ErrorsOfTheStrictReader) {
  const std::string good = job_json("j1", "0 0 9 * * *", R"({"user":"u"})");
  std::string no_format = good;
  no_format.replace(no_format.find(R"("format":"eml",)"), 15, "");
  // Cuts from is_export to the end and closes the object again, so keys that came after it would
  // go too; the reader still has to name is_export.
  std::string no_is_export = good.substr(0, good.find(R"(,"is_export")")) + "}";
  // The valid text without its opening brace follows a first id, giving one object with two ids.
  std::string twice = R"({"id":"a",)" + good.substr(1);
  std::string wrong = good;
  wrong.replace(wrong.find(R"("is_export":true)"), 16, R"("is_export":"yes")");

  // Array form: the 13 values in key order.
  const std::string values = std::string(R"("j","0 0 9 * * *","Daily",{"user":"u"},null,["INBOX"],)") + kFiltersJson +
                             R"(,"eml","/o","",true,null,null)";
  struct Case {
    std::string text;
    ReadMode mode;
    std::string error;
  };
  // The first ReadMode flag adds the position to the message, the second refuses repeated keys;
  // with neither, the repeated id is read without complaint. In the last row the column equals the
  // length of the text, the place of the closing brace. Cutting at the last comma leaves 12 array
  // values, and appending 1 makes 14.
  const Case cases[] = {
      {good, {}, "ok"},
      {"[" + values + "]", {}, "ok"},
      {no_format, {}, "missing field `format`"},
      {no_is_export, {}, "missing field `is_export`"},
      {wrong, {}, "invalid type: string \"yes\", expected a boolean"},
      {twice, {}, "ok"},
      {twice, {false, true}, "duplicate field `id`"},
      {R"("job")", {}, "invalid type: string \"job\", expected struct ScheduledJob"},
      {"7", {}, "invalid type: integer `7`, expected struct ScheduledJob"},
      {"[" + values.substr(0, values.rfind(',')) + "]", {},
       "invalid length 12, expected struct ScheduledJob with 13 elements"},
      {"[" + values + ",1]", {}, "invalid length 14, expected struct ScheduledJob with 13 elements"},
      {no_format, {true, true}, "missing field `format` at line 1 column " + std::to_string(no_format.size())},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, c.mode), c.error) << c.text;
}

TEST(ScheduledJobReading, OptionalKeysAndRecordsAsReceived) {
  auto job = parse_job(job_json("j1", "0 0 9 * * *", R"({"user":"u","port":143,"x":{"b":1,"a":[true]}})"));
  EXPECT_TRUE(job.target_config.is_null());
  EXPECT_FALSE(job.last_run);
  EXPECT_FALSE(job.last_status);
  // The default nlohmann::json object is sorted by key, so b before a in the input comes out as a
  // before b, inside x as well as at the top.
  EXPECT_EQ(job.source_config.dump(), R"({"port":143,"user":"u","x":{"a":[true],"b":1}})");
  EXPECT_NE(json_text(to_json(job)).find(R"("target_config":null,)"), std::string::npos);
}

// The file's exact form: key order of the job, records in byte order, the
// extra key gone, nulls written, folders one per line, no final line end.
TEST(ScheduleFile, GoldenText) {
  std::string source = R"({"user":"alice@example.org","useSsl":false,"server":"imap.example.org","port":143})";
  std::string job = job_json("alice@example.org_1767225600000", "0 30 23 * * 1", source);
  job.insert(1, R"("unknown":"dropped",)");
  const std::string one_folder = R"("folders":["INBOX"])";
  job.replace(job.find(one_folder), one_folder.size(), R"("folders":["INBOX","Sent"])");
  ScheduleConfig config;
  config.jobs.push_back(parse_job(job));
  config.jobs[0].last_status = "Success";

  EXPECT_EQ(schedule_file_text(config),
            R"({
  "jobs": [
    {
      "id": "alice@example.org_1767225600000",
      "cron_expression": "0 30 23 * * 1",
      "frequency": "Custom",
      "source_config": {
        "port": 143,
        "server": "imap.example.org",
        "useSsl": false,
        "user": "alice@example.org"
      },
      "target_config": null,
      "folders": [
        "INBOX",
        "Sent"
      ],
      "filters": {
        "removeDuplicates": true,
        "excludeAttachments": false,
        "excludeEmptyFolders": true,
        "namingConvention": "Original",
        "isDateFilterEnabled": false,
        "dateFrom": null,
        "dateTo": null,
        "searchFrom": "",
        "searchTo": "",
        "searchSubject": "",
        "combineIntoSingleFile": false,
        "splitPstMbox": false,
        "splitSizeBytes": 0,
        "maintainFolderTree": true,
        "deltaMigration": false,
        "sourceUser": null,
        "targetUser": null,
        "targetPath": null
      },
      "format": "eml",
      "output_path": "/tmp/out",
      "target_label": "Backup",
      "is_export": true,
      "last_run": null,
      "last_status": "Success"
    }
  ]
})");
  EXPECT_EQ(schedule_file_text(ScheduleConfig{}), "{\n  \"jobs\": []\n}");

  // What is written reads back as the same list.
  auto back = parse_schedule_file(schedule_file_text(config));
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(*back, config);
}

TEST(ScheduleFile, OneBadJobSpoilsTheWholeFile) {
  std::string good = job_json("a", "0 0 9 * * *", "{}");
  std::string bad = good;
  bad.replace(bad.find(R"("format":"eml",)"), 15, "");
  auto parsed = parse_schedule_file(R"({"jobs":[)" + good + "," + bad + "]}");
  ASSERT_FALSE(parsed.ok());
  // rfind from position 0 can match only at the beginning, so this tests the prefix and leaves the
  // column open. For "{}" below, column 2 is the closing brace.
  EXPECT_EQ(parsed.error_text().rfind("missing field `format` at line 1 column ", 0), 0u) << parsed.error_text();
  EXPECT_EQ(parse_schedule_file("{}").error_text(), "missing field `jobs` at line 1 column 2");
}

TEST(ConnectionRecord, ReadingRules) {
  struct Case {
    const char* record;
    const char* host;
    const char* user;
    const char* pass;
    std::uint16_t port;
    bool tls;
    std::optional<std::string> tenant;
    std::optional<std::string> client_id;
    std::optional<std::string> refresh;
  };
  // A non-negative integer port is cut to 16 bits: 70000 - 65536 = 4464. A port that is text,
  // negative or written 143.0 gives 993, and useSsl counts only as a real boolean, so "false" in
  // quotes leaves TLS on. An empty tenantId stays present as an empty string, while a null
  // tenantId or a numeric clientId counts as absent. Records that are not objects give the
  // defaults throughout.
  const Case cases[] = {
      {R"({"user":"u","port":143})", "", "u", "", 143, true, {}, {}, {}},
      {R"({"server":"h","user":"u","pass":"p","port":70000,"useSsl":false})", "h", "u", "p", 4464, false, {}, {}, {}},
      {R"({"port":"143"})", "", "", "", 993, true, {}, {}, {}},
      {R"({"port":-5,"useSsl":"false"})", "", "", "", 993, true, {}, {}, {}},
      {R"({"port":143.0})", "", "", "", 993, true, {}, {}, {}},
      {R"({"tenantId":"","clientId":"c","refreshToken":"r"})", "", "", "", 993, true, "", "c", "r"},
      {R"({"tenantId":null,"clientId":5,"user":7})", "", "", "", 993, true, {}, {}, {}},
      {"null", "", "", "", 993, true, {}, {}, {}},
      {R"(["h","u"])", "", "", "", 993, true, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto client = client_from_record(nlohmann::json::parse(c.record));
    EXPECT_EQ(client.host, c.host) << c.record;
    EXPECT_EQ(client.username, c.user) << c.record;
    EXPECT_EQ(client.password, c.pass) << c.record;
    EXPECT_EQ(client.port, c.port) << c.record;
    EXPECT_EQ(client.use_ssl, c.tls) << c.record;
    EXPECT_EQ(client.tenant_id, c.tenant) << c.record;
    EXPECT_EQ(client.client_id, c.client_id) << c.record;
    EXPECT_EQ(client.refresh_token, c.refresh) << c.record;
  }
}

TEST(ConnectionRecord, PublicFormLeavesTheSecretsOut) {
  auto job = parse_job(job_json("j", "0 0 9 * * *",
                                R"({"user":"u","pass":"p","clientSecret":"s","refreshToken":"r","clientId":"c"})",
                                R"({"user":"t","pass":"tp"})", false));
  EXPECT_EQ(to_public_json(job)["source_config"].dump(), R"({"clientId":"c","user":"u"})");
  EXPECT_EQ(to_public_json(job)["target_config"].dump(), R"({"user":"t"})");
  EXPECT_EQ(account_name(job), "u");
  // The target record still has the user "t" here, so the name comes from the source record alone
  // and falls back to a fixed word.
  job.source_config = nlohmann::json::object();
  EXPECT_EQ(account_name(job), "account");
}

}  // namespace
}  // namespace vo::test
