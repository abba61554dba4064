#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "app/accessories/accessories.h"
#include "app/latency/latency.h"
#include "app/shell/launch.h"
#include "ui/testing/test_platform.h"

namespace {

// The program's launch on the test backend, with the real accessories.
struct Shell {
  ui::testing::TestApp t;
  tavlin::LaunchedApp launched;
  Shell() {
    tavlin::LaunchServices services;
    services.build_accessories = tavlin::build_accessories;
    services.make_status_item = [](ui::App&, ui::Sender<tavlin::PanelCommand>) { return true; };
    services.register_hotkey = [](ui::App&, ui::Sender<tavlin::PanelCommand>, const std::string&) {
      return tavlin_base::Status<std::string>();
    };
    // Keeps the ready line out of the report.
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    launched = tavlin::launch_app({}, t.app(), std::move(services));
    dup2(saved, 2);
    close(null);
    close(saved);
    t.run_until_parked();
  }
};

// Building, laying out and painting the whole panel once.
void BM_WorkbenchFrame(benchmark::State& state) {
  Shell shell;
  ui::Window& w = *shell.launched.panel;
  for (auto _ : state) {
    w.refresh();
    ui::detail::WindowBackend::draw(w);
    benchmark::DoNotOptimize(w.display_list().items.size());
  }
}
BENCHMARK(BM_WorkbenchFrame);

// Toggle to show and Toggle to hide through the command task: enter, focus, first frame,
// the latency record, leave.
void BM_ShowHide(benchmark::State& state) {
  Shell shell;
  auto& commands = shell.t.app().global<tavlin::PanelCommands>().sender;
  for (auto _ : state) {
    commands.send(tavlin::PanelCommand::toggle(shell.t.now()));
    shell.t.run_until_parked();
    commands.send(tavlin::PanelCommand::toggle(shell.t.now()));
    shell.t.run_until_parked();
  }
}
BENCHMARK(BM_ShowHide);

// Every show sorts a copy of all samples since launch.
void BM_LatencyStats(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<ui::Duration> samples;
  for (int64_t i = 0; i < state.range(0); ++i)
    samples.push_back(std::chrono::microseconds(2000 + rng() % 30000));
  for (auto _ : state) benchmark::DoNotOptimize(tavlin::latency::latency_stats(samples));
}
BENCHMARK(BM_LatencyStats)->Arg(100)->Arg(10000);

}  // namespace
