// Whether anything opens a scheme's links, over a small desktop of list files and entries.
#include "platform/desktop/scheme_handler.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

namespace fs = std::filesystem;
using tavlin_testing::write_file;

std::string entry(std::string_view types, std::string_view more = "") {
  return "[Desktop Entry]\nType=Application\nName=App\nExec=app %u\nMimeType=" +
         std::string(types) + "\n" + std::string(more);
}

TEST(SchemeHandlers, FollowTheListsAndTheInstalledEntries) {
  tavlin_testing::TempDir dir;
  const fs::path config = dir.path() / "config", user = dir.path() / "user",
                 system = dir.path() / "system";
  const fs::path user_apps = user / "applications", apps = system / "applications";
  write_file(config / "mimeapps.list",
             "# the user's choices\n"
             "[Default Applications]\n"
             "x-scheme-handler/mailto=mail.desktop;\n"
             "x-scheme-handler/irc=gone.desktop;\n"
             "[Added Associations]\n"
             "x-scheme-handler/xmpp = ;chat.desktop ;\n"
             "[Removed Associations]\n"
             "x-scheme-handler/tel=phone.desktop;\n");
  write_file(config / "gnome-mimeapps.list",
             "[Default Applications]\nx-scheme-handler/callto=dialer.desktop\n");
  write_file(apps / "mimeapps.list",
             "[Removed Associations]\nx-scheme-handler/sms=texts.desktop;\n");
  write_file(apps / "mail.desktop", entry("text/plain;"));
  write_file(apps / "chat.desktop", entry(""));
  write_file(apps / "dialer.desktop", entry(""));
  write_file(apps / "phone.desktop", entry("x-scheme-handler/tel;"));
  write_file(apps / "texts.desktop", entry("x-scheme-handler/sms;"));
  write_file(apps / "softphone.desktop", entry("text/plain;x-scheme-handler/sip;"));
  write_file(apps / "kde" / "meet.desktop", entry("x-scheme-handler/webcal;"));
  write_file(apps / "video.desktop", entry(""));
  write_file(apps / "mimeinfo.cache",
             "[MIME Cache]\nx-scheme-handler/facetime=video.desktop;\n"
             "x-scheme-handler/gopher=old.desktop;\n");
  // The user hid one of the system's entries.
  write_file(apps / "news.desktop", entry("x-scheme-handler/news;"));
  write_file(user_apps / "news.desktop", entry("x-scheme-handler/news;", "Hidden=true\n"));

  struct Case {
    const char* scheme;
    std::vector<std::string> desktops;
    bool found;
  } cases[] = {
      {"mailto", {}, true},    // a default, installed
      {"irc", {}, false},      // a default left behind by an uninstalled program
      {"xmpp", {}, true},      // an added association
      {"tel", {}, false},      // its one entry taken away by the user
      {"sms", {}, false},      // ... or by the system's list, before the system's entries
      {"sip", {}, true},       // an entry that lists it
      {"webcal", {}, true},    // an entry in a subfolder: "kde-meet.desktop"
      {"facetime", {}, true},  // the cache
      {"gopher", {}, false},   // the cache naming an entry no longer there
      {"news", {}, false},     // hidden by the user
      {"callto", {}, false},   // another desktop's default
      {"callto", {"ubuntu", "gnome"}, true},
      {"x", {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_scheme_handler(c.scheme, {{config}, {user, system}, c.desktops}), c.found)
        << c.scheme;
}

// Web links: a browser's entry lists both schemes, each looked up on its own, as xdg-open
// looks them up; a desktop with no browser opens neither.
TEST(SchemeHandlers, WebLinksNeedAnEntryThatListsTheirScheme) {
  tavlin_testing::TempDir dir;
  const fs::path config = dir.path() / "config", bare = dir.path() / "bare",
                 browser = dir.path() / "browser", old = dir.path() / "old";
  write_file(bare / "applications" / "editor.desktop", entry("text/plain;text/html;"));
  write_file(browser / "applications" / "firefox-esr.desktop",
             entry("text/html;text/xml;application/xhtml+xml;x-scheme-handler/http;"
                   "x-scheme-handler/https;"));
  write_file(old / "applications" / "lynx.desktop", entry("x-scheme-handler/http;"));
  const struct {
    fs::path data;
    bool http, https;
  } cases[] = {{bare, false, false}, {browser, true, true}, {old, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(has_scheme_handler("http", {{config}, {c.data}, {}}), c.http) << c.data;
    EXPECT_EQ(has_scheme_handler("https", {{config}, {c.data}, {}}), c.https) << c.data;
  }
}

// A list names applications by desktop file ID, never by a path that leads elsewhere.
TEST(SchemeHandlers, AnIdIsAFileNameInApplications) {
  tavlin_testing::TempDir dir;
  const fs::path config = dir.path() / "config", data = dir.path() / "data";
  write_file(dir.path() / "evil.desktop", entry(""));
  write_file(data / "evil.desktop", entry(""));
  write_file(data / "applications" / "sub" / "app.desktop", entry(""));
  const struct {
    const char* id;
    bool found;
  } cases[] = {
      {"../../evil.desktop", false},
      {"sub/app.desktop", false},
      {"sub-app.desktop", true},
      // Each '-' may stand for a folder: never one that leads up or nowhere.
      {"sub-..-..-..-evil.desktop", false},
      {"sub-..-..-evil.desktop", false},
      {"sub-.-app.desktop", false},
      {"sub--app.desktop", false},
  };
  std::string list = "[Default Applications]\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    list += "x-scheme-handler/s" + std::to_string(i) + "=" + cases[i].id + ";\n";
  write_file(config / "mimeapps.list", list);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(has_scheme_handler("s" + std::to_string(i), {{config}, {data}, {}}), cases[i].found)
        << cases[i].id;
}

TEST(SchemeHandlers, ListsAreReadByGroupAndEntriesByTheirMimeTypes) {
  const MimeListGroups groups = parse_mime_list(
      "[Default Applications]\nt=a.desktop;b.desktop\nother=x.desktop\n"
      "[Added Associations]\n t = ;c.desktop; ;\n[Removed Associations]\nt=d.desktop;\n"
      "[MIME Cache]\nt=e.desktop;\n[Elsewhere]\nt=f.desktop\n",
      "t");
  EXPECT_EQ(groups.defaults, (std::vector<std::string>{"a.desktop", "b.desktop"}));
  EXPECT_EQ(groups.added, std::vector<std::string>{"c.desktop"});
  EXPECT_EQ(groups.removed, std::vector<std::string>{"d.desktop"});
  EXPECT_EQ(groups.cached, std::vector<std::string>{"e.desktop"});
  EXPECT_TRUE(desktop_entry_opens(entry("a;t;"), "t"));
  EXPECT_FALSE(desktop_entry_opens(entry("a;tt;"), "t"));
  EXPECT_FALSE(desktop_entry_opens(entry("t;", "Hidden=true\n"), "t"));
  EXPECT_FALSE(desktop_entry_opens("[Desktop Action x]\nMimeType=t;\n", "t"));
}

// The base-directory rules: a relative XDG_CONFIG_HOME or XDG_DATA_HOME is ignored, and the
// default under the home folder read instead; relative entries of the lists are left out.
TEST(SchemeHandlers, TheFoldersFollowTheBaseDirectoryRules) {
  using tavlin_testing::ScopedEnv;
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", "/etc/a:rel:/etc/b");
  ScopedEnv data_dirs("XDG_DATA_DIRS", nullptr);
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME:ubuntu");
  struct Case {
    const char* config_home;
    const char* data_home;
    fs::path config, data;
  } cases[] = {
      {nullptr, nullptr, "/home/u/.config", "/home/u/.local/share"},
      {"/c", "/d", "/c", "/d"},
      {"c", "d", "/home/u/.config", "/home/u/.local/share"},
      {"", "", "/home/u/.config", "/home/u/.local/share"},
  };
  for (const Case& c : cases) {
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    const MimeAppsDirs dirs = mime_apps_dirs();
    EXPECT_EQ(dirs.config, (std::vector<fs::path>{c.config, "/etc/a", "/etc/b"}))
        << (c.config_home ? c.config_home : "unset");
    EXPECT_EQ(dirs.data, (std::vector<fs::path>{c.data, "/usr/local/share", "/usr/share"}))
        << (c.data_home ? c.data_home : "unset");
    EXPECT_EQ(dirs.desktops, (std::vector<std::string>{"gnome", "ubuntu"}));
  }
}

}  // namespace
}  // namespace tavlin_platform
