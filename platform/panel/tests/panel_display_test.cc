// Runs on Xvfb with openbox (platform/x11/tests/on_xvfb.sh).
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/panel/panel.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/qt/qt_platform.h"
#include "ui/window_detail.h"

namespace tavlin_platform::panel {
namespace {

struct Header {
  std::function<void()> on_press;
  ui::Element render(ui::Window&, ui::Context<Header>&) {
    auto press = on_press;
    return ui::div().id("header").size_full().on_mouse_down(
        ui::MouseButton::Left,
        [press](const ui::MouseDownEvent&, ui::Window&, ui::App&) { press(); });
  }
};

using tavlin_testing::command_output;

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() : app(ui::qt::make_qt_platform()) {
    view = app.new_entity(Header{[this] {
      ++presses;
      panel->start_drag();
    }});
    window = &app.open_window({.bounds = ui::Bounds{{200, 150}, {720, 480}},
                               .titlebar = false,
                               .kind = ui::WindowKind::PopUp,
                               .resizable = false,
                               .minimizable = false,
                               .focus = false,
                               .show = false,
                               .transparent = true},
                              [&](ui::Window& w, ui::App&) { w.set_root(view); });
    panel = make_panel(*window);
  }
  // Runs the event loop until `done` holds (bounded).
  bool spin_until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (ui::detail::WindowBackend::needs_frame(*window)) ui::detail::WindowBackend::draw(*window);
    }
    return done();
  }
  std::string props() {
    return command_output("xprop -id " + std::to_string(panel->native_id()) +
                          " _NET_WM_STATE _NET_WM_DESKTOP _NET_WM_WINDOW_TYPE");
  }
  bool has(const std::string& what) { return props().find(what) != std::string::npos; }

  ui::App app;
  int presses = 0;  // on the header
  ui::Entity<Header> view;
  ui::Window* window = nullptr;
  PanelHandle panel;
};

