// One keystroke in a 1 MiB note of 20,000 lines: the edit or motion, then the frame
// (prepaint and paint) that shows it.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <string>

#include "app/actions/key_bindings.h"
#include "app/editor/editor.h"
#include "app/editor/markdown.h"
#include "bench/bench_app.h"
#include "ui/qt/qt_platform.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace {

using tavlin::editor::Editor;

// Builds the note line by line and returns it whole; each line is "- item N " followed by the
// repeating word string, cut to 51 bytes, plus a newline.
std::string big_note() {
  std::string note;
  // 1 << 20 is 1,048,576 bytes, more than the 1,040,000 the note reaches, so appending never
  // reallocates.
  note.reserve(1 << 20);
  const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running ";
  for (int i = 0; i < 20'000; ++i) {
    // One append always fills the line, because the word string is 65 bytes: "- item 0 " is 9
    // bytes and takes the first 42, while "- item 19999 " is 13 bytes and takes 38.
    std::string line = "- item " + std::to_string(i) + " ";
    while (line.size() < 51) line += words.substr(0, 51 - line.size());
    note += line;
    note += '\n';
  }
  return note;  // 20,000 lines of 52 bytes: 1,040,000 bytes
}

// An editor with the note, drawn once, the cursor in the middle.
struct Scene : tavlin_bench::BenchApp {
  ui::Entity<Editor> editor;

  Scene(bool use_qt, bool markdown) : BenchApp(use_qt) {
    tavlin::install_key_bindings(*app);
    Editor e = Editor::multi_line(14);
    // Only with `markdown` set does the editor get a highlighter, so plain scenes measure editing
    // and drawing without the Markdown scan.
    if (markdown) e.highlighter = tavlin::markdown::markdown_highlight;
    editor = app->new_entity(std::move(e));
    window = &app->open_window({.bounds = ui::Bounds{{0, 0}, {600, 400}}},
                               [&](ui::Window& w, ui::App&) { w.set_root(editor); });
    editor.read(*app).focus_handle.focus(*window);
    editor.update(*app, [](Editor& ed, Editor::Cx& cx) {
      ed.set_text(big_note(), cx);
      ed.set_selection({ed.text().size() / 2, ed.text().size() / 2, false}, cx);
    });
    // Two frames are drawn before any timing, so the measured loops begin from a window already
    // drawn.
    frame();
    frame();
  }
  void key(const char* keystroke) {
    // The key goes through app->update and a frame follows, so each call costs one key event and
    // one frame.
    app->update([&](ui::App&) {
      ui::detail::WindowBackend::events(*window).on_key_down(
          {ui::Keystroke::parse(keystroke).value(), false});
    });
    frame();
  }
};

// range(0) picks the Qt or the test backend, and range(1) picks Markdown or plain. Each iteration
// inserts one "x" through the window's text input with no range given, so the note grows by a byte
// per round.
void BM_TypeCharacter(benchmark::State& state) {
  Scene scene(state.range(0) != 0, state.range(1) != 0);
  for (auto _ : state) {
    ui::detail::WindowBackend::events(*scene.window)
        .input_handler()
        ->replace_text(std::nullopt, "x");
    scene.frame();
  }
  state.SetLabel(std::string(state.range(0) ? "qt" : "test") +
                 (state.range(1) ? ", markdown" : ", plain"));
}
// The three cases are test plain, Qt plain and Qt Markdown.
BENCHMARK(BM_TypeCharacter)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_DownKeystroke(benchmark::State& state) {
  Scene scene(state.range(0) != 0, false);
  size_t moves = 0;
  for (auto _ : state) {
    if (++moves == 9'000) {
      state.PauseTiming();
      scene.key("cmd-up");
      moves = 0;
      state.ResumeTiming();
    }
    scene.key("down");
  }
  state.SetLabel(state.range(0) ? "qt" : "test");
}
BENCHMARK(BM_DownKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// A frame with nothing changed: what the backend's painting alone costs.
void BM_RedrawUnchanged(benchmark::State& state) {
  Scene scene(state.range(0) != 0, false);
  for (auto _ : state) {
    // Refresh asks for a redraw with no edit, so the frame costs painting alone.
    scene.window->refresh();
    scene.frame();
  }
  state.SetLabel(state.range(0) ? "qt" : "test");
}
BENCHMARK(BM_RedrawUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
// One line of 1 MiB, no newline: what a long pasted line or setting costs.
std::string long_line() {
  std::string line;
  const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running ";
  while (line.size() < (1u << 20)) line += words;
  // The resize trims the last repeat so the line is exactly 1,048,576 bytes.
  line.resize(1u << 20);
  return line;
}

// One line of 1 MiB of words in no repeating order: what pasted prose or data looks like.
std::string long_prose() {
  static const char* const words[] = {"the",   "quick", "brown",   "fox",   "jumps", "over",
                                      "lazy",  "dog",   "and",     "keeps", "on",    "running",
                                      "while", "a",     "notable", "river", "of",    "words"};
  std::string line;
  uint32_t seed = 12345;
  while (line.size() < (1u << 20)) {
    seed = seed * 1664525u + 1013904223u;
    // The upper bits of the seed choose among the 18 words.
    line += words[(seed >> 16) % (sizeof words / sizeof *words)];
    line += ' ';
  }
  line.resize(1u << 20);
  return line;
}

void BM_ShapeLongLine(benchmark::State& state) {
  // Qt's offscreen platform lets the Qt backend run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::App app(ui::qt::make_qt_platform());
  const std::string text = long_line();
  ui::TextRun run;
  run.len = text.size();
  float width = 0;
  for (auto _ : state) {
    auto lines = app.text_system().shape_text(text, 14, {run}, 580.f, 20);
    width = lines.front().width();
    app.text_system().end_frame();
    app.text_system().end_frame();  // nothing cached between rounds
  }
  benchmark::DoNotOptimize(width);
  state.SetLabel("qt, shaped and wrapped");
}
BENCHMARK(BM_ShapeLongLine)->Unit(benchmark::kMillisecond);

void BM_TypeInLongLine(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::App app(ui::qt::make_qt_platform());
  tavlin::install_key_bindings(app);
  auto editor = app.new_entity(Editor::multi_line(14));
  ui::Window& window = app.open_window({.bounds = ui::Bounds{{0, 0}, {600, 400}}},
                                       [&](ui::Window& w, ui::App&) { w.set_root(editor); });
  editor.read(app).focus_handle.focus(window);
  editor.update(app, [&](Editor& ed, Editor::Cx& cx) {
    // range(0) chooses varied prose over one sentence repeated.
    ed.set_text(state.range(0) ? long_prose() : long_line(), cx);
    ed.set_selection({ed.text().size() / 2, ed.text().size() / 2, false}, cx);
  });
  // There is no BenchApp here, so the window is drawn directly, twice before timing.
  ui::detail::WindowBackend::draw(window);
  ui::detail::WindowBackend::draw(window);
  for (auto _ : state) {
    ui::detail::WindowBackend::events(window).input_handler()->replace_text(std::nullopt, "x");
    ui::detail::WindowBackend::draw(window);
  }
  state.SetLabel(state.range(0) ? "qt, 1 MiB single line of prose"
                                : "qt, 1 MiB single line of one sentence repeated");
}
BENCHMARK(BM_TypeInLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
