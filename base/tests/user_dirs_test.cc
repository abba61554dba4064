/*
 * Tests reading the desktop's user-folder setting. parse_user_dir is checked on comments, blanks,
 * line endings, escapes, the last line winning, and the forms that turn a folder off or are not
 * the setting's. user_dir is checked choosing its file from XDG_CONFIG_HOME or from the home's
 * .config folder.
 */
#include "base/user_dirs.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavlin_base {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, ReadsTheLineAsXdgUserDirsWritesIt) {
  // Any absolute home works; "$HOME" in a value is replaced by it.
  const fs::path home = "/home/kari";
  struct Case {
    const char* text;
    // nullopt means no folder: either no usable line, or the line turns the folder off.
    std::optional<fs::path> documents;
  } cases[] = {
      {"# This file is written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenter\"\n",
       "/home/kari/Dokumenter"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/kari\"", "/srv/docs/kari"},
      {"  XDG_DOCUMENTS_DIR =\t\"$HOME//Mine dokumenter/\"\r\n", "/home/kari/Mine dokumenter/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Sm\\\"\\\\rt\"", "/home/kari/Sm\"\\rt"},
      // The last line counts, also when it turns the folder off.
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"", "/home/kari/B"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME\"", std::nullopt},
      // Off, or not the setting's form: nothing.
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"/home/kari\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"/\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"Dokumenter\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEDokumenter\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/Dokumenter", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumenter", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"~/Dokumenter\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"${HOME}/Dokumenter\"", std::nullopt},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Dokumenter\"", std::nullopt},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/Dokumenter\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"", std::nullopt},
      {"", std::nullopt},
  };
  // Each case asks for DOCUMENTS, so the DESKTOP line and the near-miss DIRS key are skipped.
  for (const auto& c : cases)
    EXPECT_EQ(parse_user_dir(c.text, "DOCUMENTS", home), c.documents) << c.text;
  // A NUL inside the value: no path holds one.
  EXPECT_EQ(parse_user_dir(std::string_view("XDG_DOCUMENTS_DIR=\"/a\0b\"", 24), "DOCUMENTS", home),
            std::nullopt);
  // "$HOME" needs a home to stand for.
  EXPECT_EQ(parse_user_dir("XDG_DOCUMENTS_DIR=\"$HOME/D\"", "DOCUMENTS", ""), std::nullopt);
  // An absolute value needs no home, so an empty home still gives it.
  EXPECT_EQ(parse_user_dir("XDG_DOCUMENTS_DIR=\"/srv/D\"", "DOCUMENTS", ""), fs::path("/srv/D"));
}

TEST(UserDirs, TheFileInTheConfigFolder) {
  tavlin_testing::TempDir dir;
  const fs::path home = dir / "home";
  tavlin_testing::write_file(home / ".config" / "user-dirs.dirs",
                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenter\"\n");
  tavlin_testing::write_file(dir / "config" / "user-dirs.dirs",
                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  {
    // Each block holds a ScopedEnv for XDG_CONFIG_HOME; with nullptr the file comes from
    // home/.config.
    tavlin_testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(user_dir("DOCUMENTS", home), home / "Dokumenter");
    // The file has no PICTURES line.
    EXPECT_EQ(user_dir("PICTURES", home), std::nullopt);
    // There is no setting file under that home.
    EXPECT_EQ(user_dir("DOCUMENTS", dir / "nobody"), std::nullopt);
  }
  {
    tavlin_testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    // An absolute XDG_CONFIG_HOME wins over home/.config, and "$HOME" still stands for home.
    EXPECT_EQ(user_dir("DOCUMENTS", home), home / "Dokumente");
  }
  {
    // A relative XDG_CONFIG_HOME is to be ignored.
    tavlin_testing::ScopedEnv config("XDG_CONFIG_HOME", "config");
    // Falls back to the home's .config file.
    EXPECT_EQ(user_dir("DOCUMENTS", home), home / "Dokumenter");
  }
}

}  // namespace
}  // namespace tavlin_base
