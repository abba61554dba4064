/*
 * Tests launch-time parsing: the command-line table for parse_launch_args, where the data folder
 * comes from in the environment, the launcher's start time taken from text, and the millisecond
 * and ready texts. Every case sets or clears each environment variable it uses, through ScopedEnv,
 * so no test depends on the caller's environment.
 */
#include "app/launch/launch_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/latency/latency.h"
#include "core/settings/settings.h"
#include "testing/temp_dir.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

TEST(LaunchArgs, CommandLine) {
  using Print = LaunchArgs::Print;
  struct Case {
    std::vector<std::string_view> args;
    bool bench;
    size_t runs;
    bool toggle = false;
    Print print = Print::Nothing;
  };
  // The count defaults to 100 whenever it is missing or unreadable; "+7" is taken and "-3" is not;
  // it must fit in 64 bits, so 18446744073709551615 is taken and one more falls back to 100. Only
  // the word right after the first --bench is read as the count, and nothing after that word is
  // read: "--bench --toggle" spends --toggle as a bad count, and a later --help is ignored. Only
  // the exact spellings count, and of --version and --help the first one wins.
  const Case cases[] = {
      {{}, false, 100},
      {{"--verbose"}, false, 100},
      {{"--bench"}, true, 100},
      {{"--bench", "5"}, true, 5},
      {{"--bench", "+7"}, true, 7},
      {{"--bench", "0"}, true, 0},
      {{"--bench", "-3"}, true, 100},
      {{"--bench", "x"}, true, 100},
      {{"--bench", "+"}, true, 100},
      {{"--bench", "-"}, true, 100},
      {{"--bench", ""}, true, 100},
      {{"--bench", "12a"}, true, 100},
      {{"--bench", "18446744073709551615"}, true, 18446744073709551615u},
      {{"--bench", "18446744073709551616"}, true, 100},
      {{"other", "--bench", "3"}, true, 3},
      {{"--bench", "3", "--bench", "9"}, true, 3},
      {{"--toggle"}, false, 100, true},
      {{"x", "--toggle", "--bench", "2"}, true, 2, true},
      {{"--bench", "2", "--toggle"}, true, 2, false},  // after the count: ignored
      {{"--bench", "--toggle"}, true, 100, false},     // read as the count
      {{"--Toggle", "-toggle"}, false, 100, false},
      {{"--help"}, false, 100, false, Print::Help},
      {{"--toggle", "--version"}, false, 100, true, Print::Version},
      {{"--version", "--help"}, false, 100, false, Print::Version},  // the first one
      {{"--bench", "3", "--help"}, true, 3, false, Print::Nothing},  // after the count
      {{"-h", "-V", "--Help", "-version", "--bogus"}, false, 100, false, Print::Nothing},
  };
  for (const auto& c : cases) {
    LaunchArgs got = parse_launch_args(c.args);
    EXPECT_EQ(got.bench, c.bench) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.bench_runs, c.runs) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.toggle, c.toggle) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.print, c.print) << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchArgs, DataFolderFollowsXdgDataHome) {
  using tavlin_testing::ScopedEnv;
  struct Case {
    const char* tavlin_data_dir;
    const char* xdg_data_home;
    const char* home;
    std::optional<std::filesystem::path> want;
  };
  // TAVLIN_DATA_DIR wins even when empty (the working folder); otherwise XDG_DATA_HOME plus
  // "tavlin" when it is absolute, a trailing slash making no difference; otherwise HOME plus
  // ".local/share/tavlin".
  const Case cases[] = {
      {"/d", "/x", "/home/u", "/d"},
      {"", "/x", "/home/u", ""},  // tavlin.db in the working folder
      {nullptr, "/x", "/home/u", "/x/tavlin"},
      {nullptr, "/x/", "/home/u", "/x/tavlin"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/tavlin"},
      {nullptr, "", "/home/u", "/home/u/.local/share/tavlin"},
      {nullptr, "relative/data", "/home/u", "/home/u/.local/share/tavlin"},  // not absolute
      {nullptr, "/x", nullptr, "/x/tavlin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tavlin_data_dir ? c.tavlin_data_dir : "-") + " " +
                 (c.xdg_data_home ? c.xdg_data_home : "-") + " " + (c.home ? c.home : "-"));
    ScopedEnv data("TAVLIN_DATA_DIR", c.tavlin_data_dir);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(data_folder(), c.want);
  }

  // Without HOME the passwd entry's home, and never a shared folder such as /tmp.
  ScopedEnv data("TAVLIN_DATA_DIR", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  // With all three unset the passwd entry's home is used, and with no entry there is no data
  // folder at all.
  auto pw = tavlin_core::settings::passwd_home();
  if (pw)
    EXPECT_EQ(data_folder(), *pw / ".local/share/tavlin");
  else
    EXPECT_EQ(data_folder(), std::nullopt);
  ASSERT_NE(data_folder(), std::filesystem::path("/tmp/.local/share/tavlin"));
  // A caller that cannot ask the passwd entry.
  EXPECT_EQ(data_folder([] { return std::optional<std::filesystem::path>(); }), std::nullopt);
  EXPECT_EQ(data_folder([] { return std::optional<std::filesystem::path>("/home/p"); }),
            std::filesystem::path("/home/p/.local/share/tavlin"));
}

// The instant Tavlin hands the panel program it runs, from which the ready line counts.
TEST(LaunchArgs, TheLaunchersStartIsTakenOnlyWhenItIsOne) {
  const auto now = std::chrono::steady_clock::now();
  const auto earlier = now - 3ms;
  // The text round-trips to the same instant, up to and including now.
  EXPECT_EQ(launcher_start(launcher_start_text(earlier).c_str(), now), earlier);
  EXPECT_EQ(launcher_start(launcher_start_text(now).c_str(), now), now);
  const std::string later = launcher_start_text(now + 1s);
  // Refused: unset, empty, signed, trailing or leading characters, a number too large, and an
  // instant after now.
  for (const char* text : {static_cast<const char*>(nullptr), "", "-5", "+5", "12x", " 12",
                           "99999999999999999999999", later.c_str()})
    EXPECT_EQ(launcher_start(text, now), std::nullopt) << (text ? text : "unset");
}

TEST(LaunchArgs, MillisecondText) {
  EXPECT_EQ(latency::millisecond_text(120ms), "120.0 ms");
  EXPECT_EQ(latency::millisecond_text(0ns), "0.0 ms");
  EXPECT_EQ(latency::millisecond_text(1234567ns), "1.2 ms");
  // Rounded to one decimal: 1.234567 ms shows as 1.2, and 1.250001 ms, just over the half, as 1.3.
  EXPECT_EQ(latency::millisecond_text(1250001ns), "1.3 ms");
  EXPECT_EQ(latency::millisecond_text(61s), "61000.0 ms");

  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(ready_message(t, t + 120ms), "ready in 120.0 ms");
  // An end before the start shows 0.0 ms, never a negative time.
  EXPECT_EQ(ready_message(t + 5ms, t), "ready in 0.0 ms");
}

}  // namespace
}  // namespace tavlin
