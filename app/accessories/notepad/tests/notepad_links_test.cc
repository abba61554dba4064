// The links in a note: which one is under the pointer, and what Ctrl+click does with it.
#include "app/accessories/notepad/tests/pad.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace tavlin::accessories::notepad {
namespace {

TEST(Notepad, LinkAtFindsMarkdownLinksAndBareAddresses) {
  const std::string text = "see [x](file:///tmp/a.md) and https://example.com/a.\nnext";
  struct Case {
    size_t offset;
    std::optional<std::string> address;
  } cases[] = {
      {5, "file:///tmp/a.md"},        // the 'x'
      {4, "file:///tmp/a.md"},        // the '['
      {25, "file:///tmp/a.md"},       // just after the ')'
      {3, std::nullopt},              // the space before '['
      {30, "https://example.com/a"},  // within the address, without the final '.'
      {1, std::nullopt},              // a word
      {text.size(), std::nullopt},    // the next line
  };
  for (const auto& c : cases) EXPECT_EQ(link_at(text, c.offset), c.address) << c.offset;
  // An empty link text is no link, but its address is a bare URL without the ')'.
  EXPECT_EQ(link_at("[](https://a.example/x)", 5), "https://a.example/x");
  EXPECT_EQ(link_at("[](https://a.example/x)", 0), std::nullopt);
}

// Cmd-click on the link in `text` at `offset`.
void cmd_click(Pad& p, const std::string& text, size_t offset) {
  p.act([&](Notepad& n, auto&) {
    n.note_editor.update(p.app(), [&](Field& f, Field::Cx& fcx) {
      f.set_text(text, fcx);
      f.emit(editor::EditorEvent{editor::EditorEvent::CmdClick, offset}, fcx);
    });
  });
}

TEST(Notepad, CmdClickOpensOnlyWhatOpenUrlAccepts) {
  Pad p;
  cmd_click(p, "[x](https://example.com)", 1);
  cmd_click(p, "[x](notes/Scratch.md)", 1);
  cmd_click(p, "[x](--help)", 1);
  cmd_click(p, "[x](javascript alert)", 1);
  EXPECT_EQ(p.opened_urls, (std::vector<std::string>{"https://example.com"}));
  EXPECT_EQ(p.n().link_notice, std::nullopt);
}

// With no browser installed nothing opened and nothing was said. Now the status line says
// so for a while, also when the desktop's opener finds none after it started, and a note's
// own problem comes back after it. An application that was found and failed is not taken
// for none.
TEST(Notepad, ALinkNoApplicationOpensIsSpokenOfForAWhile) {
  Pad p;
  p.link_handler = false;
  cmd_click(p, "see https://example.com/a for more", 6);
  EXPECT_EQ(p.opened_urls, (std::vector<std::string>{"https://example.com/a"}));
  EXPECT_EQ(p.n().link_notice, "No application here opens https: links");
  EXPECT_EQ(p.shown("No application here opens https: links"), 1u);
  p.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(p.shown("No application here opens"), 0u);

  p.link_handler = true;
  cmd_click(p, "[mail](mailto:ada@example.org)", 1);
  EXPECT_EQ(p.shown("No application here opens"), 0u);
  p.act([](Notepad& n, auto&) { n.status = "Can't open the note"; });
  ASSERT_EQ(p.open_failed.size(), 2u);
  p.open_failed.back()(tavlin_platform::OpenFailure::NoApplication);
  p.t.run_until_parked();
  EXPECT_EQ(p.shown("No application here opens mailto: links"), 1u);
  EXPECT_EQ(p.shown("Can't open the note"), 0u);
  p.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(p.shown("No application here opens"), 0u);
  EXPECT_EQ(p.shown("Can't open the note"), 1u);

  cmd_click(p, "[mail](mailto:ada@example.org)", 1);
  p.open_failed.back()(tavlin_platform::OpenFailure::Failed);
  p.t.run_until_parked();
  EXPECT_EQ(p.shown("Can't open the mailto: link"), 1u);
  EXPECT_EQ(p.shown("No application here opens"), 0u);
}

// The desktop's own opener, on a desktop of our making: with no browser among its
// applications xdg-open is not run; with one, what xdg-open writes stays out of standard
// error, and its failure is said in the panel and in one line of our own. A browser that
// $BROWSER names counts for web links, as xdg-open falls back to it.
TEST(Notepad, WithTheDesktopsOpenerALinkNothingOpensIsSpokenOf) {
  Pad p;
  p.app().set_global(DesktopAccess{});
  const fs::path bin = p.dir / "bin", share = p.dir / "share", ran = p.dir / "ran";
  write_file(bin / "xdg-open",
             "#!/bin/sh\n"
             "echo \"$1\" >> '" + ran.string() + "'\n"
             "for b in x-www-browser firefox www-browser lynx w3m; do\n"
             "  echo \"/usr/bin/xdg-open: 882: $b: not found\" >&2\n"
             "done\n"
             "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
             "exit 3\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* system_path = std::getenv("PATH");
  const std::string path = bin.string() + ":" + (system_path ? system_path : "/usr/bin:/bin");
  tavlin_testing::ScopedEnv env[] = {
      {"PATH", path.c_str()},
      {"XDG_CONFIG_HOME", (p.dir / "config").c_str()},
      {"XDG_CONFIG_DIRS", (p.dir / "etc").c_str()},
      {"XDG_DATA_HOME", (p.dir / "home").c_str()},
      {"XDG_DATA_DIRS", share.c_str()},
      {"BROWSER", nullptr}};
  write_file(share / "applications" / "editor.desktop",
             "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\n"
             "MimeType=text/plain;text/html;\n");
  // Until the notice shows: xdg-open's verdict comes from a thread of its own.
  auto notice_shown = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.n().link_notice && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      p.t.run_until_parked();
    }
    return p.n().link_notice.has_value();
  };

  ::testing::internal::CaptureStderr();
  cmd_click(p, "see https://example.com/?key=s3cret", 6);
  EXPECT_EQ(p.n().link_notice, "No application here opens https: links");
  EXPECT_FALSE(fs::exists(ran));
  p.t.advance_clock(std::chrono::seconds(3));

  write_file(share / "applications" / "browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
             "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  cmd_click(p, "see https://example.com/?key=s3cret", 6);
  ASSERT_TRUE(notice_shown());
  EXPECT_EQ(p.shown("No application here opens https: links"), 1u);
  EXPECT_EQ(read_file(ran), "https://example.com/?key=s3cret\n");
  p.t.advance_clock(std::chrono::seconds(3));

  fs::remove(share / "applications" / "browser.desktop");
  tavlin_testing::ScopedEnv browser("BROWSER", "browser");
  cmd_click(p, "[x](http://example.org)", 1);
  ASSERT_TRUE(notice_shown());
  EXPECT_EQ(read_file(ran), "https://example.com/?key=s3cret\nhttp://example.org\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlin: xdg-open could not open the https: link (exit status 3)\n"
            "tavlin: xdg-open could not open the http: link (exit status 3)\n");
}

}  // namespace
}  // namespace tavlin::accessories::notepad
