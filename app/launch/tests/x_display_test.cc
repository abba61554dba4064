/*
 * Checks plan_display against a table of environments and argument lists, and no_x_display_message
 * against an unset, empty and named DISPLAY. Each row holds the four environment strings in
 * DisplayEnvironment's order (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE), the
 * words after the program's name, then the expected ask_for_xcb, needs_x_display and
 * wayland_session.
 */
#include "app/launch/x_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlin {
namespace {

TEST(XDisplay, XcbUnlessTheUserChoseAPlatform) {
  struct Case {
    DisplayEnvironment env;
    std::vector<std::string_view> args;
    bool ask_for_xcb, needs_x, wayland;
  };
  // In the last row "-platform" is the final word, and the loop only reads a word that has one
  // after it, so no choice is made and xcb is still asked for. "wayland;xcb" is judged by its
  // first plugin, wayland, so no X display is needed.
  const Case cases[] = {
      {{nullptr, ":0", nullptr, nullptr}, {}, true, true, false},
      {{"", ":0", nullptr, "x11"}, {}, true, true, false},  // empty: not a choice
      // A Wayland desktop with XWayland, as GNOME and KDE start programs.
      {{nullptr, ":0", "wayland-0", "wayland"}, {}, true, true, true},
      {{nullptr, nullptr, "", "wayland"}, {}, true, true, true},
      {{nullptr, ":0", "wayland-0", nullptr}, {"--toggle"}, true, true, true},
      // The user's choice stands; only xcb needs the X display checked.
      {{"offscreen", nullptr, nullptr, nullptr}, {}, false, false, false},
      {{"wayland", ":0", "wayland-0", nullptr}, {}, false, false, true},
      {{"xcb", nullptr, nullptr, nullptr}, {}, false, true, false},
      {{"xcb:nograb", nullptr, nullptr, nullptr}, {}, false, true, false},
      {{"wayland;xcb", ":0", "w", nullptr}, {}, false, false, true},
      {{nullptr, ":0", nullptr, nullptr}, {"-platform", "offscreen"}, false, false, false},
      {{"offscreen", nullptr, nullptr, nullptr}, {"--platform", "xcb"}, false, true, false},
      {{nullptr, ":0", nullptr, nullptr}, {"--bench", "-platform"}, true, true, false},
  };
  for (const auto& c : cases) {
    // The trace names the arguments and QT_QPA_PLATFORM, or "-" when it is unset, so a failing row
    // can be told apart.
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " +
                 (c.env.qt_platform ? c.env.qt_platform : "-"));
    DisplayPlan plan = plan_display(c.env, c.args);
    EXPECT_EQ(plan.ask_for_xcb, c.ask_for_xcb);
    EXPECT_EQ(plan.needs_x_display, c.needs_x);
    EXPECT_EQ(plan.wayland_session, c.wayland);
  }
}

TEST(XDisplay, TheMessageSaysWhatIsMissing) {
  EXPECT_EQ(no_x_display_message(nullptr),
            "no X display (DISPLAY is not set): Tavlin needs an X11 session, or XWayland in a "
            "Wayland session");
  // An empty DISPLAY counts as unset, through the same check plan_display uses.
  EXPECT_EQ(no_x_display_message(""), no_x_display_message(nullptr));
  EXPECT_EQ(no_x_display_message(":7"),
            "can't open the X display :7: Tavlin needs an X11 session, or XWayland in a Wayland "
            "session");
}

}  // namespace
}  // namespace tavlin
