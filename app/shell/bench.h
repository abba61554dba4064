// The open-latency bench (--bench N): shows and hides the panel N times through the panel
// commands, prints one report line and ends the process with its verdict.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/latency/latency.h"
#include "app/panel_command/panel_command.h"
#include "ui/app.h"
#include "ui/task.h"

namespace tavlin {

// A run whose panel draws no frame within this time counts as slow, and the bench moves on.
inline constexpr ui::Duration kNoFrameTimeout = std::chrono::seconds(2);

struct BenchOutput {
  std::function<void(const std::string&)> print;  // one line, without its line end
  std::function<void(int)> exit;
};

// "hotkey to first frame, {runs} runs: {summary}".
std::string bench_report(size_t runs, const latency::LatencyStats& stats);

// Exit status 0 when every measured show took under 50 ms; 1 when one did not, or when
// nothing was measured (then nothing is printed).
ui::Task<void> latency_bench(ui::App& app, ui::Sender<PanelCommand> commands,
                             ui::Receiver<latency::OpenSample> samples, size_t runs,
                             BenchOutput output);

}  // namespace tavlin
