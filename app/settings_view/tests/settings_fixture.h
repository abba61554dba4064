// The Settings page in a workbench on the test backend, with the desktop's services
// scripted: hot-key registration, clip pruning, the installed program, the model helper,
// the update button and the folder chooser.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/settings_view/settings_view.h"
#include "app/workbench/tests/shell_fixture.h"

namespace tavlin::testing {

struct SettingsFixture : ShellFixture {
  std::vector<std::string> registered;  // every registration asked for, in order
  int unregistered = 0;
  std::set<std::string> taken;  // texts another program holds
  std::vector<uint64_t> pruned;
  int update_clicks = 0;
  std::optional<std::filesystem::path> installed;
  bool helper = false;
  // The chooser's pending answer and the panel's level.
  std::optional<workbench::ChooserBridge::Answer> chooser_answer;
  std::optional<workbench::ChooserBridge::Request> chooser_request;
  std::vector<std::string> panel_calls;

  explicit SettingsFixture(std::function<void(tavlin_store::Connection&)> seed = nullptr)
      : ShellFixture(std::move(seed)) {
    page().update(app(), [&](settings_view::SettingsView& p, settings_view::Cx& cx) {
      auto& s = p.services;
      s.register_hotkey = [this](ui::App&,
                                 const std::string& text) -> tavlin_base::Status<std::string> {
        registered.push_back(text);
        if (taken.count(text))
          return "can't register " + text + ": another program already uses this key";
        return {};
      };
      s.unregister_hotkey = [this](ui::App&) { ++unregistered; };
      s.prune_clips = [this](ui::App&, uint64_t limit) { pruned.push_back(limit); };
      s.on_update_button = [this](ui::Window&, ui::App&) { ++update_clicks; };
      s.installed_program = [this] { return installed; };
      s.helper_path = [this]() -> std::optional<std::filesystem::path> {
        if (helper) return std::filesystem::path("/opt/tavlin/bin/tavlin-ai");
        return std::nullopt;
      };
      s.update_feed_host = [] { return std::string("updates.example.org"); };
      p.refresh_login_status(cx);
    });
    with_workbench([&](workbench::Workbench& wb, auto&) {
      wb.chooser.choose_folder = [this](const workbench::ChooserBridge::Request& request,
                                        workbench::ChooserBridge::Answer answer) {
        panel_calls.push_back("chooser");
        chooser_request = request;
        chooser_answer = std::move(answer);
      };
      wb.chooser.set_floating = [this](bool on) { panel_calls.push_back(on ? "float" : "normal"); };
    });
  }

  ui::Entity<settings_view::SettingsView> page() { return wb().settings_view; }
  const settings_view::SettingsView& view() { return page().read(app()); }
  ui::Window& w() { return *window; }

  // Shows the panel and opens the page with ctrl+comma.
  void open() {
    with_workbench([&](workbench::Workbench& wb, ui::Context<workbench::Workbench>& cx) {
      workbench::focus_current(wb, *window, cx);
    });
    window->show();
    t.run_until_parked();
    t.simulate_keystrokes(*window, "cmd-,");
    take_log();
  }
  // Focuses row `index` (the page scrolls to it).
  void focus(size_t index) {
    view().row_focus[index].focus(*window);
    window->refresh();
    t.run_until_parked();
  }
  // Focuses row `index` and presses Enter on it.
  void press(size_t index) {
    focus(index);
    t.simulate_keystrokes(*window, "enter");
  }

  struct Text {
    std::string text;
    ui::Hsla color;
    float size;
  };
  // The texts drawn inside element `id`, in painting order.
  std::vector<Text> texts(std::string_view id) {
    std::vector<Text> out;
    auto bounds = window->element_bounds(id);
    if (!bounds) return out;
    for (const auto& item : window->display_list().runs_containing("")) {
      if (bounds->contains(ui::Point{item->origin.x + 0.5f, item->origin.y + 0.5f}))
        out.push_back({item->text, item->color, item->font_size});
    }
    return out;
  }
  std::vector<std::string> strings(std::string_view id) {
    std::vector<std::string> out;
    for (auto& t : texts(id)) out.push_back(t.text);
    return out;
  }
  // Everything drawn inside `id`, spaces left out (wrapped lines split at them).
  std::string flat(std::string_view id) {
    std::string out;
    for (auto& t : texts(id))
      for (char c : t.text)
        if (c != ' ') out += c;
    return out;
  }
  static std::string squeeze(std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  }
  // The colour of the first run in `id` that holds `needle`.
  std::optional<ui::Hsla> color_of(std::string_view id, std::string_view needle) {
    for (auto& t : texts(id))
      if (t.text.find(needle) != std::string::npos) return t.color;
    return std::nullopt;
  }
  // The colour of the row's subtitle (its 12 px text).
  std::optional<ui::Hsla> subtitle_color(std::string_view id) {
    for (auto& t : texts(id))
      if (t.size == 12) return t.color;
    return std::nullopt;
  }
  const tavlin_core::theme::Theme& theme() { return tavlin_core::theme::global_theme(app()); }
};

}  // namespace tavlin::testing
