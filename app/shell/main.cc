// The program Tavlin: one instance per data folder, started into the tray.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "app/accessories/accessories.h"
#include "app/launch/instance_lock.h"
#include "app/launch/launch_args.h"
#include "app/launch/quit_signals.h"
#include "app/shell/desktop_services.h"
#include "app/shell/launch.h"
#include "base/diagnostic.h"
#include "ui/qt/qt_platform.h"

namespace tavlin {

int main(int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  // Set by an update's relaunch; not passed on to this instance's own children.
  const bool relaunched = std::getenv("TAVLIN_RELAUNCHED") != nullptr;
  ::unsetenv("TAVLIN_RELAUNCHED");
  // Before any thread exists, so that only the signal thread takes them.
  watch_quit_signals();

  std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  LaunchArgs args = parse_launch_args(words);
  args.start = start;

  std::optional<std::filesystem::path> folder = data_folder();
  if (folder) {
    // After a relaunch the old instance may still be quitting with the lock held.
    LockResult lock = relaunched ? lock_instance_waiting(*folder, std::chrono::seconds(5))
                                 : lock_instance(*folder);
    if (auto refusal = lock_refusal(lock, *folder)) {
      tavlin_base::print_diagnostic(*refusal);
      return 1;
    }
  }

  // Widgets for the tray menu; the toolkit runs on this application.
  QApplication qt_app(argc, argv);
  ui::App app(ui::qt::make_qt_platform());
  std::shared_ptr<DesktopState> desktop;
  LaunchServices services = desktop_services(desktop);
  services.data_folder = folder;
  services.build_accessories = build_accessories;
  services.commands_ready = forward_quit_signals;
  services.bench_output = {[](const std::string& line) {
                             std::fputs((line + "\n").c_str(), stdout);
                             std::fflush(stdout);
                           },
                           [](int status) {
                             std::fflush(stdout);
                             std::fflush(stderr);
                             std::_Exit(status);
                           }};
  LaunchedApp launched;
  app.run([&](ui::App& a) { launched = launch_app(args, a, std::move(services)); });
  // Pending saves were written before the loop quit. Tear down ours before the toolkit's:
  // the panel's native side holds the toolkit's window, and the toolkit's observers hold
  // copies of the desktop state, so nothing may wait for ~App to let go of them.
  launched = {};
  close_desktop(*desktop);
  return 0;
}

}  // namespace tavlin

int main(int argc, char** argv) { return tavlin::main(argc, argv); }
