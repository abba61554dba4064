/*
 * Drives the latency bench against a scripted panel: the fixture holds the far ends of both
 * channels, reads the commands the bench sends, feeds it frame samples, and records its report and
 * exit status. The tests move the test clock in steps, pinning the bench's timing: first show at
 * 500 ms, hide 100 ms after a sample, next show 200 ms later.
 */
#include "app/shell/bench.h"

#include <gtest/gtest.h>

#include "ui/testing/test_platform.h"

namespace tavlin {
namespace {

using std::chrono::milliseconds;

// The bench against a scripted panel: the test plays the workbench's part.
struct BenchFixture {
  ui::testing::TestApp t;
  std::optional<ui::Receiver<PanelCommand>> commands;
  std::optional<ui::Sender<latency::OpenSample>> samples;
  std::vector<std::string> printed;
  std::optional<int> exit_status;
  ui::Task<void> bench;

  // Runs until parked so the bench reaches its first wait before any test moves the clock.
  explicit BenchFixture(size_t runs) {
    auto [ctx, crx] = ui::channel<PanelCommand>();
    auto [stx, srx] = ui::channel<latency::OpenSample>();
    commands.emplace(std::move(crx));
    samples.emplace(std::move(stx));
    BenchOutput output{[this](const std::string& line) { printed.push_back(line); },
                       [this](int status) { exit_status = status; }};
    bench = t.app().spawn(latency_bench(t.app(), ctx, std::move(srx), runs, output));
    t.run_until_parked();
  }
  // Drains without blocking and keeps only each command's kind, so a test sees exactly what was
  // sent since its last call.
  std::vector<PanelCommand::Kind> take_commands() {
    std::vector<PanelCommand::Kind> out;
    while (auto c = commands->try_recv()) out.push_back(c->kind);
    return out;
  }
  // Parking after the send lets the bench take the sample before the clock moves again.
  void sample(ui::Duration d) {
    samples->send({d});
    t.run_until_parked();
  }
};

using Kind = PanelCommand::Kind;

TEST(LatencyBench, ShowsHidesAndReportsEveryRun) {
  BenchFixture f(3);
  EXPECT_TRUE(f.take_commands().empty());
  f.t.advance_clock(milliseconds(500));
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(f.take_commands(), std::vector<Kind>{Kind::Show}) << run;
    // Samples of 10, 11 and 12 ms give the reported p50 of 11.0 and a p95 and max of 12.0.
    f.sample(milliseconds(10 + run));
    f.t.advance_clock(milliseconds(99));
    EXPECT_TRUE(f.take_commands().empty());
    f.t.advance_clock(milliseconds(1));
    EXPECT_EQ(f.take_commands(), std::vector<Kind>{Kind::Hide});
    f.t.advance_clock(milliseconds(200));
  }
  EXPECT_EQ(f.printed, std::vector<std::string>{
                           "hotkey to first frame, 3 runs: p50 11.0 ms \u00b7 p95 12.0 ms \u00b7 "
                           "max 12.0 ms \u00b7 3 of 3 under 50 ms"});
  EXPECT_EQ(f.exit_status, 0);
}

// With no runs the bench still waits the first 500 ms, then exits 1 without a show or a report.
TEST(LatencyBench, ZeroRunsExitsOneAndPrintsNothing) {
  BenchFixture f(0);
  f.t.advance_clock(milliseconds(499));
  EXPECT_FALSE(f.exit_status);
  f.t.advance_clock(milliseconds(1));
  EXPECT_TRUE(f.take_commands().empty());
  EXPECT_TRUE(f.printed.empty());
  EXPECT_EQ(f.exit_status, 1);
}

TEST(LatencyBench, ClosedSampleChannelEndsWithoutAReport) {
  BenchFixture f(5);
  // Dropping the only sender closes the channel the bench reads samples from.
  f.samples.reset();
  f.t.advance_clock(milliseconds(500));
  EXPECT_TRUE(f.printed.empty());
  EXPECT_EQ(f.exit_status, 1);
}

// A run with no sample is recorded as 2000 ms, so the two runs {2000, 5} report p50 5.0 and p95
// and max 2000.0.
TEST(LatencyBench, ARunWithoutAFrameCountsAsSlowAfterTwoSeconds) {
  BenchFixture f(2);
  f.t.advance_clock(milliseconds(500));
  f.take_commands();
  f.t.advance_clock(milliseconds(1999));
  EXPECT_TRUE(f.take_commands().empty());  // still waiting
  f.t.advance_clock(milliseconds(1));
  f.t.advance_clock(milliseconds(100));
  EXPECT_EQ(f.take_commands(), std::vector<Kind>{Kind::Hide});
  // The late frame of that run arrives: it must not count for the next one.
  f.sample(milliseconds(2050));
  f.t.advance_clock(milliseconds(200));
  EXPECT_EQ(f.take_commands(), std::vector<Kind>{Kind::Show});
  f.sample(milliseconds(5));
  f.t.advance_clock(milliseconds(300));
  EXPECT_EQ(f.printed, std::vector<std::string>{
                           "hotkey to first frame, 2 runs: p50 5.0 ms \u00b7 p95 2000.0 ms \u00b7 "
                           "max 2000.0 ms \u00b7 1 of 2 under 50 ms"});
  EXPECT_EQ(f.exit_status, 1);
}

// The limit is strict: 50 ms counts as over, and one run over makes the exit status 1.
TEST(LatencyBench, AnExactlyFiftyMillisecondRunFails) {
  BenchFixture f(1);
  f.t.advance_clock(milliseconds(500));
  f.sample(milliseconds(50));
  f.t.advance_clock(milliseconds(300));
  ASSERT_EQ(f.printed.size(), 1u);
  EXPECT_NE(f.printed[0].find("0 of 1 under 50 ms"), std::string::npos);
  EXPECT_EQ(f.exit_status, 1);
}

}  // namespace
}  // namespace tavlin
