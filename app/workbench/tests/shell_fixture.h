// A panel on the test backend: the app-wide values launch installs, a 720 × 480 window and
// a workbench over six recording accessories.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/actions/key_bindings.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/panel_command/panel_command.h"
#include "app/updates/updates.h"
#include "app/workbench/workbench.h"
#include "core/settings/global.h"
#include "store/database.h"
#include "store/queries.h"
#include "ui/testing/test_platform.h"

namespace tavlin::testing {

// Appends "enter <id>", "leave <id>" and "reselect <id>" to a shared log.
class RecordingAccessory : public tavlin_core::accessory::Accessory {
 public:
  // The accessory's content is a full-size element that tracks `focus`, and focus_handle returns
  // that handle.
  struct Body {
    ui::FocusHandle focus;
    ui::Element render(ui::Window&, ui::Context<Body>&) {
      return ui::div().track_focus(focus).size_full();
    }
  };

  // Each accessory gets a new Body entity. All accessories share one log, so enter, leave and
  // reselect calls across accessories are recorded in one order.
  RecordingAccessory(ui::App& app, std::string id, std::string title, std::string icon,
                     std::shared_ptr<std::vector<std::string>> log)
      : id_(std::move(id)),
        title_(std::move(title)),
        icon_(std::move(icon)),
        log_(std::move(log)),
        body_(app.new_entity(Body{})) {}

  std::string_view id(ui::App&) const override { return id_; }
  std::string title(ui::App&) const override { return title_; }
  std::string_view icon(ui::App&) const override { return icon_; }
  ui::AnyView view() const override { return ui::AnyView(body_); }
  ui::FocusHandle focus_handle(ui::App& app) const override { return body_.read(app).focus; }
  void on_enter(ui::Window&, ui::App&) override { log_->push_back("enter " + id_); }
  void on_leave(ui::App&) override { log_->push_back("leave " + id_); }
  void on_reselect(ui::Window&, ui::App&) override { log_->push_back("reselect " + id_); }

 private:
  std::string id_, title_, icon_;
  std::shared_ptr<std::vector<std::string>> log_;
  ui::Entity<Body> body_;
};

// The constructor builds everything. The settings are stored before the theme that reads them, and
// the app-wide values are in place before the window and workbench are made.
struct ShellFixture {
  ui::testing::TestApp t;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<RecordingAccessory>> accessories;
  // Filled in by the constructor; drain_commands relies on that.
  std::optional<ui::Receiver<PanelCommand>> commands_rx;
  ui::Window* window = nullptr;
  ui::Entity<workbench::Workbench> workbench;

  // `seed` runs on the fresh database before the settings are read.
  explicit ShellFixture(std::function<void(tavlin_store::Connection&)> seed = nullptr,
                        std::optional<ui::Sender<latency::OpenSample>> samples = std::nullopt) {
    ui::App& app = t.app();
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    if (seed) seed(db.connection);
    // The settings load before the database moves into the app, so any rows `seed` wrote are what
    // load_settings reads.
    app.set_global(tavlin_core::settings::load_settings(db));
    app.set_global(std::move(db));
    // Always the light appearance, whatever the desktop uses.
    app.set_global(tavlin_core::theme::build_theme(
        tavlin_core::settings::global_settings(app).theme, tavlin_core::theme::Appearance::Light));
    // One sender goes into PanelCommands and one into the workbench; the fixture keeps the
    // receiver so tests can inspect sent commands.
    auto [tx, rx] = ui::channel<PanelCommand>();
    commands_rx.emplace(std::move(rx));
    app.set_global(PanelCommands{tx});
    app.set_global(workbench::KeepOpen{});
    // An Idle update state, so Updates::global does not stop the program when something reads it.
    app.set_global(updates::Updates{});
    hotkeys::set_hotkey_registered(app, true);  // as after a launch that registered the key
    install_key_bindings(app);

    // Six accessories as id, title and icon, in the order they take in `list` and `accessories`.
    const char* rows[][3] = {
        {"notepad", "Notepad", "\u270e"},   {"calculator", "Calculator", "\u2211"},
        {"code-tools", "Code tools", "{}"}, {"clipboard", "Clipboard", "\u29c9"},
        {"calendar", "Calendar", "\u25a6"}, {"contacts", "Contacts", "\u260e"}};
    std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> list;
    for (auto& r : rows) {
      accessories.push_back(std::make_shared<RecordingAccessory>(app, r[0], r[1], r[2], log));
      list.push_back(accessories.back());
    }
    // A pop-up that is neither focused nor shown, with the bounds {600, 300} and {720, 480}. The
    // workbench is created and set as root inside the window-building callback.
    window = &t.open_window({.bounds = ui::Bounds{{600, 300}, {720, 480}},
                             .kind = ui::WindowKind::PopUp,
                             .focus = false,
                             .show = false},
                            [&](ui::Window& w, ui::App& a) {
                              workbench =
                                  workbench::create_workbench(a, w, list, tx, std::move(samples));
                              w.set_root(workbench);
                            });
    // Runs pending work so the workbench has settled before the first test step.
    t.run_until_parked();
  }

  ui::App& app() { return t.app(); }
  // A read-only view; with_workbench is the way to change the workbench.
  const workbench::Workbench& wb() { return workbench.read(t.app()); }
  const tavlin_core::settings::Settings& settings() {
    return tavlin_core::settings::global_settings(t.app());
  }
  // The stored value for `key` in the app's settings database, as get_setting returns it.
  std::optional<std::string> stored(std::string_view key) {
    return tavlin_store::get_setting(tavlin_core::settings::global_database(t.app()).connection,
                                     key);
  }
  // Takes every waiting command without blocking, in the order received.
  std::vector<PanelCommand> drain_commands() {
    std::vector<PanelCommand> out;
    while (auto c = commands_rx->try_recv()) out.push_back(*c);
    return out;
  }
  // Returns the log and leaves it empty, so each check sees only entries since the last take.
  std::vector<std::string> take_log() { return std::exchange(*log, {}); }
  // Runs f inside an update of the workbench.
  template <class F>
  void with_workbench(F f) {
    // Runs `f` inside an update of the workbench, then runs pending work so that whatever `f`
    // started has finished before the test checks.
    workbench.update(t.app(), [&](workbench::Workbench& wb, ui::Context<workbench::Workbench>& cx) {
      f(wb, cx);
    });
    t.run_until_parked();
  }
};

}  // namespace tavlin::testing
