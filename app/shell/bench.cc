/*
 * Measures how long the panel takes from a show command to its first frame, over `runs` show/hide
 * cycles. forward_samples and no_frame_after feed one BenchEvent channel, so latency_bench waits
 * on a single receiver for either a sample or its run's timeout. A run that times out is recorded
 * as kNoFrameTimeout. The report is printed, and the exit code is 1 when latency_stats yields
 * nothing or any sample counts as slow.
 */
#include "app/shell/bench.h"

#include <vector>

namespace tavlin {
namespace {

using std::chrono::milliseconds;

// What the bench waits for: a sample, a run's timeout, or the end of the samples.
struct BenchEvent {
  enum class Kind { Sample, NoFrame, Closed } kind;
  ui::Duration latency{};
  size_t run = 0;
};

ui::Task<void> forward_samples(ui::Receiver<latency::OpenSample> samples,
                               ui::Sender<BenchEvent> events) {
  // Samples carry run 0, so whichever run is waiting accepts the next sample. Closed marks the end
  // of the sample stream.
  while (auto sample = co_await samples.recv())
    events.send({BenchEvent::Kind::Sample, sample->latency, 0});
  events.send({BenchEvent::Kind::Closed});
}

ui::Task<void> no_frame_after(ui::App& app, size_t run, ui::Sender<BenchEvent> events) {
  co_await app.timer(kNoFrameTimeout);
  events.send({BenchEvent::Kind::NoFrame, kNoFrameTimeout, run});
}

}  // namespace

std::string bench_report(size_t runs, const latency::LatencyStats& stats) {
  return "hotkey to first frame, " + std::to_string(runs) +
         " runs: " + latency::latency_summary(stats);
}

ui::Task<void> latency_bench(ui::App& app, ui::Sender<PanelCommand> commands,
                             ui::Receiver<latency::OpenSample> samples, size_t runs,
                             BenchOutput output) {
  co_await app.timer(milliseconds(500));
  auto [events_tx, events] = ui::channel<BenchEvent>();
  ui::Task<void> forwarder = app.spawn(forward_samples(std::move(samples), events_tx));

  std::vector<ui::Duration> measured;
  bool closed = false;
  bool timed_out = false;
  for (size_t run = 1; run <= runs && !closed; ++run) {
    // A sample that arrives after its run gave up belongs to no run.
    if (timed_out) {
      while (auto stale = events.try_recv())
        if (stale->kind == BenchEvent::Kind::Closed) closed = true;
      timed_out = false;
      if (closed) break;
    }
    commands.send(PanelCommand::show(app.now()));
    ui::Task<void> watchdog = app.spawn(no_frame_after(app, run, events_tx));
    for (;;) {
      auto event = co_await events.recv();
      if (!event || event->kind == BenchEvent::Kind::Closed) {
        closed = true;
        break;
      }
      if (event->kind == BenchEvent::Kind::NoFrame) {
        // A timeout left over from an earlier run carries that run's number, so it is skipped
        // here.
        if (event->run != run) continue;
        timed_out = true;
      }
      measured.push_back(event->latency);
      break;
    }
    watchdog.reset();
    if (closed) break;
    co_await app.timer(milliseconds(100));
    commands.send(PanelCommand::hide());
    co_await app.timer(milliseconds(200));
  }

  auto stats = latency::latency_stats(measured);
  // When latency_stats returns nothing, the bench exits with 1 without printing a report.
  if (!stats) {
    output.exit(1);
    co_return;
  }
  output.print(bench_report(runs, *stats));
  output.exit(stats->slow > 0 ? 1 : 0);
}

}  // namespace tavlin
