// The panel program: one instance of Tavlin per data folder, started into the tray. The
// program Tavlin (app/launch/launcher.cc) runs it when no instance answers; run itself, a
// second start hands its request to the running one and ends.
#include <sys/prctl.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/accessories/accessories.h"
#include "app/launch/hand_over.h"
#include "app/launch/instance_lock.h"
#include "app/launch/launch_args.h"
#include "app/launch/panel_requests.h"
#include "app/launch/private_folder.h"
#include "app/launch/quit_signals.h"
#include "app/launch/x_display.h"
#include "app/shell/desktop_services.h"
#include "app/shell/launch.h"
#include "app/workbench/workbench.h"
#include "base/diagnostic.h"
#include "platform/desktop/appearance.h"
#include "platform/desktop/session_bus.h"
#include "platform/x11/connection.h"
#include "platform/x11/connection_loss.h"
#include "store/database.h"
#include "ui/qt/qt_platform.h"

namespace tavlin {

namespace {

// Asks the instance that holds the lock to show or toggle its panel, with the launcher's
// startup id when it gave one: the exit status once it did (0) or the reason was said (1);
// nothing when it cannot be reached, or when it has gone and `lock` is now this one's.
std::optional<int> hand_to_running_instance(const std::filesystem::path& folder,
                                            const LaunchArgs& args, LockResult& lock) {
  auto socket = panel_request_socket(folder);
  if (!socket) return std::nullopt;
  const HandOver handed = hand_over(folder, *socket, second_start_request(args.toggle), [&] {
    lock = lock_instance(folder);
    return !std::holds_alternative<AlreadyRunning>(lock);
  });
  return exit_status(handed);
}

// Whether an instance may hold the lock of `folder`: its lock file is there.
bool may_hold_an_instance(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(folder / kInstanceLockFile, ec));
}

// The socket of the instance that holds the lock; none (said why) leaves it without one.
std::unique_ptr<PanelRequestListener> listen_for_requests(const std::filesystem::path& folder) {
  auto socket = panel_request_socket(folder);
  if (!socket) {
    tavlin_base::print_diagnostic(
        "a second start can't reach this one: the data folder's path is too long for a "
        "socket, and XDG_RUNTIME_DIR names no private folder");
    return nullptr;
  }
  auto listener = PanelRequestListener::listen(*socket);
  if (!listener) {
    tavlin_base::print_diagnostic(listener.error());
    return nullptr;
  }
  return std::move(*listener);
}

}  // namespace

