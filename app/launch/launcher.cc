// The program Tavlin as the desktop runs it: a second start ("Tavlin", "Tavlin --toggle" from
// the desktop's own shortcut) hands its request to the running instance without loading the
// toolkit's libraries; otherwise it becomes the panel program beside it, tavlin-panel, with
// the same words, which starts an instance (or says why not).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/launch/hand_over.h"
#include "app/launch/instance_lock.h"
#include "app/launch/launch_args.h"
#include "app/launch/panel_requests.h"
#include "base/diagnostic.h"
#include "platform/update/install_folder.h"

namespace {

using namespace tavlin;

// Only a plain second start is handed over here: an update's relaunch and a bench want a
// process of their own, and anything unusual is left to the panel program. The exit status
// once handed over; nothing when the panel program is to run.
std::optional<int> handed_over(const LaunchArgs& args) {
  if (std::getenv(kRelaunchVariable) || args.bench) return std::nullopt;
  // Without $HOME the passwd entry names it, which a program linked on its own cannot ask
  // for (the system's name services are shared libraries): the panel program does.
  auto folder = data_folder([] { return std::optional<std::filesystem::path>(); });
  if (!folder) return std::nullopt;
  auto socket = panel_request_socket(*folder);
  if (!socket) return std::nullopt;
  // The panel program takes the lock that is found free, or hands over if it loses the race.
  return exit_status(hand_over(*folder, *socket, second_start_request(args.toggle),
                               [&] { return lock_is_free(*folder); }));
}

// Started from the copy an interrupted update set aside, with nothing left at the install
// path, the copy goes back there first. Where this program is then.
std::filesystem::path put_back_if_set_aside(const std::filesystem::path& self) {
  namespace update = tavlin_platform::update;
  const auto moved = update::put_back_aside_install(self, update::work_folder());
  if (!moved) {
    tavlin_base::print_diagnostic(moved.error());
    return self;
  }
  return moved->value_or(self);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  LaunchArgs args = parse_launch_args(words);
  if (args.print != LaunchArgs::Print::Nothing) return print_and_exit_status(args.print);
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) self = put_back_if_set_aside(self);
  if (auto status = handed_over(args)) return *status;

  // Beside this program, wherever it was started from (a link, PATH).
  if (ec) {
    tavlin_base::print_diagnostic("can't find the panel program: " + ec.message());
    return 1;
  }
  const auto panel = self.parent_path() / kPanelProgram;
  // The ready line counts from this process's start, not the panel program's.
  ::setenv(kLauncherStartVariable, launcher_start_text(start).c_str(), 1);
  std::vector<char*> panel_argv(argv, argv + argc);
  panel_argv.push_back(nullptr);
  ::execv(panel.c_str(), panel_argv.data());
  tavlin_base::print_diagnostic("can't start " + panel.string() + ": " + std::strerror(errno));
  return 1;
}
