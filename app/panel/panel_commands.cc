#include "app/panel/panel_commands.h"

#include "app/actions/actions.h"
#include "core/settings/global.h"

namespace tavlin {

using workbench::Workbench;

namespace {

ui::Duration since(ui::Instant t, ui::Instant now) {
  return now > t ? now - t : ui::Duration::zero();
}

}  // namespace

void on_first_frame(const ui::WeakEntity<Workbench>& workbench, ui::App& app) {
  workbench.update(app, [&](Workbench& wb, ui::Context<Workbench>& cx) {
    wb.shown = true;
    if (auto t = std::exchange(wb.pending_show, std::nullopt))
      workbench::record_open_latency(wb, since(*t, cx.now()), cx);
  });
}

void show_panel(ui::Instant requested, PanelState& state, ui::App& app) {
  ui::Window& window = *state.window;
  // Asked before the panel maps: on X11 the mapped panel takes the front itself, and the
  // window it was shown over would then be lost. Read after the map, unless the Clipboard,
  // entered below, names it first.
  PasteTarget target(state.bridge.previous_app ? state.bridge.previous_app() : nullptr,
                     state.bridge.app_name);
  app.set_global(target);
  state.workbench.update(app, [&](Workbench& wb, ui::Context<Workbench>& cx) {
    wb.moved = false;
    wb.focused_since_show = false;
    wb.dragging = false;
    workbench::focus_current(wb, window, cx);
    window.refresh();
    wb.shown = false;
    window.on_next_frame(
        [weak = state.workbench](ui::Window&, ui::App& a) { on_first_frame(weak, a); });
  });

  if (state.bridge.screens) {
    const std::vector<Screen> screens = state.bridge.screens();
    if (recentring_needs_mouse(screens, window.bounds())) {
      auto mouse = state.bridge.mouse_location ? state.bridge.mouse_location() : std::nullopt;
      if (auto origin = recentred_origin(screens, mouse, window.bounds()))
        window.set_origin(*origin);
    }
  }

  window.show();

  state.workbench.update(app, [&](Workbench& wb, ui::Context<Workbench>& cx) {
    if (wb.shown)
      workbench::record_open_latency(wb, since(requested, cx.now()), cx);
    else
      wb.pending_show = requested;
  });

  state.previous_app = target.window();
}

void hide_panel(PanelState& state, ui::App& app) {
  ui::Window& window = *state.window;
  state.workbench.update(app, [&](Workbench& wb, ui::Context<Workbench>& cx) {
    // The hide's own deactivation is no focus loss, nor one reported late.
    wb.focused_since_show = false;
    workbench::leave_current(wb, cx);
    if (wb.moved) {
      ui::Point origin = window.bounds().origin;
      tavlin_core::settings::change_settings(cx.app(), [&](tavlin_core::settings::Settings& s) {
        s.panel_origin = std::make_pair(double(origin.x), double(origin.y));
      });
    }
  });
  // Asked before hiding: once our window is gone the window manager moves focus itself.
  bool active = state.bridge.app_is_active ? state.bridge.app_is_active() : window.is_active();
  window.hide();
  if (active) {
    if (auto previous = std::exchange(state.previous_app, std::nullopt)) {
      if (state.bridge.activate) state.bridge.activate(*previous);
    }
  }
}

ui::Task<void> panel_command_loop(ui::App& app, ui::Receiver<PanelCommand> commands,
                                  PanelState state) {
  while (auto command = co_await commands.recv()) {
    ui::Window& window = *state.window;
    switch (command->kind) {
      case PanelCommand::Kind::Toggle:
        if (window.is_visible())
          hide_panel(state, app);
        else
          show_panel(command->requested, state, app);
        break;
      case PanelCommand::Kind::Show:
        if (!window.is_visible()) show_panel(command->requested, state, app);
        break;
      case PanelCommand::Kind::Hide:
        if (window.is_visible()) hide_panel(state, app);
        break;
      case PanelCommand::Kind::Blur: {
        bool to_our_menu = state.bridge.menu_open && state.bridge.menu_open();
        if (window.is_visible() && !window.is_active() && !to_our_menu) hide_panel(state, app);
        break;
      }
      case PanelCommand::Kind::Paste: {
        // The paste key goes only to the window the panel was shown over, once it is
        // active again; otherwise the text stays on the clipboard for the user.
        std::optional<AppWindow> target = state.previous_app;
        if (window.is_visible()) hide_panel(state, app);
        co_await app.timer(kPasteDelay);
        if (!target || !state.bridge.active_window || !state.bridge.post_paste) break;
        ui::Duration waited{};
        while (state.bridge.active_window() != target && waited < kPasteTargetWait) {
          co_await app.timer(kPastePoll);
          waited += kPastePoll;
        }
        if (state.bridge.active_window() == target) state.bridge.post_paste();
        break;
      }
      case PanelCommand::Kind::Refocus: {
        if (!window.is_visible()) break;
        if (!state.bridge.take_keyboard) {
          window.show();
          break;
        }
        ui::Task<bool> taking = app.spawn_background(state.bridge.take_keyboard());
        const bool taken = co_await taking;
        // Kept from the keyboard, the panel is where a focus loss leaves it: it must not stay
        // on screen as if it had the keys.
        if (!taken && window.is_visible())
          workbench::hide_on_blur(app.global<PanelCommands>().sender, window, app);
        break;
      }
      case PanelCommand::Kind::Quit:
        // Pending saves (the calculator's sheet, a note's rename) happen on leave.
        state.workbench.update(app, [](Workbench& wb, ui::Context<Workbench>& cx) {
          workbench::leave_current(wb, cx);
        });
        app.quit();
        break;
    }
  }
}

ui::Subscription listen_for_hide_panel(ui::App& app, ui::Sender<PanelCommand> commands) {
  return app.on_action<HidePanel>(
      [commands](const HidePanel&, ui::Window&, ui::App&) { commands.send(PanelCommand::hide()); },
      ui::DispatchPhase::Bubble);
}

}  // namespace tavlin
