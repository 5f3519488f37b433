/*
 * Exercises two shared job records: a control value that moves between running, paused and
 * stopped, and a progress record that several threads may replace at once. Each control case
 * starts from a fresh manager and drives it to its starting state through the public calls. The
 * progress cases compare snapshots with the JSON text handed to a recording sink.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/job_state.h"

namespace vo {
namespace {

struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void emit(const std::string& e, const ojson& p) override { events.emplace_back(e, json_text(p)); }
};

TEST(MigrationControl, TransitionTable) {
  using C = MigrationControl;
  enum class Op { Pause, Resume, Stop, Start };
  struct Case {
    C from;
    Op op;
    C to;
  };
  // Stopped is sticky: Pause and Resume leave it as it is, and among these rows only Start leads
  // out of it.
  const Case cases[] = {
      {C::Running, Op::Pause, C::Paused},   {C::Paused, Op::Pause, C::Paused},    {C::Stopped, Op::Pause, C::Stopped},
      {C::Paused, Op::Resume, C::Running},  {C::Running, Op::Resume, C::Running}, {C::Stopped, Op::Resume, C::Stopped},
      {C::Running, Op::Stop, C::Stopped},   {C::Paused, Op::Stop, C::Stopped},    {C::Stopped, Op::Stop, C::Stopped},
      {C::Stopped, Op::Start, C::Running},  {C::Paused, Op::Start, C::Running},
  };
  for (const auto& c : cases) {
    MigrationManager m;
    if (c.from == C::Paused) m.pause();
    if (c.from == C::Stopped) m.stop();
    // No call is made for a Running start, so this also proves that a fresh manager begins there.
    ASSERT_EQ(m.get(), c.from);
    switch (c.op) {
      case Op::Pause: m.pause(); break;
      case Op::Resume: m.resume(); break;
      case Op::Stop: m.stop(); break;
      case Op::Start: m.start_job(); break;
    }
    EXPECT_EQ(m.get(), c.to) << static_cast<int>(c.from) << " op " << static_cast<int>(c.op);
  }
}

TEST(ProgressState, ReportReplacesRecordAndEmitsIt) {
  ProgressManager p;
  EXPECT_EQ(json_text(to_json(p.snapshot())), R"({"current":0,"total":0,"folder":"","is_running":false})");
  RecordingSink sink;
  p.report(3, 10, "INBOX", &sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, "migration-progress");
  EXPECT_EQ(sink.events[0].second, R"({"current":3,"total":10,"folder":"INBOX","is_running":true})");
  // Ending a job changes only the flag.
  p.set_running(false);
  EXPECT_EQ((p.snapshot()), (ProgressState{3, 10, "INBOX", false}));
}

TEST(ProgressState, ConcurrentReportsLeaveOneWholeRecord) {
  ProgressManager p;
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 8; ++t)
    threads.emplace_back([&p, t] {
      // Each thread writes its own number into all three fields, so a snapshot mixed from two
      // reports, such as current 3 with folder "f5", would break the equalities below.
      for (std::uint32_t i = 0; i < 1000; ++i) p.report(t, t, "f" + std::to_string(t), nullptr);
    });
  for (auto& t : threads) t.join();
  auto s = p.snapshot();
  EXPECT_EQ(s.current, s.total);
  EXPECT_EQ(s.folder, "f" + std::to_string(s.current));
}

}  // namespace
}  // namespace vo
