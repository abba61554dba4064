// The code tools in a window of the test backend, on an in-memory database, with the key
// tables of the panel installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/code_tools/code_tools.h"
#include "app/actions/key_bindings.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace tavlin::accessories::code_tools::testing {

struct Panel {
  ui::testing::TestApp t;
  ui::Entity<CodeTools> tools;
  ui::Window* window = nullptr;
  std::vector<ui::Subscription> focus_moves;

  // `seed_sql` runs on the new database before the accessory is made.
  // `height`: a tall window shows long results whole.
  explicit Panel(const std::string& seed_sql = "", bool apple_intelligence = true,
                 float height = 480) {
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    if (!seed_sql.empty()) {
      EXPECT_TRUE(db.connection.execute_batch(seed_sql.c_str()));
    }
    auto settings = tavlin_core::settings::load_settings(db);
    settings.apple_intelligence = apple_intelligence;
    app().set_global(std::move(settings));
    app().set_global(std::move(db));
    app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
    app().set_global(ai::Ai{});
    install_key_bindings(app());
    // Tab and Shift+Tab move the focus, as the workbench around the accessory does it.
    focus_moves.push_back(app().on_action<FocusNext>(
        [](const FocusNext&, ui::Window& w, ui::App&) { w.focus_next(); }));
    focus_moves.push_back(app().on_action<FocusPrevious>(
        [](const FocusPrevious&, ui::Window& w, ui::App&) { w.focus_previous(); }));
    tools = CodeTools::create(app());
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {720, height}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(tools); });
    enter();
  }

  ui::App& app() { return t.app(); }
  const CodeTools& read() { return tools.read(app()); }
  // What the workbench does when the accessory becomes current.
  void enter() {
    tools.update(app(), [&](CodeTools& c, CodeTools::Cx& cx) { c.on_enter(*window, cx); });
    read().focus_target(app()).focus(*window);
    t.run_until_parked();
  }
  ui::Entity<editor::Editor> input(CodeTool tool) {
    return tools.update(app(),
                        [&](CodeTools& c, CodeTools::Cx& cx) { return c.input_editor(tool, cx); });
  }
  const std::string& text(CodeTool tool) { return input(tool).read(app()).text(); }
  // Replaces the whole text of a field as one edit, as a paste over a selection does.
  void paste_into(ui::Entity<editor::Editor> field, std::string_view text) {
    field.update(app(), [&](editor::Editor& e, editor::Editor::Cx& cx) {
      e.replace_range(0, e.text().size(), text, false, cx);
    });
    t.run_until_parked();
  }
  void paste(std::string_view text) { paste_into(input(read().tool), text); }
  void keys(std::string_view keystrokes) {
    t.simulate_keystrokes(*window, keystrokes);
    t.run_until_parked();
  }
  void type(std::string_view text) {
    t.simulate_input(*window, text);
    t.run_until_parked();
  }
  bool click(std::string_view id) {
    bool clicked = t.click_on(*window, id);
    t.run_until_parked();
    return clicked;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& row : read().rows) out.push_back(row.label);
    return out;
  }
  std::string footer() {
    const auto& tools = read();
    return tools.status ? *tools.status : help_line(tools.tool);
  }
  size_t shown(std::string_view text) {
    return window->display_list().runs_containing(text).size();
  }
  std::optional<std::string> clipboard() { return app().read_from_clipboard(); }
  std::optional<std::string> stored_tool() {
    return tavlin_store::get_state(tavlin_core::settings::global_database(app()).connection,
                                   "code_tools_tool");
  }
  bool focused(CodeTool tool) { return input(tool).read(app()).focus_handle.is_focused(*window); }
  bool pattern_focused() {
    return read().pattern_editor.read(app()).focus_handle.is_focused(*window);
  }
};

}  // namespace tavlin::accessories::code_tools::testing
