// The Wayland clipboard against a real compositor: sway, headless, with wl-clipboard's
// wl-copy and wl-paste and wl_offer as the other programs. Skipped, with the reason, where
// sway cannot start.
#include "platform/wayland_clipboard/wayland_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "testing/sway_session.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::wayland_clipboard {
namespace {

using namespace std::chrono_literals;
using Status = WaylandCopy::Status;

struct ClipboardInSway : ::testing::Test {
  void SetUp() override {
    if (!sway.running()) GTEST_SKIP() << sway.failure();
  }

  // Opens the clipboard on sway's display, with the reports collected here.
  void open(Options options = {}) {
    options.concealed_types = {"x-kde-passwordManagerHint"};
    std::string display = sway.wayland_socket().string();
    board = WaylandClipboard::open(
        std::move(options),
        [this](WaylandCopy copy) {
          std::lock_guard lock(mutex);
          copies.push_back(std::move(copy));
          reported.notify_all();
        },
        display.c_str());
    ASSERT_TRUE(board);
  }

  // Waits for the n-th report; a generous bound turns a hang into a failure.
  bool wait_for(size_t n) {
    std::unique_lock lock(mutex);
    return reported.wait_for(lock, 20s, [&] { return copies.size() >= n; });
  }
  WaylandCopy copy(size_t i) {
    std::lock_guard lock(mutex);
    return copies.at(i);
  }

  tavlin::testing::SwaySession sway;
  std::unique_ptr<WaylandClipboard> board;
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<WaylandCopy> copies;
};

TEST_F(ClipboardInSway, ACopyIsReportedWithItsTextAndTypesButNotTheOneBeforeStart) {
  ASSERT_EQ(sway.run("wl-copy 'before the start'"), 0);
  open();
  EXPECT_EQ(board->protocol(), "zwlr_data_control_manager_v1");  // all sway 1.7 offers
  auto before = std::chrono::system_clock::now();
  ASSERT_EQ(sway.run("wl-copy 'hello w\u00e6yland'"), 0);
  ASSERT_TRUE(wait_for(1));
  WaylandCopy hello = copy(0);
  EXPECT_EQ(hello.status, Status::Read);
  EXPECT_EQ(hello.text, "hello w\u00e6yland");
  EXPECT_NE(std::find(hello.types.begin(), hello.types.end(), "text/plain;charset=utf-8"),
            hello.types.end());
  EXPECT_GE(hello.copied, before);
  EXPECT_FALSE(hello.own);
}

TEST_F(ClipboardInSway, OurTextBecomesTheSelectionAndIsKnownAsOurs) {
  // What the user selected last, for a middle click.
  ASSERT_EQ(sway.run("wl-copy --primary 'selected elsewhere'"), 0);
  open();
  board->set_text("from Tavlin \u00f8", false);
  ASSERT_TRUE(wait_for(1));
  EXPECT_TRUE(copy(0).own);
  EXPECT_EQ(copy(0).text, "from Tavlin \u00f8");
  EXPECT_EQ(sway.output("wl-paste --no-newline"), "from Tavlin \u00f8");
  EXPECT_EQ(sway.output("wl-paste --list-types | head -1"), "text/plain;charset=utf-8");
  EXPECT_EQ(sway.output("wl-paste --primary --no-newline"), "selected elsewhere");

  // For a paste, the primary selection too, which terminals paste on Shift+Insert.
  board->set_text("for a paste", true);
  ASSERT_TRUE(wait_for(2));
  EXPECT_TRUE(copy(1).own);
  EXPECT_EQ(sway.output("wl-paste --no-newline"), "for a paste");
  EXPECT_EQ(sway.output("wl-paste --primary --no-newline"), "for a paste");

  // Replaced by another program's copy of the same text, it is no longer ours.
  ASSERT_EQ(sway.run("printf %s 'for a paste' | wl-copy"), 0);
  ASSERT_TRUE(wait_for(3));
  EXPECT_FALSE(copy(2).own);
}

TEST_F(ClipboardInSway, AConcealedCopyIsNeverAskedFor) {
  open();
  auto log = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "hunter2", "text/plain;charset=utf-8",
              "x-kde-passwordManagerHint"},
             {}, log);
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(copy(0).status, Status::Concealed);
  EXPECT_EQ(copy(0).text, "");
  // A copy after it is read, so the owner had every chance to log a request.
  ASSERT_EQ(sway.run("wl-copy after"), 0);
  ASSERT_TRUE(wait_for(2));
  std::string logged = tavlin_testing::read_file(log);
  EXPECT_EQ(logged.find("sent"), std::string::npos) << logged;
}

TEST_F(ClipboardInSway, ASourceThatNeverWritesIsGivenUpWhileItIsTheSelection) {
  Options options;
  options.answer_timeout = 1s;
  open(options);
  auto log = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "--never-write", "stuck", "text/plain;charset=utf-8"}, {},
             log);
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(copy(0).status, Status::NoAnswer);
  EXPECT_TRUE(tavlin::testing::SwaySession::wait_for_text(log, "reader gone"));
  // Our own copies are still served.
  board->set_text("still here", false);
  EXPECT_EQ(sway.output("wl-paste --no-newline"), "still here");
}

// A copy made while the one before it is still being read, from a source that has written part
// of its text or nothing, and holds its pipe open until its reader leaves: the older read ends
// at once, and the newer copy comes while the older source still holds its pipe.
struct OlderSource {
  const char* name;
  const char* flag;   // wl_offer's
  const char* asked;  // what its log says once its text is being read
};
void PrintTo(const OlderSource& source, std::ostream* out) { *out << source.flag; }

struct ANewerCopy : ClipboardInSway, ::testing::WithParamInterface<OlderSource> {};

TEST_P(ANewerCopy, IsReportedWithoutWaitingForTheOneItReplaced) {
  // Limits far off: only the newer copy can end the older read.
  Options options;
  options.answer_timeout = 10min;
  options.transfer_timeout = 10min;
  open(options);
  auto log = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), GetParam().flag, "older ", "text/plain;charset=utf-8"}, {},
             log);
  ASSERT_TRUE(tavlin::testing::SwaySession::wait_for_text(log, GetParam().asked));
  ASSERT_EQ(sway.run("wl-copy NEW"), 0);
  // Only the newer copy ends the older read, and the older source never ends its own.
  ASSERT_TRUE(wait_for(2)) << tavlin_testing::read_file(log);
  EXPECT_EQ(copy(0).status, Status::Replaced);
  EXPECT_TRUE(copy(0).text.empty());
  EXPECT_EQ(copy(1).status, Status::Read);
  EXPECT_EQ(copy(1).text, "NEW");
  // Our end of the older copy's pipe is closed.
  EXPECT_TRUE(tavlin::testing::SwaySession::wait_for_text(log, "reader gone"));
}

INSTANTIATE_TEST_SUITE_P(OlderSources, ANewerCopy,
                         ::testing::Values(OlderSource{"Stalled", "--stall", "writing"},
                                           OlderSource{"Silent", "--never-write", "sent"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardInSway, ASourceThatWritesWithoutEndIsCutOffAtTheLimit) {
  Options options;
  options.max_bytes = 64 * 1024;
  open(options);
  auto log = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "--endless", "endless text ", "text/plain;charset=utf-8"},
             {}, log);
  ASSERT_TRUE(tavlin::testing::SwaySession::wait_for_text(log, "offered"));
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(copy(0).status, Status::TooLarge);
  ASSERT_EQ(sway.run("wl-copy next"), 0);
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(copy(1).text, "next");
}

}  // namespace
}  // namespace tavlin_platform::wayland_clipboard