TEST_F(PanelTest, TheWindowManagerKeepsItAboveOnEveryDesktopAndOutOfTheTaskBar) {
  EXPECT_FALSE(panel->translucent());        // no compositor on this server
  for (int round = 0; round < 2; ++round) {  // a hidden window loses its hints
    window->show();
    ASSERT_TRUE(spin_until([&] { return has("_NET_WM_STATE_ABOVE"); })) << props();
    std::string p = props();
    EXPECT_NE(p.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << p;
    EXPECT_NE(p.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << p;
    EXPECT_NE(p.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << p;
    EXPECT_NE(p.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << p;
    window->hide();
    ASSERT_TRUE(spin_until([&] { return !has("_NET_WM_STATE_ABOVE"); }));
  }
}

// With no compositor, transparent pixels would show black on screen: where the view draws
// nothing, the panel shows the opaque backdrop of its appearance.
TEST_F(PanelTest, WhereNothingIsDrawnTheScreenShowsTheBackdrop) {
  bool painted = false;
  window->on_next_frame([&](ui::Window&, ui::App&) { painted = true; });
  window->show();
  ASSERT_TRUE(spin_until([&] { return painted && has("_NET_WM_STATE_ABOVE"); }));
  const ui::Bounds b = window->bounds();
  QImage shot = QGuiApplication::primaryScreen()
                    ->grabWindow(0, static_cast<int>(b.origin.x) + 360,
                                 static_cast<int>(b.origin.y) + 240, 1, 1)
                    .toImage();
  ui::Rgba want = backdrop_color(window->appearance(), false).to_rgba();
  QColor got = shot.pixelColor(0, 0);
  EXPECT_NEAR(got.redF(), want.r, 0.01);
  EXPECT_NEAR(got.greenF(), want.g, 0.01);
  EXPECT_NEAR(got.blueF(), want.b, 0.01);

  EXPECT_EQ(backdrop_color(ui::WindowAppearance::Light, false).a, 1.0f);
  EXPECT_LT(backdrop_color(ui::WindowAppearance::Dark, true).a, 1.0f);
  EXPECT_LT(backdrop_color(ui::WindowAppearance::VibrantDark, false).l,
            backdrop_color(ui::WindowAppearance::VibrantLight, false).l);
}

// The panel keeps its window: the hints written before each map, the user time a launcher
// hands over and a dialog's owner all name it by its id. The next show floats it again.
TEST_F(PanelTest, DroppingToTheNormalLevelAndBack) {
  const uint64_t id = window->native_id();
  window->show();
  ASSERT_TRUE(spin_until([&] { return has("_NET_WM_STATE_ABOVE"); }));
  panel->set_floating(false);
  EXPECT_TRUE(spin_until([&] { return !has("_NET_WM_STATE_ABOVE"); })) << props();
  EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR"));
  panel->set_floating(true);
  EXPECT_TRUE(spin_until([&] { return has("_NET_WM_STATE_ABOVE"); })) << props();

  panel->set_floating(false);
  ASSERT_TRUE(spin_until([&] { return !has("_NET_WM_STATE_ABOVE"); })) << props();
  window->hide();
  ASSERT_TRUE(spin_until([&] { return props().find("_NET_WM_STATE(ATOM)") == std::string::npos; }))
      << props();
  window->show();
  EXPECT_TRUE(spin_until([&] { return has("_NET_WM_STATE_ABOVE"); })) << props();
  EXPECT_TRUE(panel->floating());
  EXPECT_EQ(window->native_id(), id);
  EXPECT_EQ(panel->native_id(), id);
  EXPECT_TRUE(has("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << props();
}

// Hidden and shown again at once (Esc, then the hot key), the panel reports the activation
// of the new show: Qt, waiting a moment for the focus to come back after the hide, reports
// none. A hidden panel is never active.
TEST_F(PanelTest, AShowRightAfterAHideReportsItsOwnActivation) {
  std::vector<bool> changes;
  auto observer = window->observe_activation(
      [&](ui::Window& w, ui::App&) { changes.push_back(w.is_active()); });
  const std::string id = std::to_string(window->native_id()) + "\n";
  auto focused = [&] { return command_output("xdotool getwindowfocus") == id; };
  window->show();
  ASSERT_TRUE(spin_until([&] { return focused() && window->is_active(); }));
  EXPECT_EQ(changes, std::vector<bool>{true});

  for (int round = 0; round < 3; ++round) {
    changes.clear();
    window->hide();
    EXPECT_FALSE(window->is_active());
    window->show();
    EXPECT_TRUE(spin_until([&] { return focused() && window->is_active(); })) << round;
    EXPECT_EQ(changes, (std::vector<bool>{false, true})) << round;
  }
}

TEST_F(PanelTest, DraggingTheHeaderMovesThePanel) {
  window->show();
  ASSERT_TRUE(spin_until([&] { return window->is_visible() && has("_NET_WM_STATE_ABOVE"); }));
  ASSERT_TRUE(spin_until([&] { return window->bounds().origin.x > 0; }));
  const ui::Point start = window->bounds().origin;
  const int x = static_cast<int>(start.x) + 100, y = static_cast<int>(start.y) + 20;
  std::string press =
      "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
  ASSERT_EQ(std::system(press.c_str()), 0);
  // Our mouse-down handler starts the move: it runs before the pointer moves.
  ASSERT_TRUE(spin_until([&] { return presses == 1; }));
  std::string move = "xdotool mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 40) +
                     " sleep 0.2 mousemove " + std::to_string(x + 120) + " " +
                     std::to_string(y + 80) + " sleep 0.2 mouseup 1";
  ASSERT_EQ(std::system(move.c_str()), 0);
  EXPECT_TRUE(spin_until([&] {
    ui::Point now = window->bounds().origin;
    return now.x >= start.x + 100 && now.y >= start.y + 60;
  })) << window->bounds().origin.x
      << "," << window->bounds().origin.y;
}

}  // namespace
}  // namespace tavlin_platform::panel
