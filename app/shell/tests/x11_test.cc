// Tavlin on a real X server with a window manager (run under xvfb-run): the hot key toggles
// the panel, keys reach it, switching accessories is saved, Escape and focus loss hide it,
// SIGTERM quits; copies in another program are kept and pasted back.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/shell/tests/program.h"
#include "platform/x11/connection.h"
#include "platform/x11/startup.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::kHotkeyKeys;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::stored;
using tavlin::testing::stored_clips;
using tavlin::testing::stored_setting;
using tavlin::testing::wait_for_window;
using tavlin::testing::WindowManager;

std::string visible_panel() {
  return run("timeout 10 xdotool search --onlyvisible --name '^Tavlin$'");
}

TEST(TavlinOnX11, HotKeyTogglesKeysSwitchAccessoriesAndEscapeHides) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_EQ(tavlin.err_text.find("can't register"), std::string::npos) << tavlin.err_text;
  EXPECT_TRUE(visible_panel().empty());  // launch ends with the panel hidden

  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;

  run("timeout 10 xdotool key ctrl+2");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "calculator"; }));
  run("timeout 10 xdotool key ctrl+9");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "contacts"; }));
  run("timeout 10 xdotool key ctrl+Tab");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "notepad"; }));

  run("timeout 10 xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));

  // The hot key shows it again and then hides it.
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return !visible_panel().empty(); }));
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Shown at launch (no tray under Xvfb, and openbox holds alt+space) and again from the hot
// key: another window taking focus hides the panel, unless hide_on_blur is off.
TEST(TavlinOnX11, FocusLossHidesThePanelUnlessTurnedOff) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  // Started once the first panel is up: a window mapped while openbox is still starting
  // can stay unmanaged and unmapped.
  pid_t other = -1;
  std::string window;
  auto other_window = [&] {
    if (other < 0) {
      other = fork();
      if (other == 0) {
        execlp("xmessage", "xmessage", "-title", "Other", "another program",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      window = wait_for_window("^Other$");
    }
    return window;
  };

  for (bool hide_on_blur : {true, false}) {
    SCOPED_TRACE(hide_on_blur ? "hide_on_blur on" : "hide_on_blur off");
    tavlin_testing::TempDir dir;
    if (!hide_on_blur) {
      auto db = tavlin_store::open(dir.path());
      ASSERT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('hide_on_blur', '0');"));
    }
    Program tavlin(dir.path(), {}, "xcb");
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: neither a tray nor a global hot key"))
        << tavlin.err_text;
    std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return run("timeout 10 xdotool getactivewindow") == panel; }));

    ASSERT_FALSE(other_window().empty());
    run("timeout 10 xdotool windowactivate --sync " + window);
    if (hide_on_blur) {
      EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(visible_panel().empty());
    }
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }

  // Shown from the hot key, over the other window, three times in a row.
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    run("timeout 10 xdotool windowactivate --sync " + other_window());
    run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
    std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return run("timeout 10 xdotool getactivewindow") == panel; }));
    run("timeout 10 xdotool windowactivate --sync " + other_window());
    EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
  }
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
}

// Another program copies: xclip offers `text` as `target` on the CLIPBOARD selection.
// xclip stays behind to serve the selection: its output must not hold a pipe open.
void xclip_copy(const std::string& text, const std::string& target = "UTF8_STRING") {
  std::string command =
      "printf %s '" + text + "' | xclip -selection clipboard -t '" + target + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << text;
}

// The paste target (paste_target.cc) in front: it writes its text to `pasted` at each change.
struct PasteTarget {
  explicit PasteTarget(const std::filesystem::path& pasted) : pid(fork()) {
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test, nor keep its lock
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      execl(PASTE_TARGET, PASTE_TARGET, pasted.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    window = wait_for_window("^Paste target$");
    if (!window.empty()) run("timeout 10 xdotool windowactivate --sync " + window);
  }
  ~PasteTarget() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid;
  std::string window;
};

// Texts copied in another program are kept, with that program named only when it made the
// copy (a password manager's are not kept); the Clipboard accessory finds one by a typed
// filter and Enter pastes it into the program in front.
TEST(TavlinOnX11, ClipboardKeepsCopiesAndPastesTheChosenOneIntoTheProgramInFront) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;

