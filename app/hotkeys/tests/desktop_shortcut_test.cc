#include "app/hotkeys/desktop_shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace tavlin::hotkeys {
namespace {

namespace fs = std::filesystem;

TEST(PortalTrigger, TheSettingInTheFreedesktopShortcutsFormat) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"alt+Space", "ALT+space"},
      {"ctrl+alt+KeyJ", "CTRL+ALT+j"},
      {"cmd+KeyK", "LOGO+k"},
      {"shift+super+Digit1", "SHIFT+LOGO+1"},
      {"alt + Space", "ALT+space"},
      {"ALT+keyk", "ALT+k"},
      {"F5", "F5"},
      {"shift+F12", "SHIFT+F12"},
      {"ctrl+ArrowUp", "CTRL+Up"},
      {"ctrl+Enter", "CTRL+Return"},
      {"alt+BracketLeft", "ALT+bracketleft"},
      {"ctrl+Backquote", "CTRL+grave"},
      {"ctrl+PageDown", "CTRL+Page_Down"},
      {"alt+Numpad7", "ALT+KP_7"},
      {"MediaTrackPrevious", "XF86AudioPrev"},
      {"alt+IntlRo", std::nullopt},  // no keysym of its own
      {"opt+KeyK", std::nullopt},    // does not parse
      {"", std::nullopt},
  };
  for (const auto& [text, trigger] : cases) EXPECT_EQ(portal_trigger(text), trigger) << text;
}

class ToggleCommand : public ::testing::Test {
 protected:
  fs::path program(const fs::path& folder, mode_t mode = 0755) {
    fs::create_directories(folder);
    const fs::path path = folder / "Tavlin";
    tavlin_testing::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
  tavlin_testing::TempDir dir;
};

TEST_F(ToggleCommand, TheShortNameWhereThePathFindsThisProgram) {
  const fs::path ours = program(dir / "bin");
  const std::string bin = (dir / "bin").string();
  EXPECT_EQ(toggle_command(ours, "/nonexistent:" + bin), "Tavlin --toggle");
  EXPECT_EQ(toggle_command(ours, bin + "/"), "Tavlin --toggle");
  // A file by that name that is no program does not count.
  program(dir / "other", 0644);
  EXPECT_EQ(toggle_command(ours, (dir / "other").string() + ":" + bin), "Tavlin --toggle");
}

TEST_F(ToggleCommand, TheFullPathElsewhere) {
  const fs::path ours = program(dir / "opt" / "tavlin" / "bin");
  const std::string full = ours.string() + " --toggle";
  // Not on PATH, another Tavlin first, or found only through a relative entry (the
  // desktop runs the command from a folder of its own).
  EXPECT_EQ(toggle_command(ours, ""), full);
  EXPECT_EQ(toggle_command(ours, "/usr/bin:/bin"), full);
  program(dir / "first");
  EXPECT_EQ(toggle_command(ours, (dir / "first").string() + ":" + ours.parent_path().string()),
            full);
  const fs::path before = fs::current_path();
  fs::current_path(ours.parent_path());
  EXPECT_EQ(toggle_command(ours, ".:bin"), full);
  fs::current_path(before);
}

TEST_F(ToggleCommand, APathThatASplitterWouldBreakIsQuoted) {
  EXPECT_EQ(toggle_command(program(dir / "my apps"), ""),
            "'" + (dir / "my apps" / "Tavlin").string() + "' --toggle");
  EXPECT_EQ(toggle_command(program(dir / "ada's $HOME"), ""),
            "'" + dir.path().string() + "/ada'\\''s $HOME/Tavlin' --toggle");
}

}  // namespace
}  // namespace tavlin::hotkeys
