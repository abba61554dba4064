// The command to bind, in sway's own configuration: without a global shortcut from sway,
// Tavlin names the command that toggles its panel, and the README has sway users paste it
// after `bindsym … exec`. sway's configuration reads the line before the shell does: it
// takes a backslash as an escape and a comma as the end of a command, so the command is
// bound here as a user binds it, and pressed. Skipped, with the reason, where sway cannot
// start.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/tests/program.h"
#include "app/shell/tests/sway_pointer.h"
#include "testing/sway_session.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::command_to_bind;
using tavlin::testing::eventually;
using tavlin::testing::SwayPointer;
using tavlin::testing::SwaySession;
using tavlin_testing::read_file;

// With TAVLIN_DATA_DIR naming a folder whose name holds what a shell or sway's configuration
// would read otherwise, the command Tavlin gives, bound to a button in sway's configuration
// as `bindsym … exec` binds a key, toggles that instance's panel, and starts no other.
TEST(TavlinInSwaysConfiguration, TheCommandToBindTogglesThisInstance) {
  SwaySession sway;
  if (!sway.running()) GTEST_SKIP() << sway.failure();
  SwayPointer pointer(sway);
  ASSERT_TRUE(pointer.start()) << pointer.log();
  ASSERT_TRUE(pointer.move(640, 360));
  // The user's binding, in a file of sway's configuration that each case writes anew.
  const std::filesystem::path binding = sway.dir() / "binding";
  std::ofstream(binding) << "";
  sway.give(binding);
  std::ofstream(sway.dir() / "config", std::ios::app) << "include " << binding.string() << "\n";
  const std::string program = sway.reachable(TAVLIN_PROGRAM);
  auto panel_shown = [&] {
    return !sway.output("xdotool search --onlyvisible --name '^Tavlin$'").empty();
  };

  const char* const names[] = {
      "my data", "Ada's", "$HOME and $5", "say \"hi\"", "a,b", "Ada's $HOME, \"data\" too",
  };
  int run = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::filesystem::path folder = sway.dir() / name;
    tavlin::testing::seed(folder);
    sway.give(folder);
    const std::filesystem::path log = sway.dir() / ("tavlin-" + std::to_string(++run) + ".log");
    const pid_t tavlin =
        sway.start(sway.on_private_bus({program}),
                   {"TAVLIN_DATA_DIR=" + folder.string(), "QT_QPA_PLATFORM=xcb"}, log);
    // No tray and no global shortcut: the start shows the panel, and names the command.
    ASSERT_TRUE(SwaySession::wait_for_text(log, "so the panel is shown now")) << read_file(log);
    ASSERT_TRUE(eventually(panel_shown)) << read_file(log);
    const std::string command = command_to_bind(read_file(log));
    ASSERT_FALSE(command.empty()) << read_file(log);

    std::ofstream(binding) << "bindsym --whole-window BTN_EXTRA exec " << command << "\n";
    ASSERT_EQ(sway.run("swaymsg reload"), 0);
    ASSERT_TRUE(pointer.button(BTN_EXTRA));
    EXPECT_TRUE(eventually([&] { return !panel_shown(); })) << command << "\n" << read_file(log);
    ASSERT_TRUE(pointer.button(BTN_EXTRA));
    EXPECT_TRUE(eventually(panel_shown)) << command << "\n" << read_file(log);

    ::kill(-tavlin, SIGTERM);
    SwaySession::wait(tavlin, std::chrono::seconds(30));
    // dbus-run-session ends at once, Tavlin after it: its panel must be gone before the next
    // case looks for one.
    EXPECT_TRUE(eventually([&] { return !panel_shown(); })) << "this instance did not quit";
  }
  // A command sway had broken would have started a Tavlin on the default data folder.
  EXPECT_FALSE(std::filesystem::exists(sway.dir() / "home" / ".local" / "share" / "tavlin"));
}

}  // namespace
