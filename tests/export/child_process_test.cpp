// The child-process layer against real child processes (small shell
// scripts written into a temporary directory).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "transfer/child_process.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir.path() / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// Reads the whole stream; the hang guard fails the test instead of hanging.
std::vector<ChildEvent> drain(ChildEvents& events) {
  std::vector<ChildEvent> out;
  while (auto e = events.next(30s)) out.push_back(std::move(*e));
  EXPECT_TRUE(events.ended()) << "the stream did not end";
  return out;
}

std::vector<std::string> lines_of(const std::vector<ChildEvent>& events, ChildEvent::Kind kind) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

TEST(ChildProcess, DeliversBothOutputsInOrderThenTheTermination) {
  TempDir dir;
  // 300 kB on stderr first: a reader that waited on stdout alone would
  // leave the child blocked on a full pipe.
  auto child = start_child(script(dir, "talk",
                                  "head -c 300000 /dev/zero | tr '\\0' x >&2; echo >&2\n"
                                  "echo one; echo 'two\\r'; echo warn >&2; printf 'three'; exit 3"));
  ASSERT_TRUE(child.ok()) << child.error_text();
  auto events = drain(*child->events);
  EXPECT_EQ(lines_of(events, ChildEvent::Kind::Output), (std::vector<std::string>{"one", "two", "three"}));
  auto err = lines_of(events, ChildEvent::Kind::ErrorOutput);
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0].size(), 300000u);
  EXPECT_EQ(err[1], "warn");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ChildEvent::Kind::Terminated);
  EXPECT_EQ(events.back().termination, (ChildTermination{3, std::nullopt}));
}

TEST(ChildProcess, ReportsASignalAsTheEnd) {
  TempDir dir;
  auto child = start_child(script(dir, "die", "kill -9 $$"));
  ASSERT_TRUE(child.ok());
  auto events = drain(*child->events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].termination, (ChildTermination{std::nullopt, SIGKILL}));
  EXPECT_EQ(show_termination(events[0].termination), "{ code: None, signal: Some(9) }");
}

TEST(ChildProcess, StartFailuresCarryTheSystemText) {
  TempDir dir;
  EXPECT_EQ(start_child((dir.path() / "missing").string()).error_text(), "No such file or directory");
  auto plain = dir.path() / "plain";
  std::ofstream(plain) << "not a program";
  EXPECT_EQ(start_child(plain.string()).error_text(), "Permission denied");
}

TEST(ChildProcess, InputReachesTheChildAndItsEndIsSeen) {
  TempDir dir;
  auto child = start_child(script(dir, "echo", "exec cat"));
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child->input->write_all("a\nb\n").ok());
  child->input->close();
  auto events = drain(*child->events);
  EXPECT_EQ(lines_of(events, ChildEvent::Kind::Output), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(events.back().termination.code, 0);
}

TEST(ChildProcess, ConcurrentChildrenDoNotHoldEachOthersInput) {
  TempDir dir;
  auto cat = script(dir, "cat", "exec cat");
  auto first = start_child(cat);
  auto second = start_child(cat);
  ASSERT_TRUE(first.ok() && second.ok());
  // Were the first child's input inherited by the second, the first would
  // never see the end of its input while the second runs.
  first->input->close();
  auto events = drain(*first->events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().termination.code, 0);
  second->input->close();
  drain(*second->events);
}

TEST(ChildProcess, WriteToAChildThatStoppedReading) {
  TempDir dir;
  // Ended child: EPIPE comes back as an error, the test process survives.
  auto gone = start_child(script(dir, "gone", "exit 0"));
  ASSERT_TRUE(gone.ok());
  drain(*gone->events);
  EXPECT_EQ(gone->input->write_all("late\n").error_text(), "Broken pipe");

  // Live child that never reads: the write (more than the pipe holds)
  // gives up when asked to.
  auto stuck = start_child(script(dir, "stuck", "exec sleep 60"));
  ASSERT_TRUE(stuck.ok());
  int asked = 0;
  std::chrono::milliseconds last{0};
  auto r = stuck->input->write_all(std::string(4 << 20, 'x'), [&](std::chrono::milliseconds stalled) {
    last = stalled;
    return ++asked >= 2;
  });
  EXPECT_EQ(r.error_text(), "the converter stopped reading its input");
  EXPECT_EQ(asked, 2);
  EXPECT_GE(last, 900ms) << "told how long nothing was taken";
  ::kill(stuck->pid, SIGKILL);
  auto events = drain(*stuck->events);
  EXPECT_EQ(events.back().termination.signal, SIGKILL);
}

}  // namespace
}  // namespace vo::test
