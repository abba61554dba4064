#include "platform/desktop/open_url.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

using tavlin_testing::read_file;
using tavlin_testing::ScopedEnv;
using tavlin_testing::TempDir;
using tavlin_testing::write_file;

TEST(IsOpenableUrl, AbsoluteUrlsWithASchemeOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://tavlin.app/docs?q=a+b#top", true},
      {"mailto:ada@example.com", true},
      {"tel:+4712345678", true},
      {"x-apple.systempreferences:com.apple.preference", true},
      {"file:///home/ada/notes/Scratch.md", true},
      {"https://example.com/%C3%B8", true},
      {"https://ø.example/", true},  // non-ASCII is the handler's business
      {"", false},
      {"example.com", false},       // no scheme
      {"/etc/passwd", false},       // a path
      {"notes/Scratch.md", false},  // relative
      {":foo", false},              // empty scheme
      {"1http://x", false},         // scheme starts with a letter
      {"ht tp://x", false},         // blank in the scheme
      {"https:", false},            // nothing after the scheme
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/%zz", false},
      {"https://example.com/%4", false},
      {"-e:foo", false},  // could pass for an option
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_openable_url(text), ok) << text;
}

class OpenUrlTest : public ::testing::Test {
 protected:
  // A launcher that writes its argument count and arguments, one a line, to `out`.
  std::filesystem::path make_launcher(const std::string& name) {
    auto path = dir / name;
    write_file(path,
               "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$TAVLIN_TEST_OUT.tmp\"\n"
               "mv \"$TAVLIN_TEST_OUT.tmp\" \"$TAVLIN_TEST_OUT\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string wait_for_output() {
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(out);
  }

  TempDir dir;
  std::filesystem::path out = dir / "args";
  ScopedEnv env{"TAVLIN_TEST_OUT", out.c_str()};
};

TEST_F(OpenUrlTest, TheUrlIsOneArgumentAndNoShellSeesIt) {
  auto launcher = make_launcher("launcher");
  const std::string url = "https://example.com/?q=$(touch${IFS}pwned)&a=`id`;b='c'|d";
  ASSERT_TRUE(open_url_with(launcher.c_str(), url));
  EXPECT_EQ(wait_for_output(), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenUrlTest, TheLauncherIsFoundOnThePath) {
  make_launcher("xdg-open");
  std::string path = dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ScopedEnv path_env("PATH", path.c_str());
  ASSERT_TRUE(open_url_with("xdg-open", "mailto:ada@example.com"));
  EXPECT_EQ(wait_for_output(), "1\nmailto:ada@example.com\n");
}

// What else it starts gets the signal state spawn gives (see its tests).
TEST_F(OpenUrlTest, TheLauncherDoesNotInheritTheBlockedQuitSignals) {
  auto path = dir / "launcher";
  // Not a shell script: sh clears the blocked signals when it starts.
  write_file(path,
             "#!/usr/bin/perl\n"
             "open(my $in, '<', '/proc/self/status') or die;\n"
             "open(my $out, '>', \"$ENV{TAVLIN_TEST_OUT}.tmp\") or die;\n"
             "print $out grep { /^SigBlk:/ } <$in>;\n"
             "close($out);\n"
             "rename(\"$ENV{TAVLIN_TEST_OUT}.tmp\", $ENV{TAVLIN_TEST_OUT});\n");
  ::chmod(path.c_str(), 0755);
  // As in Tavlin, where every thread blocks them.
  sigset_t quit, old_mask;
  sigemptyset(&quit);
  sigaddset(&quit, SIGTERM);
  sigaddset(&quit, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &quit, &old_mask), 0);
  bool started = open_url_with(path.c_str(), "https://example.com");
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(wait_for_output(), "SigBlk:\t0000000000000000\n");
}

// xdg-open with no browser installed names each one it tried, 17 lines; they are not ours to
// show. A failure is one line of our own, naming the scheme but not the link, which may hold
// a token, and the caller hears of it.
TEST_F(OpenUrlTest, TheLaunchersNoiseIsDroppedAndItsFailureReportedOnce) {
  struct Case {
    const char* ending;
    const char* said;
    OpenFailure how;
  } cases[] = {
      {"exit 3", "exit status 3", OpenFailure::NoApplication},
      {"exit 4", "exit status 4", OpenFailure::Failed},
      {"kill -TERM $$", "signal 15", OpenFailure::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    auto path = dir / "xdg-open";
    write_file(path, std::string("#!/bin/sh\n"
                                 "echo \"/usr/bin/xdg-open: 882: x-www-browser: not found\" >&2\n"
                                 "echo \"xdg-open: no method available for opening '$1'\"\n") +
                         c.ending + "\n");
    ::chmod(path.c_str(), 0755);
    std::promise<OpenFailure> failed;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const bool started = open_url_with(path.c_str(), "https://example.com/?token=s3cret",
                                       [&failed](OpenFailure how) { failed.set_value(how); });
    auto heard = failed.get_future();
    const auto told = heard.wait_for(std::chrono::seconds(60));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
    ASSERT_EQ(told, std::future_status::ready);
    EXPECT_EQ(heard.get(), c.how);
    EXPECT_EQ(err, std::string("tavlin: xdg-open could not open the https: link (") + c.said +
                       ")\n");
    EXPECT_EQ(out, "");
  }
}

TEST_F(OpenUrlTest, ATextThatIsNoUrlStartsNothing) {
  auto launcher = make_launcher("launcher");
  EXPECT_FALSE(open_url_with(launcher.c_str(), "--help"));
  EXPECT_FALSE(open_url_with(launcher.c_str(), "notes/Scratch.md"));
  EXPECT_FALSE(open_url_with((dir / "missing").c_str(), "https://example.com"));
}

}  // namespace
}  // namespace tavlin_platform
