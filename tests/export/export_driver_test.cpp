// The export driver against a real converter process: the scripted fake
// (vo-fake-converter) for the handshake, relay and failure cases. The
// source side is a small scripted engine, so these tests need no server.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>

#include "export_fixtures.h"
#include "transfer/export_driver.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// An engine that delivers `items` (folder, bytes) and then answers `end`.
ExportEngine scripted_engine(std::vector<std::pair<std::string, std::string>> items, Result<void> end = success(),
                             std::vector<std::string>* delivery_errors = nullptr) {
  return [items, end, delivery_errors](const ImapClient&, const std::vector<std::string>&, const FilterSettings&,
                                       MigrationManager&, SyncRecorder*, const ItemSink& deliver) -> Result<void> {
    std::uint32_t n = 0;
    for (const auto& [folder, bytes] : items) {
      auto r = deliver(++n, static_cast<std::uint32_t>(items.size()), folder, bytes);
      if (!r) {
        if (delivery_errors) delivery_errors->push_back(r.error_text());
        return r;
      }
    }
    return end;
  };
}

using Run = DriverRun;

std::string answer_text(const Result<void>& r) { return r.ok() ? "ok" : r.error_text(); }

TEST(ExportProtocol, GoldenLines) {
  FilterSettings options;
  options.naming_convention = "Original";
  options.split_size_bytes = 500;
  std::string init = init_line("mbox", "/tmp/out", options);
  EXPECT_EQ(init,
            R"({"action":"init","combineIntoSingleFile":false,"folderName":"Migration_Export","format":"mbox",)"
            R"("namingConvention":"Original","outputPath":"/tmp/out","splitPstMbox":false,"splitSizeBytes":500})"
            "\n");
  EXPECT_EQ(init.size(), 192u);  // 191 characters and the line feed
  EXPECT_EQ(kDoneLine, "{\"action\": \"done\"}\n");
  EXPECT_EQ(kDoneLine.size(), 19u);

  struct Case {
    std::string item, folder, line;
  } cases[] = {
      {"", "INBOX", R"({"action":"convert","emlBase64":"","folder":"INBOX"})"},
      {"M", "a\"b\\c", R"({"action":"convert","emlBase64":"TQ==","folder":"a\"b\\c"})"},
      {"Ma", "Entwürfe/日本", R"({"action":"convert","emlBase64":"TWE=","folder":"Entwürfe/日本"})"},
      {"Man\r\n", "virtual_calendar", R"({"action":"convert","emlBase64":"TWFuDQo=","folder":"virtual_calendar"})"},
      {std::string("\xff\xfe\x00", 3), "x", R"({"action":"convert","emlBase64":"//4A","folder":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_line(c.item, c.folder), c.line + "\n") << c.folder;
}

TEST(ExportDriver, SendsEveryLineAndReportsProgress) {
  DriverRig rig("{}", scripted_engine({{"INBOX", "one"}, {"INBOX", "two"}, {"Sent", "three"}}));
  rig.progress->report(9, 9, "earlier", nullptr);
  rig.progress->set_running(false);
  auto run = rig.run("eml");
  EXPECT_TRUE(run.answer.ok()) << answer_text(run.answer);
  FilterSettings defaults;
  EXPECT_EQ(rig.converter.received(), init_line("eml", "/tmp/out", defaults) + convert_line("one", "INBOX") +
                                          convert_line("two", "INBOX") + convert_line("three", "Sent") +
                                          std::string(kDoneLine));
  ASSERT_EQ(run.progress_events.size(), 3u);
  EXPECT_EQ(json_text(run.progress_events[2]), R"({"current":3,"total":3,"folder":"Sent","is_running":true})");
  EXPECT_EQ(run.progress, (ProgressState{3, 3, "Sent", false}));
  EXPECT_TRUE(run.export_errors.empty());
}

TEST(ExportDriver, EngineFailureAndEmptyExport) {
  {  // a failing engine: its text, no done line, not running
    DriverRig rig("{}", scripted_engine({{"INBOX", "one"}}, Error("Login failed: bad password")));
    auto run = rig.run();
    EXPECT_EQ(answer_text(run.answer), "Login failed: bad password");
    EXPECT_EQ(rig.converter.received().find("done"), std::string::npos);
    EXPECT_FALSE(run.progress.is_running);
  }
  {  // nothing to export: init and done only
    DriverRig rig("{}", scripted_engine({}));
    auto run = rig.run("mbox");
    EXPECT_TRUE(run.answer.ok());
    EXPECT_EQ(rig.converter.received(), init_line("mbox", "/tmp/out", FilterSettings{}) + std::string(kDoneLine));
  }
}

// The history hears of an item once the converter has said it is saved, or
// when the export succeeded (a clean end confirms everything, also from a
// converter that never says "saved"); the sync date only with success.
TEST(ExportDriver, TheHistoryKeepsWhatTheConverterConfirmed) {
  const SyncInstant searched = parse_rfc3339("2026-01-01T00:00:00Z").value();
  const auto engine = [searched](int items, Result<void> end) -> ExportEngine {
    return [=](const ImapClient&, const std::vector<std::string>&, const FilterSettings&, MigrationManager&,
               SyncRecorder* history, const ItemSink& deliver) -> Result<void> {
      history->searched("INBOX", 9u, searched);
      for (int uid = 1; uid <= items; ++uid) {
        if (auto r = deliver(static_cast<std::uint32_t>(uid), 3, "INBOX", "m"); !r) return r;
        history->delivered("INBOX", static_cast<std::uint32_t>(uid));
      }
      if (end) history->folder_done("INBOX");
      return end;
    };
  };
  const std::string saved_each =
      R"("items":{"1":[{"out":"{\"status\":\"saved\",\"count\":1}"}],"2":[{"out":"{\"status\":\"saved\",\"count\":2}"}],)"
      R"("3":[{"out":"{\"status\":\"saved\",\"count\":3}"}]})";
  struct Case {
    const char* name;
    std::string script;
    ExportEngine engine;
    bool ok;
    std::optional<std::uint32_t> highest;
    bool dated;
  } cases[] = {
      {"saved one by one", "{" + saved_each + "}", engine(3, success()), true, 3u, true},
      {"never says saved, ends cleanly", "{}", engine(3, success()), true, 3u, true},
      {"fails after saving the first", R"({"items":{"1":[{"out":"{\"status\":\"saved\",\"count\":1}"}]},"eof":[{"exit":1}]})",
       engine(3, success()), false, 1u, false},
      {"the source fails after two", "{" + saved_each + "}", engine(2, Error("Connection lost")), false, 2u, false},
      {"the source fails, nothing saved", "{}", engine(2, Error("Connection lost")), false, std::nullopt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig(c.script, c.engine);
    auto run = rig.run();
    EXPECT_EQ(run.answer.ok(), c.ok) << answer_text(run.answer);
    auto history = StateManager(rig.state.path()).load().history;
    auto record = history["::"].find("INBOX");
    if (!c.highest) {
      EXPECT_EQ(record, history["::"].end());
      continue;
    }
    ASSERT_NE(record, history["::"].end());
    EXPECT_EQ(record->second.highest_uid, c.highest);
    EXPECT_EQ(record->second.last_sync_date, c.dated ? searched : kNeverFinished);
  }
}

