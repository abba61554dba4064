// One keystroke in the code tools' JSON field holding 100 KiB of JSON: the edit, the
// recompute of the rows and the frame that shows them; and its parts on their own.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <memory>
#include <string>

#include "app/accessories/code_tools/code_tools.h"
#include "app/actions/key_bindings.h"
#include "bench/bench_app.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "tools/tools.h"
#include "ui/qt/qt_platform.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace {

using tavlin::accessories::code_tools::CodeTool;
using tavlin::accessories::code_tools::CodeTools;

// An array of small records, pretty-printed as people paste it: about `bytes` long.
std::string big_json(size_t bytes) {
  std::string json = "[\n";
  for (int i = 0; json.size() < bytes; ++i) {
    if (i > 0) json += ",\n";
    json += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
            "\", \"tags\": [\"alpha\", \"beta\"], \"price\": 12.5, \"active\": true}";
  }
  json += "\n]\n";
  return json;
}

struct Scene : tavlin_bench::BenchApp {
  ui::Entity<CodeTools> tools;

  Scene(bool use_qt, const std::string& text) : BenchApp(use_qt) {
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    app->set_global(tavlin_core::settings::load_settings(db));
    app->set_global(std::move(db));
    app->set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                    tavlin_core::theme::Appearance::Dark));
    tavlin::install_key_bindings(*app);
    tools = CodeTools::create(*app);
    window = &app->open_window({.bounds = ui::Bounds{{0, 0}, {580, 480}}},
                               [&](ui::Window& w, ui::App&) { w.set_root(tools); });
    auto input = tools.update(
        *app, [](CodeTools& c, CodeTools::Cx& cx) { return c.input_editor(CodeTool::Json, cx); });
    input.read(*app).focus_handle.focus(*window);
    input.update(*app, [&](tavlin::editor::Editor& e, tavlin::editor::Editor::Cx& cx) {
      e.replace_range(0, 0, text, false, cx);
      e.set_selection({e.text().size() / 2, e.text().size() / 2, false}, cx);
    });
    frame();
    frame();
  }
};

// Typing a space in the middle: the JSON stays valid, so both long rows are made again.
void BM_KeystrokeInJson(benchmark::State& state) {
  Scene scene(state.range(1) != 0, big_json(static_cast<size_t>(state.range(0))));
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      ui::detail::WindowBackend::events(*scene.window)
          .input_handler()
          ->replace_text(std::nullopt, " ");
    } else {
      scene.app->update([&](ui::App&) {
        ui::detail::WindowBackend::events(*scene.window)
            .on_key_down({ui::Keystroke::parse("backspace").value(), false});
      });
    }
    insert = !insert;
    scene.frame();
  }
  state.SetLabel(state.range(1) ? "qt" : "test");
}
BENCHMARK(BM_KeystrokeInJson)
    ->Args({100 << 10, 0})
    ->Args({100 << 10, 1})
    ->Args({4 << 20, 1})
    ->Unit(benchmark::kMillisecond);

// The parts: the JSON tool's rows, the error-line highlighter, and a frame with nothing new.
void BM_JsonRows(benchmark::State& state) {
  std::string json = big_json(static_cast<size_t>(state.range(0)));
  tavlin_tools::ToolContext context;
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin_tools::run_tool(tavlin_tools::CodeTool::Json, json, context));
}
BENCHMARK(BM_JsonRows)->Arg(100 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_JsonErrorLine(benchmark::State& state) {
  std::string json = big_json(static_cast<size_t>(state.range(0)));
  json.insert(json.size() / 2, "x");
  tavlin::editor::Theme theme;
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin::accessories::code_tools::json_error_line(json, theme));
}
BENCHMARK(BM_JsonErrorLine)->Arg(100 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_FrameUnchanged(benchmark::State& state) {
  Scene scene(true, big_json(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    scene.window->refresh();
    scene.frame();
  }
  state.SetLabel("qt");
}
BENCHMARK(BM_FrameUnchanged)->Arg(100 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