int main(int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  // Run by Tavlin (launcher.cc): the process started there, under the name users know.
  if (auto launched = launcher_start(std::getenv(kLauncherStartVariable), start)) start = *launched;
  ::unsetenv(kLauncherStartVariable);
  ::prctl(PR_SET_NAME, "Tavlin");
  std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  LaunchArgs args = parse_launch_args(words);
  args.start = start;
  if (args.print != LaunchArgs::Print::Nothing) return print_and_exit_status(args.print);

  // Set by an update's relaunch; not passed on to this instance's own children.
  const char* relaunch = std::getenv(kRelaunchVariable);
  const bool relaunched = relaunch != nullptr;
  const std::string quitting = relaunch ? relaunch : "";
  ::unsetenv(kRelaunchVariable);
  // Before any thread exists, so that only the signal thread takes them.
  watch_quit_signals();

  // The X11 desktop code needs the toolkit on X11 too (XWayland in a Wayland session).
  // The connection that finds the display is the desktop services' own. Looked for first:
  // a start that cannot draw makes nothing on disk.
  DisplayPlan display = plan_display(DisplayEnvironment::current(), words);
  std::unique_ptr<tavlin_platform::x11::Connection> x_connection;
  const bool no_display =
      display.needs_x_display && !(x_connection = tavlin_platform::x11::Connection::open());

  std::optional<std::filesystem::path> folder = data_folder();
  bool owns_folder = false;
  // Without a display only a running instance can still be asked, and only where it left
  // its lock file: locking makes nothing new there.
  if (folder && (!no_display || may_hold_an_instance(*folder))) {
    // Before anything is written there. Without a display this start can only ask a
    // running instance, and changes nothing.
    if (!no_display) {
      const DataFolderCheck checked = check_data_folder(*folder);
      if (checked.said) tavlin_base::print_diagnostic(*checked.said);
      if (checked.refused) return 1;
    }
    // After a relaunch the old instance may still be quitting with the lock held.
    LockResult lock = relaunched ? lock_instance_after(*folder, quitting) : lock_instance(*folder);
    // A second start: the running instance shows its panel. A relaunch or a bench wants a
    // process of its own.
    if (std::holds_alternative<AlreadyRunning>(lock) && !relaunched && !args.bench)
      if (auto status = hand_to_running_instance(*folder, args, lock)) return *status;
    // Without a display, the missing display is the reason to stop, unless another runs.
    auto refusal = lock_refusal(lock, *folder);
    if (refusal && (!no_display || std::holds_alternative<AlreadyRunning>(lock))) {
      tavlin_base::print_diagnostic(*refusal);
      return 1;
    }
    owns_folder = std::holds_alternative<InstanceLock>(lock);
  }
  if (no_display) {
    tavlin_base::print_diagnostic(no_x_display_message(std::getenv("DISPLAY")));
    return 1;
  }

  std::unique_ptr<PanelRequestListener> requests;

  // Widgets for the tray menu; the toolkit runs on this application. "-platform xcb" goes
  // to Qt alone: the environment, which child processes inherit, stays as it was.
  std::vector<char*> qt_words(argv, argv + argc);
  char platform_option[] = "-platform";
  char xcb[] = "xcb";
  if (display.ask_for_xcb)
    qt_words.insert(qt_words.begin() + std::min(argc, 1), {platform_option, xcb});
  int qt_count = static_cast<int>(qt_words.size());
  qt_words.push_back(nullptr);
  // While the toolkit starts, other threads load fontconfig and open the database, which Qt
  // and launch would otherwise wait for in turn. Neither touches Qt: the first thread that
  // makes a Qt object is Qt's main thread.
  ui::qt::FontConfigPreload fontconfig;
  std::future<tavlin_store::OpenedDatabase> database;
  if (folder)
    database = std::async(std::launch::async,
                          [folder = *folder] { return tavlin_store::open_database(folder); });
  QApplication qt_app(qt_count, qt_words.data());
  tavlin_platform::SessionBusConnect session_bus;
  // Both are done by now. Once the event loop runs, Qt may have libdbus start a session bus
  // where none is named, which forks a helper: no thread of ours may be busy then, as the
  // fork would copy a lock it holds.
  fontconfig.wait();
  if (database.valid()) database.wait();
  ui::App app(ui::qt::make_qt_platform());
  // The desktop's light or dark preference is the application's appearance, from the
  // portal's first answer on and at every change. The portal lives on the session's named
  // bus; a bus libdbus would start for want of one has none.
  namespace appearance = tavlin_platform::appearance;
  std::unique_ptr<appearance::ColorSchemeMonitor> color_scheme;
  if (tavlin_platform::session_bus_named())
    color_scheme = std::make_unique<appearance::ColorSchemeMonitor>(
        [&app](appearance::ColorScheme scheme) {
          ui::qt::set_appearance(app, scheme == appearance::ColorScheme::Dark
                                          ? ui::WindowAppearance::Dark
                                          : ui::WindowAppearance::Light);
        });
  std::shared_ptr<DesktopState> desktop;
  LaunchServices services =
      desktop_services(desktop, std::move(x_connection), display.wayland_session);
  services.data_folder = folder;
  if (database.valid()) services.opened_database = database.get();
  services.build_accessories = build_accessories;
  services.commands_ready = [&](ui::Sender<PanelCommand> commands) {
    forward_quit_signals(std::move(commands));
    // Only from here does every way out remove the socket; second starts that come during
    // launch wait for it meanwhile.
    if (owns_folder) requests = listen_for_requests(*folder);
  };
  services.bench_output = {[](const std::string& line) {
                             std::fputs((line + "\n").c_str(), stdout);
                             std::fflush(stdout);
                           },
                           [&requests](int status) {
                             // Ends without unwinding: the socket goes with the listener here.
                             requests.reset();
                             std::fflush(stdout);
                             std::fflush(stderr);
                             std::_Exit(status);
                           }};
  LaunchedApp launched;
  app.run([&](ui::App& a) {
    launched = launch_app(args, a, std::move(services));
    // The end of the X server (a logout) ends the process without a quit: what the
    // accessory has not written yet is written first, as quitting writes it.
    if (launched.workbench)
      tavlin_platform::x11::write_before_connection_loss_exit(
          [&a, root = launched.workbench] {
            root.update(a, [](workbench::Workbench& wb, ui::Context<workbench::Workbench>& cx) {
              workbench::write_pending(wb, cx);
            });
          });
    // Requests that came during launch have waited for the panel.
    if (requests && launched.commands)
      requests->start([carry_out = panel_request_handler(*desktop, *launched.commands), &a](
                          const PanelChange& change, std::function<void()> done) {
        carry_out(change);
        // Runs after the command task's turn at what was just sent (while a paste holds
        // the task, the change waits in its queue behind the paste).
        a.foreground().post(std::move(done));
      });
  });
  tavlin_platform::x11::write_before_connection_loss_exit({});
  // No more requests once the loop has quit; the socket file goes with the listener.
  requests.reset();
  // Pending saves were written before the loop quit. Tear down ours before the toolkit's:
  // the panel's native side holds the toolkit's window, and the toolkit's observers hold
  // copies of the desktop state, so nothing may wait for ~App to let go of them.
  launched = {};
  close_desktop(*desktop);
  return 0;
}

}  // namespace tavlin

int main(int argc, char** argv) { return tavlin::main(argc, argv); }