// What the converter says before it is ready decides the start.
TEST(ExportDriver, Handshake) {
  struct Case {
    const char* name;
    std::string start;
    std::string answer;
  } cases[] = {
      {"noise then ready", R"([{"out":"loading codecs"},{"out":""},{"err":"an error in the log"},)"
                           R"({"out":"{\"status\":\"warning\"}"},{"out":"{\"status\":\"ready\"}"}])",
       "ok"},
      {"error without message", R"([{"out":"{\"status\":\"error\"}"}])",
       "Sidecar failed to start: Unknown binary error"},
      {"error with message", R"([{"out":"{\"status\":\"error\",\"message\":\"no licence\"}"}])",
       "Sidecar failed to start: no licence"},
      {"error with a number", R"([{"out":"{\"status\":\"error\",\"message\":7}"}])",
       "Sidecar failed to start: Unknown binary error"},
      {"exit 0 before ready", R"([{"exit":0}])",
       "Sidecar failed to start: Sidecar terminated early with status: Some(0)"},
      {"exit 4 before ready", R"([{"out":"{\"status\":\"starting\"}"},{"exit":4}])",
       "Sidecar failed to start: Sidecar terminated early with status: Some(4)"},
      {"killed before ready", R"([{"signal":9}])",
       "Sidecar failed to start: Sidecar terminated early with status: None"},
      {"never ready", R"([{"out":"{\"status\":\"loading\"}"}])",
       "Sidecar failed to start: Sidecar did not report ready in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig(R"({"start":)" + c.start + "}", scripted_engine({{"INBOX", "x"}}));
    rig.env.ready_limit = 1s;
    auto run = rig.run();
    EXPECT_EQ(answer_text(run.answer), c.answer);
    EXPECT_TRUE(run.export_errors.empty()) << "nothing before the decision is relayed";
    EXPECT_FALSE(run.progress.is_running);
    if (c.answer != "ok") {
      EXPECT_EQ(rig.converter.received().find("convert"), std::string::npos) << "the engine never ran";
    }
  }
}