  auto pasted = dir.path() / "pasted";
  PasteTarget target(pasted);
  ASSERT_FALSE(target.window.empty());

  // Copied in the program itself: its clip names it.
  run("timeout 10 xdotool type --delay 20 'alpha one'");
  run("timeout 10 xdotool key ctrl+a ctrl+c BackSpace");
  EXPECT_TRUE(eventually([&] { return stored(dir.path(), "alpha one|PasteTarget"); }))
      << tavlin.err_text;
  // Copied by xclip, which has no window, while the paste target is in front: no program is
  // named, least of all the one in front.
  for (const char* text : {"beta two", "gamma three"}) {
    xclip_copy(text);
    EXPECT_TRUE(eventually([&] { return stored(dir.path(), text + std::string("|")); })) << text;
  }
  xclip_copy("hunter2", "x-kde-passwordManagerHint");
  xclip_copy("delta four");
  ASSERT_TRUE(eventually([&] { return stored(dir.path(), "delta four|"); }));
  for (const auto& clip : stored_clips(dir.path()))
    EXPECT_EQ(clip.find("hunter2"), std::string::npos) << clip;

  std::string panel = show_panel();
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  run("timeout 10 xdotool key ctrl+4");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "clipboard"; }));
  run("timeout 10 xdotool type --delay 20 'BETA'");
  run("timeout 10 xdotool key Return");
  EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
  EXPECT_TRUE(eventually([&] { return tavlin_testing::read_file(pasted) == "beta two"; }))
      << tavlin_testing::read_file(pasted) << "\n"
      << tavlin.err_text;
  // Copied back, the clip moved to the front and was not stored again.
  EXPECT_TRUE(eventually([&] {
    auto clips = stored_clips(dir.path());
    return !clips.empty() && clips.front() == "beta two|" && clips.size() == 4;
  }));

  // Ctrl+C puts a clip on the clipboard only: the text selected since stays the primary
  // selection, which a middle click pastes.
  run("printf %s 'selected elsewhere' | xclip -selection primary >/dev/null 2>&1");
  ASSERT_TRUE(eventually(
      [&] { return run("timeout 10 xclip -selection primary -o") == "selected elsewhere"; }));
  ASSERT_FALSE(show_panel().empty()) << tavlin.err_text;
  run("timeout 10 xdotool key --delay 50 Down ctrl+c");
  EXPECT_TRUE(
      eventually([&] { return run("timeout 10 xclip -selection clipboard -o") == "delta four"; }));
  EXPECT_EQ(run("timeout 10 xclip -selection primary -o"), "selected elsewhere");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// What the clipboard held when Tavlin started is no clip, also once the panel took the focus;
