// The page services behind the grant check: files only at picked paths,
// the opener's scope, log lines, and refusals that have no effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/headless_platform.h"
#include "app/page_services.h"
#include "support/process.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// Stands in for the user at the dialogs: answers with the next prepared
// pick (empty = cancelled) and records what was asked.
class ScriptedUi : public PageUi {
 public:
  // Consumed from the front, one entry for each dialog that opens. Each entry is itself a list,
  // because an open dialog can answer several paths.
  std::vector<std::vector<std::string>> picks;
  std::vector<std::string> calls;

  void minimize(const std::string& w) override { calls.push_back("minimize " + w); }
  void toggle_maximize(const std::string& w) override { calls.push_back("toggle_maximize " + w); }
  void start_dragging(const std::string& w) override { calls.push_back("start_dragging " + w); }
  void pick_open(const std::string& w, const OpenDialogOptions& o, PickFn done) override {
    // Only the first filter's name is recorded. With window `main`, no directory and a CSV filter
    // this gives "open main CSV"; with directory set and no filter it gives "open main dir".
    calls.push_back("open " + w + (o.directory ? " dir" : "") + (o.filters.empty() ? "" : " " + o.filters[0].name));
    // The answer is given before pick_open returns. The fixture's call() relies on this, since its
    // callback writes to a local variable.
    done(next());
  }
  void pick_save(const std::string& w, const SaveDialogOptions& o, PickFn done) override {
    calls.push_back("save " + w + " " + o.default_path);
    done(next());
  }
  void message(const std::string& w, const MessageDialogOptions& o, std::function<void()> done) override {
    calls.push_back("message " + w + " " + o.kind + " " + o.title + ": " + o.text);
    done();
  }

 private:
  // Runs out quietly: with no pick prepared it answers an empty list, so a test that wants a
  // cancelled dialog just leaves `picks` alone.
  std::vector<std::string> next() {
    if (picks.empty()) return {};
    auto p = picks.front();
    picks.erase(picks.begin());
    return p;
  }
};

// The grants are uneven on purpose of the tests below: toggle_maximize has no grant at all, and
// `splash` is named only for log. Adding either here would turn expected refusals in
// RefusedCallsHaveNoEffect into successes.
AppConfiguration test_config() {
  auto c = parse_app_config(R"({
    "productName":"Vantorel-Orrivel","version":"1.0.0","identifier":"com.vantorel.orrivel",
    "description":"Vantorel Orrivel","pageOrigin":"vantorel-app://localhost","deepLinkScheme":"vantorel-orrivel",
    "icon":"/logo.png","windows":[],
    "grants":[
      {"operation":"plugin:dialog|open","windows":["main"]},
      {"operation":"plugin:dialog|save","windows":["main"]},
      {"operation":"plugin:dialog|message","windows":["main"]},
      {"operation":"plugin:fs|read_file","windows":["main"]},
      {"operation":"plugin:fs|write_file","windows":["main"]},
      {"operation":"plugin:path|join","windows":["main"]},
      {"operation":"plugin:path|resolve_directory","windows":["main"]},
      {"operation":"plugin:opener|open_url","windows":["main"]},
      {"operation":"plugin:window|minimize","windows":["main"]},
      {"operation":"plugin:window|start_dragging","windows":["main"]},
      {"operation":"plugin:log|log","windows":["main","splash"]}],
    "serviceScopes":[{"service":"opener","allow":["mailto:*","tel:*","http://*","https://*"]}]})");
  // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
  // functions returning void.
  EXPECT_TRUE(c.ok()) << c.error_text();
  return c.value();
}

// A file that cannot be opened reads as an empty string, so callers that care whether it exists
// must check that separately.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PageServicesTest : public ::testing::Test {
 protected:
  // Calls a service from the main window's page; "ok {json}" or "err {text}".
  std::string call(const std::string& service, const std::string& args, const std::string& window = "main",
                   const std::string& url = "vantorel-app://localhost/index.html") {
    // Stays in place if the service never calls back, so a lost answer fails the comparison with a
    // readable text. The callback holds a reference to this local and must therefore run before
    // call() returns.
    std::string out = "(no answer)";
    services.call(service, args, window, url, [&out](Result<ojson> r) {
      out = r.ok() ? "ok " + json_text(r.value()) : "err " + r.error_text();
    });
    return out;
  }
  // The result includes the JSON quotes and escapes, so it can be spliced directly after `"path":`
  // and also compared with an answered path.
  std::string arg(const fs::path& p) { return json_text(ojson(p.string())); }

  test::TempDir dir;
  AppConfiguration config = test_config();
  HeadlessPlatform platform;
  ScriptedUi ui;
  // Declared last, so the configuration, platform and dialogs it is built from exist before it and
  // are destroyed after it.
  PageServices services{config, platform, ui};
};

