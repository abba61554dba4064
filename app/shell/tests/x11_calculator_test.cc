// The Calculator in the real program on an X server with a window manager (run under
// xvfb-run): typed lines are evaluated, drawn in the result column, copied with Ctrl+Enter,
// edited with the Linux editing keys and the sheet is stored in the database.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::key;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::stored_setting;
using tavlin::testing::stored_state;
using tavlin::testing::type;
using tavlin::testing::WindowManager;

// A client of its own on the display: reads the clipboard and the panel's pixels.
class Display {
 public:
  Display() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  ~Display() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }

  // The CLIPBOARD as UTF-8 text; nothing when no one owns it or it has no text.
  std::optional<std::string> clipboard() {
    xcb_atom_t clipboard = atom("CLIPBOARD"), utf8 = atom("UTF8_STRING"), prop = atom("TAVLIN_T");
    xcb_convert_selection(c_, window_, clipboard, utf8, prop, XCB_CURRENT_TIME);
    xcb_flush(c_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        auto* selection = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        bool refused = notify && selection->property == XCB_NONE;
        free(event);
        if (refused) return std::nullopt;
        if (notify) return property(prop);
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, 50);
    }
    return std::nullopt;
  }

  // Rows of `window` (from the top) that hold some pixel unlike the commonest one of the
  // band of columns [x0, x1), as runs [first, last].
  std::vector<std::pair<int, int>> ink_rows(uint32_t window, int x0, int x1) {
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!geometry) return {};
    int height = geometry->height;
    free(geometry);
    auto* image =
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x0), 0,
                                          uint16_t(x1 - x0), uint16_t(height), ~0u),
                            nullptr);
    if (!image) return {};
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    int width = x1 - x0;
    std::map<uint32_t, int> counts;
    for (int i = 0; i < width * height; ++i) ++counts[pixels[i] & 0xffffff];
    uint32_t background = 0;
    for (auto [color, n] : counts)
      if (n > counts[background]) background = color;
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height; ++y) {
      bool ink = false;
      for (int x = 0; x < width && !ink; ++x) {
        uint32_t p = pixels[y * width + x] & 0xffffff;
        int diff = 0;
        for (int shift : {0, 8, 16})
          diff += std::abs(int((p >> shift) & 0xff) - int((background >> shift) & 0xff));
        ink = diff > 120;
      }
      if (!ink) continue;
      if (!runs.empty() && runs.back().second == y - 1)
        runs.back().second = y;
      else
        runs.emplace_back(y, y);
    }
    free(image);
    return runs;
  }

  int width_of(uint32_t window) {
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    int width = geometry ? geometry->width : 0;
    free(geometry);
    return width;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    free(reply);
    return a;
  }
  std::optional<std::string> property(xcb_atom_t prop) {
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (!reply) return std::nullopt;
    std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return text;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
};

// A data folder whose saved sheet is empty.
void seed_empty_sheet(const std::filesystem::path& data) {
  seed(data, "INSERT INTO state VALUES ('calculator', '');");
}
// Once `tavlin`, started on `data`, is ready: its panel shown on the Calculator, and `id` the
// panel's window id.
void show_calculator(const std::filesystem::path& data, Program& tavlin, std::string& id) {
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  key("ctrl+2");
  ASSERT_TRUE(eventually([&] { return stored_setting(data, "accessory") == "calculator"; }));
}

