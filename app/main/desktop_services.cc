/*
 * Builds the LaunchServices of an X11 desktop and keeps what they create in one shared
 * DesktopState. desktop_services opens both X connections first, then fills in callbacks that hold
 * the state by shared pointer, so it lives as long as any of them. Hot key, tray and panel
 * callbacks send PanelCommands through the sender they are given; the window bridges are set only
 * when the own connection opened. close_desktop resets the settings subscription before the tray
 * item it updates, then the panel, then the toolkit connection before the own one.
 */
#include "app/main/desktop_services.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "app/hotkeys/hotkey_label.h"
#include "app/hotkeys/hotkeys.h"
#include "core/settings/global.h"
#include "platform/panel/panel.h"
#include "platform/tray/status_item.h"
#include "platform/x11/activation.h"
#include "platform/x11/input.h"

namespace tavlin {

struct DesktopState {
  std::unique_ptr<tavlin_platform::x11::Connection> conn;  // none off X11
  // The toolkit's, borrowed: a read asked there before the panel's map is answered in order.
  std::unique_ptr<tavlin_platform::x11::Connection> toolkit_conn;
  std::unique_ptr<tavlin_platform::status_item::StatusItem> status_item;
  ui::Subscription status_title;
  tavlin_platform::panel::PanelHandle panel;
};

namespace {

ui::Bounds bounds_of(const QRect& r) {
  return {{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}};
}

}  // namespace

LaunchServices desktop_services(std::shared_ptr<DesktopState>& state) {
  state = std::make_shared<DesktopState>();
  state->conn = tavlin_platform::x11::Connection::open();
  state->toolkit_conn = tavlin_platform::panel::toolkit_connection();
  LaunchServices s;
  std::shared_ptr<DesktopState> st = state;

  // The Hotkeys global, whose callback sends toggle with the press instant, is set before the text
  // is registered against it.
  s.register_hotkey = [](ui::App& app, ui::Sender<PanelCommand> commands, const std::string& text) {
    app.set_global(hotkeys::Hotkeys{
        [commands](hotkeys::Instant at) { commands.send(PanelCommand::toggle(at)); }});
    return hotkeys::register_hotkey(app.global<hotkeys::Hotkeys>(), text);
  };

  s.make_status_item = [st](ui::App& app, ui::Sender<PanelCommand> commands) {
    // With no tray host nothing is created and false is returned, leaving status_item empty.
    if (!tavlin_platform::status_item::tray_available()) return false;
    std::string label = hotkeys::hotkey_label(tavlin_core::settings::global_settings(app).hotkey);
    st->status_item = tavlin_platform::status_item::create_status_item(
        label, [commands](auto at) { commands.send(PanelCommand::show(at)); },
        [commands] { commands.send(PanelCommand::quit()); });
    // The Show item names the hot key, also after it changes.
    st->status_title = app.observe_global<tavlin_core::settings::Settings>([st](ui::App& a) {
      if (st->status_item)
        st->status_item->set_title(
            hotkeys::hotkey_label(tavlin_core::settings::global_settings(a).hotkey));
    });
    return true;
  };

  s.make_panel = [st](ui::Window& window) {
    st->panel = tavlin_platform::panel::make_panel(window);
  };

  if (state->conn) {
    namespace activation = tavlin_platform::activation;
    s.panel.previous_app = [st]() -> PendingAppWindow {
      // The toolkit's connection is preferred when there is one; the query is sent now and its
      // answer read only when the returned function is called.
      auto& conn = st->toolkit_conn ? *st->toolkit_conn : *st->conn;
      return [answer = activation::ask_previous_window(conn)]() -> std::optional<AppWindow> {
        return answer();
      };
    };
    s.panel.activate = [st](AppWindow window) {
      activation::RunningApp app;
      app.window = static_cast<uint32_t>(window);
      activation::activate(*st->conn, app);
    };
    s.panel.active_window = [st]() -> std::optional<AppWindow> {
      uint32_t window = activation::active_window(*st->conn);
      // A window id of 0 stands for no active window.
      if (!window) return std::nullopt;
      return window;
    };
    s.panel.post_paste = [st] { tavlin_platform::input::post_paste(*st->conn); };
  }
  s.panel.mouse_location = []() -> std::optional<ui::Point> {
    QPoint p = QCursor::pos();
    return ui::Point{float(p.x()), float(p.y())};
  };
  s.panel.screens = [] {
    std::vector<Screen> screens;
    for (QScreen* screen : QGuiApplication::screens())
      screens.push_back({bounds_of(screen->geometry()), bounds_of(screen->availableGeometry())});
    return screens;
  };
  return s;
}

void close_desktop(DesktopState& state) {
  state.status_title.reset();
  state.status_item.reset();
  state.panel.reset();
  state.toolkit_conn.reset();
  state.conn.reset();
}

}  // namespace tavlin
