// The shell on a real X server with openbox, in process: the X11 services drive the panel
// commands. Paste hides the panel, gives the front back to the window it was shown over,
// waits, and types the paste key (Shift+Insert) there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>

#include "app/accessories/accessories.h"
#include "app/shell/desktop_services.h"
#include "app/shell/launch.h"
#include "platform/x11/activation.h"
#include "platform/x11/tests/foreign_window.h"
#include "testing/temp_dir.h"
#include "ui/qt/qt_platform.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using tavlin_platform::testing_x11::ForeignWindow;
using tavlin_platform::testing_x11::receives_shift_insert;

struct Outcome {
  bool shown_active = false;
  bool hidden = false;
  bool typed = false;
  std::chrono::steady_clock::duration paste_to_keys{};
};

// Polls `done` on the event loop until it holds or `bound` passes.
template <class F>
ui::Task<bool> eventually(ui::App& app, F done, ui::Duration bound = 10s) {
  for (ui::Duration waited{}; waited < bound; waited += 20ms) {
    if (done()) co_return true;
    co_await app.timer(20ms);
  }
  co_return done();
}

ui::Task<void> paste_script(ui::App& app, LaunchedApp& launched, ForeignWindow& target,
                            Outcome& out) {
  ui::Window& panel = *launched.panel;
  launched.commands->send(PanelCommand::show(app.now()));
  out.shown_active = co_await eventually(app, [&] { return panel.is_active(); });
  if (out.shown_active) {
    auto sent = std::chrono::steady_clock::now();
    launched.commands->send(PanelCommand::paste());
    out.typed = co_await eventually(app, [&] { return receives_shift_insert(target, 0ms); });
    out.paste_to_keys = std::chrono::steady_clock::now() - sent;
    out.hidden = !panel.is_visible();
  }
  app.quit();
}

TEST(ShellOnX11, PasteHidesWaitsAndTypesShiftInsertIntoTheWindowInFront) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  auto conn = tavlin_platform::x11::Connection::open();
  ASSERT_TRUE(conn);
  // Another program's window, in front when the panel opens.
  ForeignWindow target("editor", "Editor", static_cast<uint32_t>(::getpid()) + 1);
  ASSERT_TRUE(tavlin_platform::activation::wait_until_active(*conn, target.id(), 10s));

  int argc = 1;
  char name[] = "Tavlin";
  char* argv[] = {name, nullptr};
  QApplication qt_app(argc, argv);
  tavlin_testing::TempDir dir;
  ui::App app(ui::qt::make_qt_platform());
  std::shared_ptr<DesktopState> desktop;
  LaunchServices services = desktop_services(desktop);
  services.data_folder = dir.path();
  services.build_accessories = build_accessories;

  LaunchedApp launched;
  Outcome out;
  ui::Task<void> script;
  app.run([&](ui::App& a) {
    launched = launch_app(LaunchArgs{}, a, std::move(services));
    script = a.spawn(paste_script(a, launched, target, out));
  });

  EXPECT_TRUE(out.shown_active);
  EXPECT_TRUE(out.typed);
  EXPECT_TRUE(out.hidden);
  EXPECT_GE(out.paste_to_keys, 80ms);
  EXPECT_EQ(tavlin_platform::activation::active_window(*conn), target.id());
}

}  // namespace
}  // namespace tavlin
