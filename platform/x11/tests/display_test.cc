// Runs on Xvfb with openbox (tests/on_xvfb.sh). Every wait polls for its condition
// with a generous bound, so a slow machine only makes the tests slower.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>
#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/activation.h"
#include "platform/x11/connection.h"
#include "platform/x11/hotkey.h"
#include "platform/x11/input.h"
#include "platform/x11/startup.h"
#include "platform/x11/tests/foreign_window.h"
#include "platform/x11/window_hints.h"
#include "testing/error_of.h"

namespace tavlin_platform {
namespace {

using tavlin_testing::error_of;

using namespace std::chrono_literals;
using testing_x11::ForeignWindow;

// Polls `done` until it holds or `bound` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

int run(const std::string& command) { return std::system(command.c_str()); }

using tavlin_testing::command_output;

// ---- hot keys

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = hotkey::Manager::create([this](const hotkey::HotkeyEvent& e) { events.push_back(e); });
    ASSERT_TRUE(m.has_value()) << m.error();
    manager = std::move(m).value();
  }
  hotkey::Hotkey parse(std::string_view text) { return hotkey::parse_hotkey(text).value(); }
  int count(bool pressed) const {
    int n = 0;
    for (const auto& e : events) n += e.pressed == pressed;
    return n;
  }
  // Reads events until `n` releases have arrived.
  bool wait_for_releases(int n) {
    return eventually([&] {
      manager->dispatch_events();
      return count(false) >= n;
    });
  }

  std::vector<hotkey::HotkeyEvent> events;
  std::unique_ptr<hotkey::Manager> manager;
};

TEST_F(HotkeyTest, PressOfTheGrabbedKeyReachesTheHandlerWhateverTheLocks) {
  auto key = parse("alt+KeyK");
  ASSERT_EQ(error_of(manager->register_hotkey(key)), std::nullopt);
  auto before = std::chrono::steady_clock::now();

  ASSERT_EQ(run("xdotool key alt+k"), 0);
  ASSERT_TRUE(wait_for_releases(1));
  ASSERT_EQ(count(true), 1);
  EXPECT_EQ(events[0].id, key.id);
  EXPECT_TRUE(events[0].pressed);
  EXPECT_GE(events[0].at, before);

  // With Num Lock and Caps Lock on, the modifier state differs, and the key still works.
  ASSERT_EQ(run("xdotool key Num_Lock Caps_Lock alt+k Num_Lock Caps_Lock"), 0);
  ASSERT_TRUE(wait_for_releases(2));
  EXPECT_EQ(count(true), 2);

  // Other modifiers are another key: ctrl+alt+k is not grabbed. The plain press after it
  // shows that nothing from the first arrived.
  ASSERT_EQ(run("xdotool key ctrl+alt+k alt+k"), 0);
  ASSERT_TRUE(wait_for_releases(3));
  EXPECT_EQ(count(true), 3);
}

TEST_F(HotkeyTest, AHeldKeyIsOnePress) {
  ASSERT_EQ(error_of(manager->register_hotkey(parse("ctrl+shift+KeyH"))), std::nullopt);
  // Held well past the server's repeat delay (660 ms on Xvfb), so it repeats.
  ASSERT_EQ(run("xdotool keydown ctrl+shift+h sleep 1.5 keyup h keyup ctrl+shift"), 0);
  ASSERT_TRUE(wait_for_releases(1));
  EXPECT_EQ(count(true), 1);
  EXPECT_EQ(count(false), 1);

  // Taps right after the hold are presses of their own.
  ASSERT_EQ(run("xdotool key --delay 40 ctrl+shift+h ctrl+shift+h"), 0);
  ASSERT_TRUE(wait_for_releases(3));
  EXPECT_EQ(count(true), 3);
}

