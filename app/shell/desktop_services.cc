#include "app/shell/desktop_services.h"

#include <QMenu>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/hotkeys/desktop_shortcut.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/launch/launch_args.h"
#include "app/shell/desktop_hotkey.h"
#include "core/settings/global.h"
#include "platform/chooser/folder_chooser.h"
#include "platform/clipboard/x11_clipboard.h"
#include "platform/desktop/screens.h"
#include "platform/desktop/session_bus.h"
#include "platform/panel/panel.h"
#include "platform/tray/status_item.h"
#include "platform/wayland_clipboard/wayland_clipboard.h"
#include "platform/x11/activation.h"
#include "platform/x11/input.h"
#include "platform/x11/startup.h"

namespace tavlin {

struct DesktopState {
  std::unique_ptr<tavlin_platform::x11::Connection> conn;  // none off X11
  // The toolkit's, borrowed: a read asked there before the panel's map is answered in order.
  std::unique_ptr<tavlin_platform::x11::Connection> toolkit_conn;
  std::unique_ptr<tavlin_platform::status_item::StatusItem> status_item;
  ui::Subscription status_title;
  ui::Subscription status_registered;
  tavlin_platform::panel::PanelHandle panel;
  std::unique_ptr<tavlin_platform::clipboard::X11Clipboard> clipboard;  // none off X11
  // None outside a Wayland session, or where the compositor offers no data control.
  std::unique_ptr<tavlin_platform::wayland_clipboard::WaylandClipboard> wayland_clipboard;
  std::unique_ptr<DesktopHotkey> hotkey;
  // For the time of a press the desktop reports: a read that waits for its event.
  std::unique_ptr<tavlin_platform::x11::Connection> press_conn;
  // For the panel's taking of the keyboard, on a background thread, one at a time.
  std::shared_ptr<tavlin_platform::x11::Connection> keyboard_conn;
};

namespace {

// Where the clipboards' changes go once the history watches: the Wayland clipboard reports
// from its own thread, and may start before the watcher does.
struct ChangeReport {
  std::mutex mutex;
  std::function<void(clipboard::ClipboardChange)> report;