TEST_F(PageServicesTest, FilesAreReachableOnlyOncePicked) {
  const fs::path csv = dir.path() / "accounts.csv";
  const fs::path other = dir.path() / "other.csv";
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before any service reads it.
  std::ofstream(csv) << "user,pass\n";
  std::ofstream(other) << "secret\n";

  // The file exists and is readable, so this refusal can come only from the missing pick.
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(csv) + "}"),
            "err forbidden path: " + csv.string() + " (only files picked in a dialog can be read or written)");

  ui.picks = {{csv.string()}};
  EXPECT_EQ(call("dialog.open", R"({"directory":false,"multiple":false,"filters":[{"name":"CSV","extensions":["csv"]}]})"),
            "ok " + arg(csv));
  EXPECT_EQ(ui.calls.back(), "open main CSV");
  // File contents travel as base64: the ten bytes `user,pass` plus newline become these sixteen
  // characters.
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(csv) + "}"), "ok \"dXNlcixwYXNzCg==\"");
  // Another spelling of the picked file is the picked file; a neighbour is not.
  fs::create_directory(dir.path() / "x");
  // The folder `x` has to exist, or the system could not resolve `x/..` back to the picked file's
  // folder.
  const fs::path spelled = dir.path() / "x" / ".." / "accounts.csv";
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(spelled) + "}"), "ok \"dXNlcixwYXNzCg==\"");
  // rfind with position 0 can match only at the start, so comparing its result with 0 is a
  // starts-with test. It is used where the rest of the message doesn't matter.
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(other) + "}").rfind("err forbidden path: ", 0), 0u);
  // A symbolic link to an unpicked file is not the picked file either.
  fs::create_symlink(other, dir.path() / "link.csv");
  // The link lies in the same folder as the picked file, but resolves to other.csv, which was
  // never picked.
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(dir.path() / "link.csv") + "}").rfind("err forbidden", 0), 0u);
  // A picked folder read as a file: the system's error, not an exception.
  ui.picks = {{(dir.path() / "x").string()}};
  EXPECT_EQ(call("dialog.open", R"({"directory":true})"), "ok " + arg(dir.path() / "x"));
  // The folder was picked, so the path check passes and the failure comes from the read itself.
  EXPECT_EQ(call("fs.readFile", "{\"path\":" + arg(dir.path() / "x") + "}"),
            "err failed to read " + (dir.path() / "x").string() + ": Is a directory");
}

TEST_F(PageServicesTest, SavedPathIsWrittenWhole) {
  const fs::path target = dir.path() / "template.csv";
  // The target does not exist yet: a save pick opens up a path, not an existing file.
  ui.picks = {{target.string()}};
  EXPECT_EQ(call("dialog.save", R"({"defaultPath":"template.csv","filters":[{"name":"CSV","extensions":["csv"]}]})"),
            "ok " + arg(target));
  EXPECT_EQ(ui.calls.back(), "save main template.csv");
  EXPECT_EQ(call("fs.writeFile", "{\"path\":" + arg(target) + ",\"data\":\"YWJjZGVm\"}"), "ok null");
  EXPECT_EQ(slurp(target), "abcdef");
  // The second text is shorter than the first. If the write did not cut the old contents, `xy`
  // over `abcdef` would leave `xycdef`.
  EXPECT_EQ(call("fs.writeFile", "{\"path\":" + arg(target) + ",\"data\":\"eHk=\"}"), "ok null");
  EXPECT_EQ(slurp(target), "xy");
  // Bad base64 leaves the file as it was.
  EXPECT_EQ(call("fs.writeFile", "{\"path\":" + arg(target) + ",\"data\":\"e$y=\"}").rfind("err invalid base64", 0), 0u);
  // The bad data has the length and padding of a normal four-character group, with only `$`
  // outside the alphabet. The old contents show that decoding is finished before the file is
  // touched.
  EXPECT_EQ(slurp(target), "xy");
}