TEST(TavlinOnX11, CalculatorEvaluatesDrawsCopiesAndStoresTheSheet) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  Display display;
  ASSERT_TRUE(display.ok());
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed_empty_sheet(dir.path()));
  Program tavlin(dir.path(), {}, "xcb");
  std::string id;
  ASSERT_NO_FATAL_FAILURE(show_calculator(dir.path(), tavlin, id));

  // The result column: the band of the panel's right edge left of the 16 px padding.
  uint32_t window = uint32_t(std::stoul(id));
  int width = display.width_of(window);
  ASSERT_GT(width, 300);
  // Only rows below the panel's 38 px header count: the header holds its hint, and the
  // accessory shown before the calculator may still be on screen for a frame or two.
  auto result_rows = [&] {
    auto rows = display.ink_rows(window, width - 16 - 180, width - 16);
    std::erase_if(rows, [](const std::pair<int, int>& row) { return row.first < 38; });
    return rows;
  };
  ASSERT_TRUE(eventually([&] { return result_rows().empty(); }));

  for (const char* line : {"2+2", "5 km in miles", "x = 4"}) {
    run(std::string("timeout 10 xdotool type --delay 20 '") + line + "'");
    run("timeout 10 xdotool key Return");
  }
  run("timeout 10 xdotool type --delay 20 'x*2'");
  const std::string sheet = "2+2\n5 km in miles\nx = 4\nx*2";
  EXPECT_TRUE(eventually([&] { return stored_state(dir.path(), "calculator") == sheet; }))
      << stored_state(dir.path(), "calculator").value_or("(none)");

  // Four results drawn below the header, one per line.
  std::vector<std::pair<int, int>> rows;
  EXPECT_TRUE(eventually([&] {
    rows = result_rows();
    return rows.size() == 4;
  })) << rows.size()
      << " rows of ink below the header";
  if (std::getenv("TAVLIN_SCREENSHOT"))
    run("import -window " + id + " " + std::getenv("TAVLIN_SCREENSHOT"));

  // Each line's result, copied from its line with Ctrl+Enter.
  run("timeout 10 xdotool key ctrl+Up");
  for (const char* expected : {"4", "3.1068559612", "4", "8"}) {
    run("timeout 10 xdotool key ctrl+Return");
    EXPECT_TRUE(eventually([&] { return display.clipboard() == expected; }))
        << expected << " / " << display.clipboard().value_or("(none)");
    run("timeout 10 xdotool key Down");
  }

  // The Linux editing keys: Ctrl+Home/End go to the sheet's ends, Ctrl+Backspace deletes
  // the word before the cursor and Ctrl+Left moves back a word.
  key("ctrl+Home");
  type("1+");
  key("ctrl+End");
  type(" km in feet");
  key("ctrl+BackSpace");
  type("miles");
  key("ctrl+Left ctrl+Left ctrl+BackSpace");
  type("m ");
  const std::string edited = "1+2+2\n5 km in miles\nx = 4\nx*2 m in miles";
  EXPECT_TRUE(eventually([&] { return stored_state(dir.path(), "calculator") == edited; }))
      << stored_state(dir.path(), "calculator").value_or("(none)");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// The X server goes (the user logs out) just after typing, before the sheet's half-second
// save: Tavlin ends as Qt ends it, with status 1 and the toolkit's line, and what was typed is
// in the database.
TEST(TavlinOnX11, TheSheetTypedJustBeforeTheXServerEndsIsStored) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  tavlin::testing::XServer server;
  ASSERT_FALSE(server.display.empty());
  std::optional<WindowManager> wm;
  wm.emplace();
  std::optional<Display> display;
  display.emplace();
  ASSERT_TRUE(display->ok());
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed_empty_sheet(dir.path()));
  Program tavlin(dir.path(), {}, "xcb");
  std::string id;
  ASSERT_NO_FATAL_FAILURE(show_calculator(dir.path(), tavlin, id));

  // The line's result drawn is the sign that Tavlin has the keys; the server goes at once.
  const uint32_t window = uint32_t(std::stoul(id));
  const int width = display->width_of(window);
  ASSERT_GT(width, 300);
  const auto result_drawn = [&] {
    auto rows = display->ink_rows(window, width - 16 - 180, width - 16);
    return std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.first >= 38; });
  };
  ASSERT_TRUE(eventually([&] { return !result_drawn(); }));
  type("6*7");
  ASSERT_TRUE(eventually(result_drawn));
  server.end();
  display.reset();
  wm.reset();

  EXPECT_EQ(tavlin.wait_exit(), 1);
  EXPECT_NE(tavlin.err_text.find("The X11 connection broke"), std::string::npos)
      << tavlin.err_text;
  EXPECT_EQ(stored_state(dir.path(), "calculator"), "6*7");
}

}  // namespace