  void operator()(clipboard::ClipboardChange change) {
    std::lock_guard lock(mutex);
    if (report) report(std::move(change));
  }
};

clipboard::WaylandCopy to_copy(tavlin_platform::wayland_clipboard::WaylandCopy copy) {
  using Status = tavlin_platform::wayland_clipboard::WaylandCopy::Status;
  clipboard::WaylandCopy out;
  if (copy.status == Status::Read) out.text = std::move(copy.text);
  out.types = std::move(copy.types);
  out.copied = copy.copied;
  out.own = copy.own;
  return out;
}

// The clipboards of the session: X11's, and in a Wayland session the compositor's through
// data control where it offers that.
void add_clipboards(DesktopState& state, clipboard::Pasteboard& p, bool wayland_session) {
  namespace wl = tavlin_platform::wayland_clipboard;
  state.clipboard = tavlin_platform::clipboard::X11Clipboard::create();
  auto* board = state.clipboard.get();
  if (!board) return;
  auto reports = std::make_shared<ChangeReport>();
  board->on_change([reports] { (*reports)(std::nullopt); });

  if (wayland_session) {
    wl::Options options;
    options.max_bytes = clipboard::kMaxClipBytes;
    for (auto type : clipboard::kConcealedTypes) options.concealed_types.emplace_back(type);
    state.wayland_clipboard = wl::WaylandClipboard::open(
        std::move(options),
        [reports](wl::WaylandCopy copy) { (*reports)(to_copy(std::move(copy))); });
    p.wayland = state.wayland_clipboard ? clipboard::WaylandReach::Watched
                                        : clipboard::WaylandReach::Bridged;
  }
  auto* wayland = state.wayland_clipboard.get();

  p.change_count = [board] { return board->change_count(); };
  p.types = [board] { return board->types(); };
  p.text = [board](size_t max_bytes) { return board->text(max_bytes); };
  p.source = [board] {
    auto source = board->source();
    return clipboard::Source{std::move(source.id), std::move(source.name), source.own,
                             source.bridged, source.unowned, source.at_focus};
  };
  p.write_text = [board, wayland](const std::string& text, bool primary) -> clipboard::Written {
    // Where the compositor lets us, the Wayland clipboard is set, which every Wayland program
    // can paste at once; the compositor hands it to X11 programs itself. Both set at once
    // race its bridge, which can end up serving itself an empty copy (seen with sway 1.7).
    if (wayland) {
      const bool set = wayland->set_text(text, primary);
      return {set, set && primary};
    }
    const auto written = board->write_text(text, primary);
    return {written.clipboard, written.primary};
  };
  p.is_accessibility_trusted = [board](bool) { return board->accessibility_trusted(); };
  // No synthetic key reaches a native Wayland window.
  p.paste_reaches_front = [board, wayland_session] {
    return !wayland_session || board->x11_window_in_front();
  };
  p.watch = [reports](std::function<void(clipboard::ClipboardChange)> report) {
    std::lock_guard lock(reports->mutex);
    reports->report = std::move(report);
  };
  p.catch_up = [board] { board->catch_up(); };
}

// Lets the panel, shown next, take the keyboard for a press the desktop reported: the
// desktop's activation token as the panel's startup id, and the time of the user's action
// (the token's, else the X server's now), as a second start does for its launcher.
void hand_focus_to_panel(DesktopState& st, const std::string& token) {
  namespace x11 = tavlin_platform::x11;
  // Only for an X11 panel, and only when the press shows it.
  if (!st.conn || !st.toolkit_conn || !st.panel || st.panel->window().is_visible()) return;
  if (!st.press_conn) st.press_conn = x11::Connection::open();
  if (!st.press_conn) return;
  x11::Connection& conn = *st.press_conn;
  const auto panel = static_cast<uint32_t>(st.panel->native_id());
  if (!token.empty()) x11::set_startup_id(conn, panel, token);
  if (uint32_t t = x11::request_user_time(x11::startup_time(token), x11::server_time(conn))) {
    x11::hand_user_time(conn, panel, t);
    // Answered only once the server has passed the time on: the toolkit then reads it
    // before the map that the show asks for next, and activates the panel with it.
    conn.sync();
  }
}

std::string panel_window_identifier(const DesktopState& st) {
  if (!st.toolkit_conn || !st.panel) return {};
  char id[32];
  std::snprintf(id, sizeof id, "x11:%llx", static_cast<unsigned long long>(st.panel->native_id()));
  return id;
}

}  // namespace

LaunchServices desktop_services(std::shared_ptr<DesktopState>& state,
                                std::unique_ptr<tavlin_platform::x11::Connection> conn,
                                bool wayland_session) {
  state = std::make_shared<DesktopState>();
  state->conn = conn ? std::move(conn) : tavlin_platform::x11::Connection::open();
  state->toolkit_conn = tavlin_platform::panel::toolkit_connection();
  LaunchServices s;
  std::shared_ptr<DesktopState> st = state;

  // The hot key lives inside the state: it holds the state by plain pointer.
  DesktopState* raw = state.get();
  DesktopHotkey::Desktop desktop;
  desktop.wayland_session = wayland_session;
  desktop.session_bus = tavlin_platform::session_bus_named();
  desktop.hand_focus = [raw](const std::string& token) { hand_focus_to_panel(*raw, token); };
  desktop.parent_window = [raw] { return panel_window_identifier(*raw); };
  if (wayland_session) {
    const char* path = std::getenv("PATH");
    // The command reaches this instance: the one of this data folder.
    const char* data = std::getenv(kDataFolderVariable);
    desktop.toggle_command =
        hotkeys::toggle_command(hotkeys::running_program(), path ? path : "",
                                data ? std::optional<std::filesystem::path>(data) : std::nullopt);
  }
  state->hotkey = std::make_unique<DesktopHotkey>(std::move(desktop));

  s.register_hotkey = [raw](ui::App& app, ui::Sender<PanelCommand> commands,
                            const std::string& text) {
    return raw->hotkey->start(app, std::move(commands), text);
  };
  s.reregister_hotkey = [raw](ui::App& app, const std::string& text) {
    return raw->hotkey->reregister(app, text);
  };
  s.unregister_hotkey = [raw](ui::App& app) { raw->hotkey->unregister(app); };
  s.configure_hotkey = [raw](ui::App& app) { return raw->hotkey->configure(app); };

  s.make_status_item = [st, wayland_session](ui::App& app, ui::Sender<PanelCommand> commands) {
    // The Show item names the hot key while it is registered, also after it changes.
    auto label = [](ui::App& a) {
      return hotkeys::registered_hotkey_label(a, tavlin_core::settings::global_settings(a).hotkey);
    };
    tavlin_platform::status_item::StatusItemOptions options;
    options.wayland_session = wayland_session;
    // Made also without a tray: its icon shows when a tray appears later. Only a tray that
    // is there now counts as a way to the panel.
    st->status_item = tavlin_platform::status_item::create_status_item(
        label(app), [commands](auto at) { commands.send(PanelCommand::show(at)); },
        [commands] { commands.send(PanelCommand::quit()); }, options);
    const bool tray = st->status_item->reaches_a_tray();
    auto retitle = [st, label](ui::App& a) {
      if (st->status_item) st->status_item->set_title(label(a));
    };
    st->status_title = app.observe_global<tavlin_core::settings::Settings>(retitle);
    st->status_registered = app.observe_global<hotkeys::HotkeyState>(retitle);
    return tray;
  };

  s.make_panel = [st](ui::Window& window) {
    st->panel = tavlin_platform::panel::make_panel(window);
  };

  s.chooser.choose_folder = [st](const workbench::ChooserBridge::Request& request,
                                 workbench::ChooserBridge::Answer answer) {
    tavlin_platform::open_folder_chooser(request.title, request.accept, request.start,
                                         st->panel ? st->panel->qwindow() : nullptr,
                                         std::move(answer));
  };
  s.chooser.set_floating = [st](bool floating) {
    if (st->panel) st->panel->set_floating(floating);
  };

  if (state->conn) {
    namespace activation = tavlin_platform::activation;
    s.panel.previous_app = [st]() -> PendingAppWindow {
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
      if (!window) return std::nullopt;
      return window;
    };
    s.panel.post_paste = [st] { tavlin_platform::input::post_paste(*st->conn); };
    s.panel.take_keyboard = [st]() -> std::function<bool()> {
      if (!st->panel) return [] { return false; };
      if (!st->keyboard_conn) st->keyboard_conn = tavlin_platform::x11::Connection::open();
      return [conn = st->keyboard_conn, panel = static_cast<uint32_t>(st->panel->native_id())] {
        using namespace std::chrono_literals;
        if (!conn) return false;
        // After a dialog that stays, the window manager says no in its own way.
        activation::wait_until_dialogs_gone(*conn, panel, 2s);
        activation::RunningApp ours;
        ours.window = panel;
        return activation::reactivate(*conn, ours, 2s);
      };
    };
    s.panel.app_name = [st](AppWindow window) {
      return activation::app_name(activation::app_of_window(*st->conn, uint32_t(window)));
    };
  }
  s.panel.menu_open = [st] { return st->status_item && st->status_item->menu().isVisible(); };
  add_clipboards(*state, s.pasteboard, wayland_session);
  s.panel.mouse_location = []() -> std::optional<ui::Point> {
    return tavlin_platform::pointer_position();
  };
  s.panel.screens = [] {
    std::vector<Screen> screens;
    for (const auto& area : tavlin_platform::screen_areas())
      screens.push_back({area.geometry, area.available});
    return screens;
  };
  return s;
}

std::function<void(const PanelChange&)> panel_request_handler(const DesktopState& state,
                                                              ui::Sender<PanelCommand> commands) {
  struct RequestDesktop {
    uint32_t panel = 0;  // none off X11
    std::unique_ptr<tavlin_platform::x11::Connection> conn;
  };
  auto desktop = std::make_shared<RequestDesktop>();
  if (state.conn && state.panel) desktop->panel = static_cast<uint32_t>(state.panel->native_id());
  return [desktop, commands](const PanelChange& change) {
    namespace x11 = tavlin_platform::x11;
    using Kind = PanelChange::Kind;
    // Opened on the listener's thread, and used there only.
    if (desktop->panel && !desktop->conn) desktop->conn = x11::Connection::open();
    x11::Connection* conn = desktop->conn.get();
    if (conn && change.kind != Kind::None) {
      std::optional<uint32_t> time;
      if (!change.startup_ids.empty()) time = x11::startup_time(change.startup_ids.back());
      if (uint32_t user_time = x11::request_user_time(time, x11::server_time(*conn)))
        x11::hand_user_time(*conn, desktop->panel, user_time);
    }
    switch (change.kind) {
      case Kind::None:
        break;
      case Kind::Toggle:
        commands.send(PanelCommand::toggle(change.requested));
        break;
      case Kind::Show:
        // A panel that is shown already but lost the keyboard gets it back, as a second
        // start of a program brings its window forward.
        commands.send(PanelCommand::show(change.requested));
        commands.send(PanelCommand::refocus());
        break;
      case Kind::Hide:
        commands.send(PanelCommand::hide());
        break;
    }
    if (conn)
      for (const std::string& id : change.startup_ids) x11::end_startup(*conn, id);
  };
}

void close_desktop(DesktopState& state) {
  state.wayland_clipboard.reset();
  state.clipboard.reset();
  if (state.hotkey) state.hotkey->close();
  state.press_conn.reset();
  state.keyboard_conn.reset();
  state.status_title.reset();
  state.status_registered.reset();
  state.status_item.reset();
  state.panel.reset();
  state.toolkit_conn.reset();
  state.conn.reset();
}

}  // namespace tavlin