// What the converter says after the handshake reaches the page as events.
TEST(ExportDriver, Relay) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> events;
    std::string answer;
  } cases[] = {
      // After the first item: the init line goes out before the handshake,
      // and what comes before the ready line is not relayed.
      {"complaints",
       R"({"items":{"1":[{"out":"{\"status\":\"warning\"}"},{"out":"{\"status\":\"warning\",\"message\":\"slow disk\"}"},)"
       R"({"out":"{\"status\":\"error\",\"message\":3}"},{"out":"{\"status\":\"error\",\"message\":\"bad date\"}"},)"
       R"({"out":"{\"status\":\"progress\",\"message\":\"50%\"}"},{"out":"[1,2]"},{"out":"plain text"},)"
       R"({"out":"{\"status\":\"ready\"}"},)"
       R"({"err":"Fatal: out of memory"},{"err":"an error occurred"},{"err":"Error: disk full"},)"
       R"({"err":"java.io.IOException thrown"},{"out":"{\"status\":\"error\",\"message\":\"bad \u00ff\"}"}]}})",
       {"Warning: Warning message", "Warning: slow disk", "Unknown error", "bad date", "Fatal: out of memory",
        "an error occurred", "java.io.IOException thrown", "bad \u00ff"},
       "ok"},
      {"exit 1 after done", R"({"done":[{"exit":1}]})",
       {"Sidecar process terminated unexpectedly with status: { code: Some(1), signal: None }"},
       "Sidecar process terminated unexpectedly with status: { code: Some(1), signal: None }"},
      {"killed after done", R"({"done":[{"signal":9}]})",
       {"Sidecar process terminated unexpectedly with status: { code: None, signal: Some(9) }"},
       "Sidecar process terminated unexpectedly with status: { code: None, signal: Some(9) }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig(c.script, scripted_engine({{"INBOX", "x"}}));
    auto run = rig.run();
    EXPECT_EQ(answer_text(run.answer), c.answer);
    // Lines of the two outputs reach us in no fixed order between them.
    auto got = run.export_errors, want = c.events;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(ExportDriver, ConverterDyingMidExportFailsTheExport) {
  std::vector<std::pair<std::string, std::string>> items(40, {"INBOX", std::string(20000, 'm')});
  std::vector<std::string> delivery_errors;
  DriverRig rig(R"({"items":{"2":[{"exit":1}]}})", scripted_engine(items, success(), &delivery_errors));
  auto run = rig.run();
  ASSERT_FALSE(run.answer.ok());
  EXPECT_FALSE(run.progress.is_running);
  // Either a line could no longer be written, or the exit status told.
  if (!delivery_errors.empty()) {
    EXPECT_EQ(answer_text(run.answer), "Failed to write to binary: Broken pipe");
  } else {
    EXPECT_EQ(answer_text(run.answer),
              "Sidecar process terminated unexpectedly with status: { code: Some(1), signal: None }");
  }
  EXPECT_EQ(run.export_errors.back(),
            "Sidecar process terminated unexpectedly with status: { code: Some(1), signal: None }");
}

// A stop gives a converter that takes nothing in (or does not end after the
// done line) a grace period, then ends the export; a converter that is only
// slow gets to finish.
TEST(ExportDriver, StopEndsAnExportWhoseConverterStoppedReading) {
  struct Case {
    const char* name;
    std::string script;
    std::string answer;
  } cases[] = {
      {"while writing a message", R"({"init":[{"stop_reading":true}]})",
       "Failed to write to binary: the converter stopped reading its input"},
      {"while waiting for its end", R"({"done":[{"stop_reading":true}]})",
       "Export stopped before the converter finished writing its files"},
      {"slow but working", R"({"init":[{"sleep_ms":1500}],"done":[{"sleep_ms":1500}]})", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig(c.script, scripted_engine({{"INBOX", std::string(1 << 20, 'm')}}));
    rig.env.stop_grace = 4s;  // well above the slow converter's pauses, also on a busy machine
    rig.at_start = [&rig] { rig.control->stop(); };
    auto answer = rig.launch();
    EXPECT_EQ(answer_text(answer), c.answer);
    EXPECT_FALSE(rig.progress->snapshot().is_running);
    rig.converter.release();
    rig.tasks.join();
  }
}

TEST(ExportDriver, ConcurrentExportsEachEndTheirOwnConverter) {
  // The second export holds its converter open until the first one has
  // ended completely; were the first converter's input inherited by the
  // second converter, the first export would never see its converter end.
  std::latch first_done(1);
  ExportEngine waiting = [&](const ImapClient&, const std::vector<std::string>&, const FilterSettings&,
                             MigrationManager&, SyncRecorder*, const ItemSink& deliver) -> Result<void> {
    auto r = deliver(1, 1, "INBOX", "held");
    first_done.wait();
    return r;
  };
  DriverRig first("{}", scripted_engine({{"INBOX", "one"}}));
  DriverRig second("{}", waiting);
  auto second_run = std::async(std::launch::async, [&] { return second.run(); });
  while (second.converter.received().find(convert_line("held", "INBOX")) == std::string::npos)
    std::this_thread::sleep_for(10ms);
  auto first_run = std::async(std::launch::async, [&] { return first.run(); });
  ASSERT_EQ(first_run.wait_for(60s), std::future_status::ready) << "the first converter never ended";
  EXPECT_TRUE(first_run.get().answer.ok());
  first_done.count_down();
  EXPECT_TRUE(second_run.get().answer.ok());
}

TEST(ExportDriver, LocatesTheConverter) {
  TempDir exe, resources;
  EXPECT_EQ(locate_converter(exe.path(), resources.path()).value(), resources.path() / "orrivel.exe");
  std::ofstream(exe.path() / "orrivel.exe") << "";
  EXPECT_EQ(locate_converter(exe.path(), resources.path()).value(), exe.path() / "orrivel.exe");
  EXPECT_EQ(locate_converter(std::nullopt, std::nullopt).error_text(),
            "Failed to resolve binary: the application's resource directory could not be resolved");

  // Found in neither place: the start fails, and the run is over.
  DriverRig rig("{}", scripted_engine({}));
  rig.env.executable_dir = exe.path() / "elsewhere";
  rig.env.resource_dir = resources.path();
  auto run = rig.run();
  EXPECT_EQ(answer_text(run.answer), "Failed to spawn binary: No such file or directory");
  EXPECT_FALSE(run.progress.is_running);
  // From the resource directory when nothing is beside the executable.
  rig.env.resource_dir = rig.converter.dir();
  EXPECT_TRUE(rig.run().answer.ok());
}

}  // namespace
}  // namespace vo::test
