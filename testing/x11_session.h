// What the tests of the program on an X server share: shell commands, polling, keys and
// text typed with xdotool, a data folder that names a free hot key, the stored values, a
// window manager (openbox), a tray host (trayer) and an X server of a test's own, each for
// the life of one object.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/queries.h"

namespace tavlin::testing {

// The command's standard output, trimmed.
inline std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls `done` until it holds or 20 s have passed; a wait, not a speed check.
template <class F>
bool eventually(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Keys pressed in turn, as xdotool names them, `delay_ms` apart.
inline void key(const std::string& keys, int delay_ms = 30) {
  run("timeout 10 xdotool key --delay " + std::to_string(delay_ms) + " " + keys);
}

// Text typed into the window in front; `text` holds no single quote.
inline void type(const std::string& text, int delay_ms = 20) {
  run("timeout 10 xdotool type --delay " + std::to_string(delay_ms) + " '" + text + "'");
}

// A free hot key: openbox keeps alt+space for its window menu.
constexpr const char* kHotkey = "ctrl+alt+KeyJ";
constexpr const char* kHotkeyKeys = "ctrl+alt+j";

// A data folder whose settings name the hot key and turn rate fetches off (no network
// here; the calculator's sample sheet names a currency), plus `sql`.
inline void seed(const std::filesystem::path& folder, const std::string& sql = "") {
  auto db = tavlin_store::open(folder);
  std::string all = std::string("INSERT INTO settings VALUES ('hotkey', '") + kHotkey +
                    "'), ('fetch_rates', '0');" + sql;
  ASSERT_TRUE(db.execute_batch(all.c_str()));
}

namespace detail {
inline std::optional<std::string> stored(const std::filesystem::path& folder, bool state,
                                         std::string_view key) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  tavlin_store::Connection connection(db);
  return state ? tavlin_store::get_state(connection, key)
               : tavlin_store::get_setting(connection, key);
}
}  // namespace detail

// A setting or a state value as the program has stored it in `folder`, read beside it.
inline std::optional<std::string> stored_setting(const std::filesystem::path& folder,
                                                 std::string_view key) {
  return detail::stored(folder, false, key);
}
inline std::optional<std::string> stored_state(const std::filesystem::path& folder,
                                               std::string_view key) {
  return detail::stored(folder, true, key);
}

// The stored clips, newest first, as "text|bundle" ("text|" without a program).
inline std::vector<std::string> stored_clips(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  tavlin_store::Connection connection(db);
  auto rows = tavlin_store::Statement::prepare(
      connection, "SELECT text, coalesce(bundle, '') FROM clips ORDER BY copied DESC, id DESC");
  while (rows && rows.value().step().value_or(false))
    out.push_back(rows.value().text_column(0).value_or("") + "|" +
                  rows.value().text_column(1).value_or(""));
  return out;
}

inline bool stored(const std::filesystem::path& folder, const std::string& clip) {
  auto clips = stored_clips(folder);
  return std::find(clips.begin(), clips.end(), clip) != clips.end();
}

// The id of a visible window whose title matches `title` (a regular expression), once there
// is one; empty when none shows within 10 s.
inline std::string wait_for_window(const std::string& title) {
  return run("timeout 10 xdotool search --sync --onlyvisible --name '" + title + "'");
}

// A window's place on the screen and its size, as xdotool reports them; zeros when it
// reports nothing (no such window).
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
inline WindowGeometry window_geometry(const std::string& id) {
  WindowGeometry geometry;
  std::istringstream shell(run("timeout 10 xdotool getwindowgeometry --shell " + id));
  for (std::string line; std::getline(shell, line);) {
    for (auto [key, value] :
         {std::pair{"X=", &geometry.x}, std::pair{"Y=", &geometry.y},
          std::pair{"WIDTH=", &geometry.width}, std::pair{"HEIGHT=", &geometry.height}}) {
      if (line.rfind(key, 0) == 0) *value = std::atoi(line.c_str() + std::strlen(key));
    }
  }
  return geometry;
}

// Presses the hot key, waits for the panel and gives it the focus; the panel's window id,
// empty when it did not show.
inline std::string show_panel() {
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  std::string id = wait_for_window("^Tavlin$");
  if (!id.empty()) run("timeout 10 xdotool windowactivate --sync " + id);
  return id;
}

// A child process started with `argv`, ended with SIGTERM.
struct Child {
  pid_t pid = -1;
  template <class... Args>
  explicit Child(const char* file, Args... args) {
    pid = fork();
    if (pid == 0) {
      execlp(file, file, args..., static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

struct WindowManager {
  Child openbox{"openbox", "--sm-disable"};
  // Waits for this openbox to run the screen: the check window an earlier openbox named stays
  // on the root after it quit, but its process id and the list of what it supports go.
  WindowManager() {
    const std::string ours = "_OPENBOX_PID(CARDINAL) = " + std::to_string(openbox.pid);
    eventually([&] {
      return run("timeout 5 xprop -root _OPENBOX_PID") == ours &&
             run("timeout 5 xprop -root _NET_SUPPORTED").find("_NET_ACTIVE_WINDOW") !=
                 std::string::npos;
    });
  }
};

// trayer, the XEmbed tray of lightweight desktops, along the top right of the screen.
struct Tray {
  Child trayer{"trayer",  "--edge", "top",      "--align", "right",         "--widthtype", "pixel",
               "--width", "120",    "--height", "24",      "--SetDockType", "true"};
  Tray() {
    eventually(
        [] { return !run("timeout 5 xdotool search --onlyvisible --class trayer").empty(); });
  }
};

// An X server of the test's own (Xvfb), named by DISPLAY for the life of the object, for
// tests that end it under the program: `pid` is the server's.
struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"; empty when it did not start
  std::optional<std::string> outer;  // DISPLAY before

  XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      // Xvfb writes the display number it took to this descriptor once it listens.
      fcntl(fds[1], F_SETFD, 0);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
             "0", "1280x800x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return;
    display = ":" + number;
    if (const char* was = std::getenv("DISPLAY")) outer = was;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~XServer() {
    // DISPLAY is as it was: changed only once the server took a display.
    if (outer)
      setenv("DISPLAY", outer->c_str(), 1);
    else if (!display.empty())
      unsetenv("DISPLAY");
    end();
  }
  // Kills the server by its process id, as a session's end takes it away.
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
};

}  // namespace tavlin::testing