// the first copy after the start is one.
TEST(TavlinOnX11, TheCopyMadeBeforeTheStartIsNoClip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  xclip_copy("copied before the start");
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  ASSERT_FALSE(show_panel().empty()) << tavlin.err_text;
  xclip_copy("copied after the start");
  ASSERT_TRUE(eventually([&] { return stored(dir.path(), "copied after the start|"); }))
      << tavlin.err_text;
  EXPECT_EQ(stored_clips(dir.path()), std::vector<std::string>{"copied after the start|"});

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Enter pastes the chosen clip into a terminal as into other programs: xterm pastes the
// PRIMARY selection on the paste key (and reads Ctrl+V as "insert the next key literally"),
// the Qt and Tk text boxes paste CLIPBOARD. Each gets exactly the older of two new clips,
// which the clipboard still holds afterwards.
TEST(TavlinOnX11, EnterPastesTheChosenClipIntoATerminalAndIntoTextBoxes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  for (const char* program : {"xterm", "wish"})
    ASSERT_FALSE(run(std::string("command -v ") + program).empty())
        << program << " is not installed (scripts/install-deps installs it)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;

  using tavlin::testing::Child;
  using Start = std::function<std::unique_ptr<Child>(const std::string& pasted)>;
  const struct {
    std::string name;
    std::string title;
    Start start;
  } targets[] = {
      // In raw mode, without echo: cat writes each byte the terminal sends as it comes.
      {"xterm", "xterm paste target",
       [](const std::string& pasted) {
         return std::make_unique<Child>("env", "LC_ALL=C.UTF-8", "xterm", "-T",
                                        "xterm paste target", "-e", "sh", "-c",
                                        ("stty raw -echo && exec cat > '" + pasted + "'").c_str());
       }},
      {"Qt", "Paste target",
       [](const std::string& pasted) {
         return std::make_unique<Child>("env", "QT_QPA_PLATFORM=xcb", PASTE_TARGET, pasted.c_str());
       }},
      {"Tk", "Tk paste target",
       [](const std::string& pasted) {
         return std::make_unique<Child>("wish", TK_PASTE_TARGET, pasted.c_str());
       }},
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    const std::string pasted = (dir.path() / (target.name + ".pasted")).string();
    auto program = target.start(pasted);
    const std::string window = wait_for_window("^" + target.title + "$");
    ASSERT_FALSE(window.empty());
    // The terminal's reader has started once its output file is there.
    if (target.name == "xterm") {
      ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pasted); }));
    }
    run("timeout 10 xdotool windowactivate --sync " + window);

    const std::string older = "older for " + target.name + ":\tbl\u00e5b\u00e6r";
    const std::string newer = "newer for " + target.name;
    for (const std::string& text : {older, newer}) {
      xclip_copy(text);
      ASSERT_TRUE(eventually([&] { return stored(dir.path(), text + "|"); })) << text;
    }
    ASSERT_FALSE(show_panel().empty()) << tavlin.err_text;
    run("timeout 10 xdotool key ctrl+4");
    ASSERT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "clipboard"; }));
    run("timeout 10 xdotool key --delay 50 Down Return");
    EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
    EXPECT_TRUE(eventually([&] { return tavlin_testing::read_file(pasted) == older; }))
        << testing::PrintToString(tavlin_testing::read_file(pasted)) << "\n"
        << tavlin.err_text;
    EXPECT_EQ(run("timeout 10 xclip -selection clipboard -o"), older);
  }

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// A launcher's startup id whose time lies days ahead of the server's clock: were it the
// panel's, the server would ignore every copy until its clock got there, and Enter on a
// clip would paste what the clipboard held before.
TEST(TavlinOnX11, AStartupTimeAheadOfTheServersClockStillLetsAClipBePasted) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  auto pasted = dir.path() / "pasted";
  PasteTarget target(pasted);
  ASSERT_FALSE(target.window.empty());
  for (const char* text : {"older clip", "newest clip"}) {
    xclip_copy(text);
    ASSERT_TRUE(eventually([&] { return stored(dir.path(), text + std::string("|")); })) << text;
  }

  auto conn = tavlin_platform::x11::Connection::open();
  ASSERT_TRUE(conn);
  const uint32_t ahead = tavlin_platform::x11::server_time(*conn) + 10u * 24 * 60 * 60 * 1000;
  Program second(dir.path(), {}, "xcb",
                 {{"DESKTOP_STARTUP_ID", "launcher/Tavlin/1-0-xvfb_TIME" + std::to_string(ahead)}});
  EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
  const std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  ASSERT_TRUE(eventually([&] { return run("timeout 10 xdotool getactivewindow") == panel; }));
  run("timeout 10 xdotool key ctrl+4");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "clipboard"; }));
  run("timeout 10 xdotool type --delay 20 'older'");
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run(std::string("import -window root ") + shot);
  run("timeout 10 xdotool key Return");
  EXPECT_TRUE(eventually([&] { return tavlin_testing::read_file(pasted) == "older clip"; }))
      << tavlin_testing::read_file(pasted) << "\n"
      << tavlin.err_text;

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
