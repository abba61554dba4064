// The notepad's tests' fixture: a notepad on a notes folder of its own, in a window on the
// test backend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/desktop_access.h"
#include "app/accessories/notepad/notepad.h"
#include "app/actions/key_bindings.h"
#include "app/ai/ai.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;
using tavlin_testing::read_file;
using tavlin_testing::write_file;

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A notepad on its folder "Notes" in a temporary folder, shown in a window, with the
// note editor focused, the model present and links caught.
struct Pad {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  fs::path folder = dir / "Notes";
  tavlin_testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").c_str()};
  ui::Entity<Notepad> pad;
  ui::Window* window = nullptr;
  std::vector<std::string> opened_urls;
  bool link_handler = true;  // whether an application here opens the links asked for
  // To tell of an opening that failed.
  std::vector<std::function<void(tavlin_platform::OpenFailure)>> open_failed;
  struct Sent {
    std::string text;
    ui::Sender<ai::AiReply> replies;
  };
  std::vector<Sent> sent;

  // With `database_file`, the database is a file as in the program, and searches run on
  // a worker's connection of their own; in memory they run on the main thread.
  explicit Pad(const std::function<void(const fs::path&)>& prepare = {},
               bool database_file = false) {
    if (prepare) prepare(folder);
    tavlin_core::settings::Database db{database_file ? tavlin_store::open(dir / "db")
                                                     : tavlin_store::open_in_memory()};
    app().set_global(tavlin_core::settings::load_settings(db));
    app().set_global(std::move(db));
    app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
    app().set_global(ai::Ai{});
    app().set_global(DesktopAccess{
        .choose_folder = nullptr,
        .open_url = [this](const std::string& url,
                           std::function<void(tavlin_platform::OpenFailure)> failed) {
          opened_urls.push_back(url);
          open_failed.push_back(std::move(failed));
          return link_handler;
        }});
    install_key_bindings(app());
    pad = Notepad::make(app(), folder);
    pad.update(app(), [&](Notepad& n, Notepad::Cx&) {
      n.model_installed = [] { return true; };
      n.writing_tools.update(app(), [&](writing_tools::WritingTools& w, auto&) {
        w.request = [this](ui::App&, ai::AiTask, std::string_view text) {
          auto [tx, rx] = ui::channel<ai::AiReply>();
          sent.push_back({std::string(text), tx});
          return std::move(rx);
        };
      });
    });
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(pad); });
    t.run_until_parked();
    window->focus(note().focus_handle);
    t.run_until_parked();
  }

  ui::App& app() { return t.app(); }
  const Notepad& n() { return pad.read(app()); }
  const Field& note() { return n().note_editor.read(app()); }
  const Field& search_field() { return n().search_editor.read(app()); }
  template <class F>
  void act(F f) {
    pad.update(app(), [&](Notepad& n, Notepad::Cx& cx) { f(n, cx); });
    t.run_until_parked();
  }
  void type(std::string_view text) { t.simulate_input(*window, text); }
  void keys(std::string_view keys) { t.simulate_keystrokes(*window, keys); }
  size_t shown(std::string_view text) {
    return window->display_list().runs_containing(text).size();
  }
  std::vector<std::string> visible_titles() {
    std::vector<std::string> titles;
    for (const NoteEntry* note : n().visible_notes()) titles.push_back(note->title);
    return titles;
  }
  bool note_focused() { return window->is_focused(note().focus_handle.id()); }
  std::string file(std::string_view name) { return read_file(folder / std::string(name)); }
  const tavlin_store::Connection& db() {
    return tavlin_core::settings::global_database(app()).connection;
  }
  std::vector<std::string> indexed_paths() {
    auto statement = tavlin_store::Statement::prepare(db(), tavlin_store::kIndexedNotesSql);
    std::vector<std::string> paths;
    if (!statement) return paths;
    auto rows = tavlin_store::read_indexed_notes(*statement);
    if (rows)
      for (auto& row : *rows) paths.push_back(fs::path(row.path).filename().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Ages a note's file so that notes order by what the test wrote last.
  void age(std::string_view name, int seconds) {
    auto path = folder / std::string(name);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(seconds));
  }
};

}  // namespace tavlin::accessories::notepad