TEST_F(HotkeyTest, AKeyAnotherClientHoldsIsRefusedAndLeavesNoGrab) {
  auto other = x11::Connection::open();
  ASSERT_TRUE(other);
  const uint8_t keycode = 36 + 8;  // evdev KEY_J
  auto cookie =
      xcb_grab_key_checked(other->get(), 0, other->root(), XCB_MOD_MASK_1 | XCB_MOD_MASK_2, keycode,
                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  ASSERT_EQ(xcb_request_check(other->get(), cookie), nullptr);

  EXPECT_EQ(error_of(manager->register_hotkey(parse("alt+KeyJ"))),
            std::optional<std::string>("another program already uses this key"));

  // The combinations that were free must not stay grabbed by the failed registration.
  auto plain = xcb_grab_key_checked(other->get(), 0, other->root(), XCB_MOD_MASK_1, keycode,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = xcb_request_check(other->get(), plain);
  EXPECT_EQ(error, nullptr);
  std::free(error);
}

TEST_F(HotkeyTest, UnregisteringReleasesTheGrab) {
  auto key = parse("alt+KeyL");
  ASSERT_EQ(error_of(manager->register_hotkey(key)), std::nullopt);
  manager->unregister_hotkey(key);

  auto other = x11::Connection::open();
  ASSERT_TRUE(other);
  auto cookie = xcb_grab_key_checked(other->get(), 0, other->root(), XCB_MOD_MASK_1, 38 + 8,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = xcb_request_check(other->get(), cookie);
  EXPECT_EQ(error, nullptr);
  std::free(error);
}

TEST(HotkeyOnQt, PressesArriveThroughTheEventLoop) {
  int argc = 1;
  char name[] = "display_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  int presses = 0;
  auto created =
      hotkey::Manager::create([&](const hotkey::HotkeyEvent& e) { presses += e.pressed; });
  auto manager = std::move(created).value();
  ASSERT_EQ(error_of(manager->register_hotkey(hotkey::parse_hotkey("super+KeyT").value())),
            std::nullopt);
  ASSERT_EQ(run("xdotool key super+t"), 0);
  QElapsedTimer t;
  t.start();
  while (presses == 0 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(presses, 1);
}

// ---- windows of another application

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = x11::Connection::open();
    ASSERT_TRUE(conn);
  }
  bool becomes_active(uint32_t window) { return activation::wait_until_active(*conn, window, 10s); }
  std::unique_ptr<x11::Connection> conn;
};

TEST_F(ActivationTest, PreviousAppReadsTheActiveWindowsHints) {
  const uint32_t pid = static_cast<uint32_t>(::getpid()) + 1;
  ForeignWindow editor("gedit", "Gedit", pid);
  ASSERT_TRUE(becomes_active(editor.id()));

  auto app = activation::previous_app(*conn);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->window, editor.id());
  EXPECT_EQ(app->pid, static_cast<int>(pid));
  EXPECT_EQ(activation::app_name(*app), std::optional<std::string>("Gedit"));
  EXPECT_EQ(activation::app_id(*app), std::optional<std::string>("gedit"));

  // A GTK application id wins over the class instance.
  xcb_change_property(editor.conn().get(), XCB_PROP_MODE_REPLACE, editor.id(),
                      editor.conn().atom("_GTK_APPLICATION_ID"), editor.conn().atom("UTF8_STRING"),
                      8, 16, "org.gnome.Editor");
  editor.conn().sync();
  EXPECT_EQ(activation::app_id(*activation::previous_app(*conn)),
            std::optional<std::string>("org.gnome.Editor"));
}

TEST_F(ActivationTest, OwnWindowInFrontGivesNoPreviousApp) {
  ForeignWindow own("tavlin", "Tavlin", static_cast<uint32_t>(::getpid()));
  ASSERT_TRUE(becomes_active(own.id()));
  EXPECT_EQ(activation::previous_app(*conn), std::nullopt);
}

TEST_F(ActivationTest, WindowWithoutClassHasNoName) {
  activation::RunningApp bare;
  bare.window = 1;
  EXPECT_EQ(activation::app_name(bare), std::nullopt);
  EXPECT_EQ(activation::app_id(bare), std::nullopt);
}

TEST_F(ActivationTest, ReactivateBringsTheRememberedWindowBack) {
  ForeignWindow first("first", "First", 4242);
  ASSERT_TRUE(becomes_active(first.id()));
  auto remembered = activation::previous_app(*conn);
  ASSERT_TRUE(remembered);

  ForeignWindow second("second", "Second", 4243);
  ASSERT_TRUE(becomes_active(second.id()));

  EXPECT_TRUE(activation::reactivate(*conn, *remembered, 5s));
  EXPECT_EQ(activation::active_window(*conn), first.id());
}

TEST_F(ActivationTest, ReactivateAnswersFalseWhenTheWindowCannotComeBack) {
  ForeignWindow front("front", "Front", 4246);
  ASSERT_TRUE(becomes_active(front.id()));
  ForeignWindow hidden("hidden", "Hidden", 4244, /*map=*/false);
  activation::RunningApp app = activation::app_of_window(*conn, hidden.id());
  EXPECT_FALSE(activation::reactivate(*conn, app, 300ms));
  EXPECT_EQ(activation::active_window(*conn), front.id());
  activation::RunningApp gone;
  EXPECT_FALSE(activation::reactivate(*conn, gone, 300ms));
}

// The owner is activated only once its dialog (another program's chooser) has left the
// window manager's list: until then the window manager may hand the dialog the focus.
TEST_F(ActivationTest, DialogsGoneWaitsForTheOwnersDialogToLeaveTheScreen) {
  ForeignWindow other("other", "Other", 4251);  // not the owner's: never waited for
  ASSERT_TRUE(becomes_active(other.id()));
  // In front as its dialog maps: the window manager may keep a dialog of a window behind
  // from the focus.
  ForeignWindow owner("owner", "Owner", 4250);
  ASSERT_TRUE(becomes_active(owner.id()));
  ForeignWindow dialog("chooser", "Chooser", 4252, /*map=*/false);
  const uint32_t owner_id = owner.id();
  xcb_change_property(dialog.conn().get(), XCB_PROP_MODE_REPLACE, dialog.id(),
                      XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner_id);
  xcb_map_window(dialog.conn().get(), dialog.id());
  dialog.conn().sync();
  ASSERT_TRUE(becomes_active(dialog.id()));
  EXPECT_FALSE(activation::wait_until_dialogs_gone(*conn, owner.id(), 200ms));
  EXPECT_TRUE(activation::wait_until_dialogs_gone(*conn, other.id(), 200ms));

  bool gone = false;
  std::thread waiter([&] { gone = activation::wait_until_dialogs_gone(*conn, owner.id(), 10s); });
  xcb_unmap_window(dialog.conn().get(), dialog.id());
  dialog.conn().sync();
  waiter.join();
  EXPECT_TRUE(gone);
  EXPECT_TRUE(activation::reactivate(*conn, activation::app_of_window(*conn, owner.id()), 5s));
}

// ---- synthetic paste

TEST_F(ActivationTest, PasteTypesShiftInsertIntoTheFocusedWindow) {
  ASSERT_TRUE(input::accessibility_trusted(*conn));
  ForeignWindow target("target", "Target", 4245);
  ASSERT_TRUE(becomes_active(target.id()));
  // The window manager gives the input focus along with activation.
  ASSERT_TRUE(eventually([&] {
    auto* f = xcb_get_input_focus_reply(target.conn().get(),
                                        xcb_get_input_focus(target.conn().get()), nullptr);
    bool focused = f && f->focus == target.id();
    std::free(f);
    return focused;
  }));

  ASSERT_TRUE(input::post_paste(*conn));

  EXPECT_TRUE(testing_x11::receives_shift_insert(target, 10s));
}

// ---- window hints

TEST_F(ActivationTest, PanelHintsReachTheWindowManager) {
  ForeignWindow panel("panel", "Panel", static_cast<uint32_t>(::getpid()), /*map=*/false);
  x11::set_panel_hints(*conn, panel.id());
  xcb_map_window(conn->get(), panel.id());
  conn->sync();
  ASSERT_TRUE(becomes_active(panel.id()));

  std::string cmd = "xprop -id " + std::to_string(panel.id()) + " _NET_WM_STATE _NET_WM_DESKTOP";
  std::string props;
  ASSERT_TRUE(eventually([&] {
    props = command_output(cmd);
    return props.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  })) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
  // On every desktop; openbox says so through the desktop number alone.
  EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;

  x11::set_above(*conn, panel.id(), false);
  EXPECT_TRUE(eventually(
      [&] { return command_output(cmd).find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
  EXPECT_FALSE(x11::compositor_running(*conn));
}

// ---- startup notification

// Everything sent on `conn` so far has been handled, and its events read. The server sends
// a client its events in order, so those of every request it handled before this round
// trip have arrived by its end (the sender's requests must be synced first).
std::vector<xcb_generic_event_t*> events_after_sync(x11::Connection& conn) {
  conn.sync();
  std::vector<xcb_generic_event_t*> events;
  while (xcb_generic_event_t* e = conn.wait_for_event(0ms)) events.push_back(e);
  return events;
}

TEST(StartupNotification, TheRemoveMessageReachesListenersOnTheRoot) {
  auto launcher = x11::Connection::open();
  auto tavlin = x11::Connection::open();
  ASSERT_TRUE(launcher && tavlin);
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(launcher->get(), launcher->root(), XCB_CW_EVENT_MASK, &mask);
  launcher->sync();

  const std::string id = "launcher/Tavlin/77-0-host_TIME123456789";  // more than 20 bytes
  x11::end_startup(*tavlin, id);
  tavlin->sync();
  std::string message;
  const xcb_atom_t begin = launcher->atom("_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = launcher->atom("_NET_STARTUP_INFO");
  uint32_t sender = 0;
  for (xcb_generic_event_t* e : events_after_sync(*launcher)) {
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      EXPECT_EQ(m->format, 8);
      if (m->type == begin) sender = m->window, message.clear();
      if (m->type == begin || m->type == more) {
        EXPECT_EQ(m->window, sender);
        message.append(reinterpret_cast<const char*>(m->data.data8), 20);
      }
    }
    std::free(e);
  }
  EXPECT_NE(sender, 0u);
  EXPECT_EQ(message.substr(0, message.find('\0')), "remove: ID=" + id);
}

TEST(StartupNotification, AUserTimeGoesToTheWindowsCreatorAlone) {
  auto creator = x11::Connection::open();
  auto window_manager = x11::Connection::open();
  auto tavlin = x11::Connection::open();
  ASSERT_TRUE(creator && window_manager && tavlin);
  xcb_window_t window = xcb_generate_id(creator->get());
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(creator->get(), XCB_COPY_FROM_PARENT, window, creator->root(), 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  creator->sync();
  xcb_change_window_attributes(window_manager->get(), window, XCB_CW_EVENT_MASK, &mask);
  window_manager->sync();

  uint32_t before = x11::server_time(*tavlin);
  ASSERT_NE(before, 0u);
  x11::hand_user_time(*tavlin, window, before + 5000);
  tavlin->sync();
  std::vector<uint32_t> times;
  for (xcb_generic_event_t* e : events_after_sync(*creator)) {
    if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
      times.push_back(reinterpret_cast<xcb_property_notify_event_t*>(e)->time);
    std::free(e);
  }
  EXPECT_EQ(times, std::vector<uint32_t>{before + 5000});
  auto others = events_after_sync(*window_manager);
  EXPECT_TRUE(others.empty());
  for (auto* e : others) std::free(e);
  EXPECT_GE(x11::server_time(*tavlin), before);
  xcb_destroy_window(creator->get(), window);
  creator->sync();
}

}  // namespace
}  // namespace tavlin_platform
