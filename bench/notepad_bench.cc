// One typed character in the Notepad, with everything it sets off before the next key:
// the editor's edit, the whole note written atomically, and its index row replaced. A
// 1 MiB note open, 10,000 notes of about 5 KB in the folder and in the index, and the
// database a file as in the program.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/accessories/notepad/notepad.h"
#include "bench/scratch.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "ui/testing/test_platform.h"

namespace {

namespace fs = std::filesystem;
using tavlin::accessories::notepad::Field;
using tavlin::accessories::notepad::Notepad;
using tavlin_bench::Scratch;

// Prose-like text of `bytes` bytes in lines of about 50 characters.
std::string prose(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> letter('a', 'z'), length(2, 9);
  std::string text;
  text.reserve(bytes + 16);
  while (text.size() < bytes) {
    for (int n = length(random); n > 0; --n) text.push_back(static_cast<char>(letter(random)));
    text.push_back(text.size() % 53 < 9 ? '\n' : ' ');
  }
  return text;
}

// The folder, the database and the notepad, made once for both benchmarks.
struct Setup {
  Scratch scratch;
  fs::path folder = scratch.path() / "Notes";
  ui::testing::TestApp t;
  ui::Entity<Notepad> pad;

  Setup() {
    fs::create_directories(folder);
    for (int i = 0; i < 10000; ++i) {
      std::ofstream(folder / ("Note " + std::to_string(i) + ".md"), std::ios::binary)
          << "# Note " << i << "\n"
          << prose(5000, i);
    }
    std::ofstream(folder / "Big.md", std::ios::binary) << "# Big\n" << prose(1 << 20, 1);
    ui::App& app = t.app();
    tavlin_core::settings::Database db{tavlin_store::open(scratch.path())};
    app.set_global(tavlin_core::settings::load_settings(db));
    app.set_global(std::move(db));
    app.set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                   tavlin_core::theme::Appearance::Light));
    pad = Notepad::make(app, folder);
    t.advance_clock(std::chrono::milliseconds(300));  // the first index sync: all 10,001 notes
    pad.update(app, [&](Notepad& n, Notepad::Cx& cx) { n.open_note(folder / "Big.md", cx); });
  }

  void type() {
    pad.read(t.app()).note_editor.update(t.app(), [](Field& f, Field::Cx& cx) {
      const size_t end = f.text().size();
      f.replace_range(end, end, "x", true, cx);
    });
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// A keystroke while typing: the edit and the atomic save of the whole 1 MiB note.
void BM_TypedCharacterInALargeNote(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) s.type();
  if (s.pad.read(s.t.app()).status) state.SkipWithError(s.pad.read(s.t.app()).status->c_str());
}
BENCHMARK(BM_TypedCharacterInALargeNote)->Unit(benchmark::kMillisecond)->Iterations(200);

// A keystroke followed by the pause that lets the note's index row be replaced, and the
// rescan the folder watcher starts after the save. The CPU time is the main thread's (the
// panel is held that long); the wall time also waits for the worker that writes the rows.
void BM_TypedCharacterThenIndexUpdate(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    s.type();
    s.t.advance_clock(std::chrono::milliseconds(500));
  }
}
BENCHMARK(BM_TypedCharacterThenIndexUpdate)->Unit(benchmark::kMillisecond)->Iterations(10);

// Giving a note the name of its new title when it is left: the file renamed, its index
// rows moved to the new name and the folder listed again.
void BM_RenameNote(benchmark::State& state) {
  Setup& s = setup();
  ui::App& app = s.t.app();
  static fs::path note = s.folder / "Note 5.md";
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string title = "Renamed " + std::to_string(round++);
    s.pad.update(app, [&](Notepad& n, Notepad::Cx& cx) {
      n.open_note(note, cx);
      n.note_editor.update(app, [&](Field& f, Field::Cx& fcx) {
        f.replace_range(0, f.text().find('\n'), "# " + title, true, fcx);
      });
    });
    s.t.advance_clock(std::chrono::milliseconds(500));
    state.ResumeTiming();
    s.pad.update(app, [](Notepad& n, Notepad::Cx& cx) { n.rename_after_title(cx); });
    state.PauseTiming();
    note = s.pad.read(app).open_path;
    if (note.filename() != title + ".md") state.SkipWithError("no rename");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RenameNote)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