TEST_F(PageServicesTest, CancelledDialogAnswersNullAndGrantsNothing) {
  EXPECT_EQ(call("dialog.open", R"({"directory":true})"), "ok null");
  EXPECT_EQ(ui.calls.back(), "open main dir");
  EXPECT_EQ(call("dialog.save", R"({"defaultPath":"a.csv"})"), "ok null");
  // The path equals the default name offered in the cancelled dialog, so this shows that a
  // suggestion alone opens nothing. Empty data is valid base64, which leaves the path as the
  // reason for the refusal.
  EXPECT_EQ(call("fs.writeFile", "{\"path\":" + arg(dir.path() / "a.csv") + ",\"data\":\"\"}").rfind("err forbidden", 0),
            0u);
  EXPECT_FALSE(fs::exists(dir.path() / "a.csv"));
}

TEST_F(PageServicesTest, RefusedCallsHaveNoEffect) {
  // A pick is ready, so a dialog that opened despite the refusal would answer a path and leave an
  // entry in `calls`.
  ui.picks = {{(dir.path() / "a.csv").string()}};
  EXPECT_EQ(call("dialog.open", "{}", "splash"), "err plugin:dialog|open not allowed on window `splash`");
  // The window holds the grant here; only the page's address differs from the configured
  // pageOrigin.
  EXPECT_EQ(call("dialog.open", "{}", "main", "https://example.org/"),
            "err plugin:dialog|open not allowed for this page's origin");
  EXPECT_EQ(call("window.toggleMaximize", "{}"), "err plugin:window|toggle_maximize not allowed: no grant names this operation");
  // A name the services don't know gets an error of its own, distinct from a known operation
  // without a grant.
  EXPECT_EQ(call("shell.execute", "{}"), "err unknown page service shell.execute");
  EXPECT_TRUE(ui.calls.empty());

  EXPECT_EQ(call("opener.open", R"({"url":"file:///etc/passwd"})"), "err not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("opener.open", R"({"url":"https://example.org/help"})"), "ok null");
  // The whole list is compared, so it also proves that the refused file URL never reached the
  // platform.
  EXPECT_EQ(platform.notes(), std::vector<std::string>{"open https://example.org/help"});
}

TEST_F(PageServicesTest, WindowMessagePathAndArgumentErrors) {
  EXPECT_EQ(call("window.minimize", "{}"), "ok null");
  EXPECT_EQ(call("window.startDragging", "{}"), "ok null");
  EXPECT_EQ(call("dialog.message", R"({"text":"3 accounts imported","title":"Import","kind":"info"})"), "ok null");
  // Comparing the complete list checks the order and that each request reached the dialogs exactly
  // once.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"minimize main", "start_dragging main",
                                                "message main info Import: 3 accounts imported"}));
  EXPECT_EQ(call("path.join", R"({"parts":["/home/u/Desktop","exports","a.pst"]})"), "ok \"/home/u/Desktop/exports/a.pst\"");
  platform.set_dir(DirKind::Desktop, "/home/u/Desktop");
  EXPECT_EQ(call("path.desktopDir", "{}"), "ok \"/home/u/Desktop\"");
  EXPECT_EQ(call("fs.readFile", "{}"), "err invalid args `path` for command `fs.readFile`: command fs.readFile missing required key path");
  // The error names the argument, the value found and the type expected. A missing key, as in the
  // check above, is worded differently.
  EXPECT_EQ(call("dialog.open", R"({"directory":"yes"})"),
            "err invalid args `directory` for command `dialog.open`: invalid type: string \"yes\", expected a boolean");
  // Only the prefix is fixed here; what follows is the JSON parser's own description.
  EXPECT_EQ(call("log", "not json").rfind("err invalid args for `log`: ", 0), 0u);
}

TEST_F(PageServicesTest, LogLevels) {
  EXPECT_EQ(call("log", R"({"level":3,"message":"Export started","location":"run.tsx:4:2"})"), "ok null");
  // The log grant covers both windows, and another page of the same origin is accepted too.
  EXPECT_EQ(call("log", R"({"level":5,"message":"failed"})", "splash", "vantorel-app://localhost/splash.html"),
            "ok null");
  // 0 and 6 are the nearest values outside the accepted range, so they pin both of its ends.
  EXPECT_EQ(call("log", R"({"level":0,"message":"x"})"), "err invalid log level 0, expected 1 to 5");
  EXPECT_EQ(call("log", R"({"level":6,"message":"x"})"), "err invalid log level 6, expected 1 to 5");
}

}  // namespace
}  // namespace vo
