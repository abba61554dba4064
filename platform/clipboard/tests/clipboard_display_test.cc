// The X clipboard against a real X server (Xvfb and openbox), with xclip and windows of our
// own making as the other programs: changes are counted with the program whose window owns
// the copy, targets and text are read within their bounds, and our own copies reach other
// clients.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/clipboard/x11_clipboard.h"
#include "platform/x11/activation.h"
#include "platform/x11/selection.h"
#include "platform/x11/startup.h"
#include "platform/x11/tests/foreign_window.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::clipboard {
namespace {

using namespace std::chrono_literals;
using testing_x11::ForeignWindow;

// Runs Qt's event loop until `done` holds or 10 s have passed; a wait, not a speed check.
template <class F>
bool pump_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// xclip taking the clipboard with `text` offered as `target`; it serves requests until
// another client takes the selection.
void xclip_copy(const std::string& text, const std::string& target = "UTF8_STRING") {
  std::string command =
      "printf %s '" + text + "' | xclip -selection clipboard -t '" + target + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

struct ClipboardOnX11 : ::testing::Test {
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "clipboard_display_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app = new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    board = X11Clipboard::create();
    ASSERT_TRUE(board);
    conn = x11::Connection::open();
  }
  void TearDown() override { board.reset(); }
  bool becomes_active(uint32_t window) { return activation::wait_until_active(*conn, window, 10s); }
  void activate(ForeignWindow& window) {
    activation::RunningApp app;
    app.window = window.id();
    ASSERT_TRUE(activation::reactivate(*conn, app, 10s));
  }

  static inline QGuiApplication* app = nullptr;
  std::unique_ptr<X11Clipboard> board;
  std::unique_ptr<x11::Connection> conn;
};

// Whether the window manager lists the window among its clients'.
bool managed(uint32_t window) {
  auto conn = x11::Connection::open();
  const auto windows = conn->windows(conn->root(), "_NET_CLIENT_LIST");
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Another program takes the clipboard, as programs do, with an unmapped window of its own
// beside its top-level one; `owner` is that window.
uint32_t take_clipboard(ForeignWindow& program) {
  auto& conn = program.conn();
  xcb_window_t owner = xcb_generate_id(conn.get());
  xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, owner, conn.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(conn.get(), owner, conn.atom("CLIPBOARD"), XCB_CURRENT_TIME);
  conn.sync();
  return owner;
}

TEST_F(ClipboardOnX11, ACopyIsCreditedToTheProgramWhoseWindowOwnsIt) {
  ForeignWindow editor("gedit", "Gedit", 4242);
  ForeignWindow files("files", "Files", 4243);
  // A GTK application id names the program before its class.
  xcb_change_property(files.conn().get(), XCB_PROP_MODE_REPLACE, files.id(),
                      files.conn().atom("_GTK_APPLICATION_ID"), files.conn().atom("UTF8_STRING"), 8,
                      18, "org.gnome.Nautilus");
  files.conn().sync();
  activate(files);
  // Both managed: the window manager lists its clients' top-level windows.
  ASSERT_TRUE(pump_until([&] { return managed(editor.id()) && managed(files.id()); }));

  // Made in the background: the program in front has nothing to do with it.
  int64_t before = board->change_count();
  take_clipboard(editor);
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));
  EXPECT_EQ(board->source(), (CopySource{"Gedit", "Gedit", false, false}));

  before = board->change_count();
  take_clipboard(files);
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));
  EXPECT_EQ(board->source().id, "org.gnome.Nautilus");
  EXPECT_EQ(board->source().name, "Files");

  // xclip has no window of its own on screen: no program is named, nor the one in front.
  before = board->change_count();
  xclip_copy("from xclip");
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));
  EXPECT_EQ(board->source(), CopySource{});
  auto types = board->types();
  ASSERT_TRUE(types);
  EXPECT_NE(std::find(types->begin(), types->end(), "UTF8_STRING"), types->end());
  EXPECT_EQ(board->text(1 << 20), "from xclip");
}

TEST_F(ClipboardOnX11, TheWindowManagersCopyAndItsClearingAreTheBridgesAndTakenInOnRequest) {
  // The window manager's client: XWayland's, that is the compositor, bridges the Wayland
  // clipboard to X11 this way.
  ForeignWindow manager("wm", "WM", 4244, /*map=*/false);
  auto old_check = conn->window_property(conn->root(), "_NET_SUPPORTING_WM_CHECK");
  uint32_t check = manager.id();
  xcb_change_property(conn->get(), XCB_PROP_MODE_REPLACE, conn->root(),
                      conn->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check);
  conn->sync();
  int64_t before = board->change_count();
  take_clipboard(manager);
  // Read without the event loop's help, as before a Wayland copy.
  board->catch_up();
  EXPECT_EQ(board->change_count(), before + 1);
  EXPECT_TRUE(board->source().bridged);
  EXPECT_FALSE(board->source().name);
  // Given up once the Wayland clipboard went empty: nobody's.
  xcb_set_selection_owner(manager.conn().get(), XCB_NONE, manager.conn().atom("CLIPBOARD"),
                          XCB_CURRENT_TIME);
  manager.conn().sync();
  board->catch_up();
  EXPECT_EQ(board->change_count(), before + 2);
  EXPECT_EQ(board->source(), (CopySource{std::nullopt, std::nullopt, false, false, true}));
  if (old_check)
    xcb_change_property(conn->get(), XCB_PROP_MODE_REPLACE, conn->root(),
                        conn->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1,
                        &*old_check);
  conn->sync();
}

// wlroots compositors hand X11 the Wayland clipboard whenever an X11 window takes the focus:
// the bridge's change that comes next, with no other between, is marked so.
TEST_F(ClipboardOnX11, TheBridgesCopyRightAfterAnX11WindowTookTheFocusIsMarkedSo) {
  ForeignWindow manager("wm", "WM", 4245, /*map=*/false);
  ForeignWindow program("editor", "Editor", 4246, /*map=*/false);
  auto set_root = [&](const char* name, uint32_t window) {
    xcb_change_property(conn->get(), XCB_PROP_MODE_REPLACE, conn->root(), conn->atom(name),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    conn->sync();
  };
  const auto old_check = conn->window_property(conn->root(), "_NET_SUPPORTING_WM_CHECK");
  const auto old_active = conn->window_property(conn->root(), "_NET_ACTIVE_WINDOW");
  set_root("_NET_SUPPORTING_WM_CHECK", manager.id());
  struct Step {
    const char* what;
    std::optional<uint32_t> focus;  // the active window set first, if any
    ForeignWindow* owner;
    std::optional<uint32_t> focus_after;  // and set again before the clipboard looks
    bool at_focus;
  } steps[] = {
      {"an X11 window took the focus", program.id(), &manager, std::nullopt, true},
      {"no focus change since", std::nullopt, &manager, std::nullopt, false},
      {"a native Wayland window took it", 0u, &manager, std::nullopt, false},
      {"an X11 window took it, gone again before looked at", program.id(), &manager, 0u, true},
      {"an X11 copy came between", program.id(), &program, std::nullopt, false},
      {"after that X11 copy", std::nullopt, &manager, std::nullopt, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.focus) set_root("_NET_ACTIVE_WINDOW", *step.focus);
    take_clipboard(*step.owner);
    if (step.focus_after) set_root("_NET_ACTIVE_WINDOW", *step.focus_after);
    board->catch_up();
    EXPECT_EQ(board->source().at_focus, step.at_focus);
  }
  if (old_check) set_root("_NET_SUPPORTING_WM_CHECK", *old_check);
  if (old_active) set_root("_NET_ACTIVE_WINDOW", *old_active);
}

TEST_F(ClipboardOnX11, APasswordManagersHintIsAmongTheTypes) {
  int64_t before = board->change_count();
  xclip_copy("secret", "x-kde-passwordManagerHint");
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));
  auto types = board->types();
  ASSERT_TRUE(types);
  EXPECT_NE(std::find(types->begin(), types->end(), "x-kde-passwordManagerHint"), types->end());
}

// What another client pastes from the selection ("clipboard" or "primary"), read by xclip
// while our event loop answers it.
std::string pasted_from(const std::string& selection) {
  tavlin_testing::TempDir dir;
  auto out = dir.path() / "out";
  std::string command = "(xclip -selection " + selection + " -o > '" + out.string() +
                        "' 2>&1; touch '" + out.string() + ".done') &";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(out.string() + ".done"); }));
  return tavlin_testing::read_file(out);
}

TEST_F(ClipboardOnX11, OurCopyForAPasteReachesOtherClientsInBothSelectionsAndIsCountedAtOnce) {
  // The toolkit's time becomes the server's now, later than the copies of the tests before,
  // which the toolkit's event loop may not have seen yet.
  QWindow window;
  window.create();
  x11::hand_user_time(*conn, static_cast<uint32_t>(window.winId()), x11::server_time(*conn));
  ASSERT_TRUE(pump_until([&] { return board->write_text("first", true).clipboard; }));
  int64_t before = board->change_count();
  const X11Clipboard::Written written = board->write_text("copied back \u00e6", true);
  ASSERT_TRUE(written.clipboard);
  EXPECT_TRUE(written.primary);
  // Counted within the call, so the history can tell it from a later copy.
  EXPECT_EQ(board->change_count(), before + 1);
  EXPECT_TRUE(board->source().own);
  EXPECT_EQ(board->types().value_or(std::vector<std::string>{}).empty(), false);
  EXPECT_EQ(board->text(1 << 20), "copied back \u00e6");

  EXPECT_EQ(pasted_from("clipboard"), "copied back \u00e6");
  // Where terminals paste from on Shift+Insert.
  EXPECT_EQ(pasted_from("primary"), "copied back \u00e6");
  board->catch_up();
  EXPECT_EQ(board->change_count(), before + 1);  // no second count for our own copy
}

// The owner of a selection as the server has it.
uint32_t owner_of(x11::Connection& conn, xcb_atom_t selection) {
  auto* reply = xcb_get_selection_owner_reply(
      conn.get(), xcb_get_selection_owner(conn.get(), selection), nullptr);
  EXPECT_TRUE(reply);
  if (!reply) return XCB_NONE;
  const uint32_t owner = reply->owner;
  std::free(reply);
  return owner;
}

// A copy that no paste follows leaves PRIMARY, what the user selected elsewhere for a middle
// click, to its owner, though the server would give it to us.
TEST_F(ClipboardOnX11, ACopyNotForAPasteLeavesThePrimarySelectionAlone) {
  // Another program owns both selections from the server's time `t` on.
  auto other = x11::Connection::open();
  xcb_window_t owner = xcb_generate_id(other->get());
  xcb_create_window(other->get(), XCB_COPY_FROM_PARENT, owner, other->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const uint32_t t = x11::server_time(*conn);
  for (xcb_atom_t selection : {xcb_atom_t{XCB_ATOM_PRIMARY}, other->atom("CLIPBOARD")})
    xcb_set_selection_owner(other->get(), owner, selection, t);
  other->sync();
  ASSERT_EQ(owner_of(*conn, XCB_ATOM_PRIMARY), owner);
  // The toolkit's time becomes later than `t`: from then on it could take either.
  QWindow window;
  window.create();
  x11::hand_user_time(*conn, static_cast<uint32_t>(window.winId()), x11::server_time(*conn));

  X11Clipboard::Written written;
  ASSERT_TRUE(
      pump_until([&] { return (written = board->write_text("copied back", false)).clipboard; }));
  EXPECT_FALSE(written.primary);
  EXPECT_EQ(owner_of(*conn, XCB_ATOM_PRIMARY), owner);
  EXPECT_EQ(pasted_from("clipboard"), "copied back");
}

// Another program takes PRIMARY at a time later than the toolkit's last event: the server
// ignores the toolkit's PRIMARY, though not its CLIPBOARD. The copy is on the clipboard and
// counted as ours, and said to have missed PRIMARY, where a terminal would paste the other
// program's text.
TEST_F(ClipboardOnX11, ACopyForAPasteThatMissesThePrimarySelectionSaysSoAndIsStillOurs) {
  // The toolkit's time becomes the server's now: it owns CLIPBOARD from then on.
  QWindow window;
  window.create();
  x11::hand_user_time(*conn, static_cast<uint32_t>(window.winId()), x11::server_time(*conn));
  ASSERT_TRUE(pump_until([&] { return board->write_text("first", true).primary; }));
  // From here on the event loop does not run until the copy: the toolkit learns no later
  // time meanwhile.
  const uint32_t toolkit_time = x11::server_time(*conn);
  ASSERT_TRUE(pump_until([&] { return x11::server_time(*conn) > toolkit_time; }));
  auto other = x11::Connection::open();
  xcb_window_t owner = xcb_generate_id(other->get());
  xcb_create_window(other->get(), XCB_COPY_FROM_PARENT, owner, other->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(other->get(), owner, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
  other->sync();

  const int64_t before = board->change_count();
  const X11Clipboard::Written written = board->write_text("second", true);
  EXPECT_TRUE(written.clipboard);
  EXPECT_FALSE(written.primary);
  EXPECT_EQ(owner_of(*conn, XCB_ATOM_PRIMARY), owner);
  EXPECT_EQ(board->change_count(), before + 1);
  EXPECT_TRUE(board->source().own);
  EXPECT_EQ(pasted_from("clipboard"), "second");
  board->catch_up();
  EXPECT_EQ(board->change_count(), before + 1);
}

TEST_F(ClipboardOnX11, ALargeTextIsReadInPiecesAndOneOverTheLimitIsRefused) {
  auto reader = selection::SelectionReader::open();
  ASSERT_TRUE(reader);
  tavlin_testing::TempDir dir;
  auto write = [&](size_t size) {
    std::string text(size, 'y');
    tavlin_testing::write_file(dir / "big", text);
    std::string command =
        "xclip -selection clipboard -t UTF8_STRING < '" + (dir / "big").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  const size_t mib = 1 << 20;
  // xclip returns before its background copy owns the selection: the previous one may
  // still answer for a moment.
  write(mib);
  selection::ReadResult read;
  EXPECT_TRUE(pump_until([&] {
    read = reader->text(mib, {"UTF8_STRING"});
    return read.status == selection::ReadStatus::Ok && read.bytes.size() == mib;
  })) << int(read.status)
      << " " << read.bytes.size();
  write(mib + 1);
  EXPECT_TRUE(pump_until([&] {
    return reader->text(mib, {"UTF8_STRING"}).status == selection::ReadStatus::TooLarge;
  }));
  // The refused transfer leaves the reader usable.
  xclip_copy("small");
  EXPECT_TRUE(pump_until([&] { return reader->text(mib).bytes == "small"; }));
}

TEST_F(ClipboardOnX11, AnOwnerThatNeverAnswersIsGivenUpOn) {
  // Takes the clipboard and then ignores every request.
  auto silent = x11::Connection::open();
  xcb_window_t window = xcb_generate_id(silent->get());
  xcb_create_window(silent->get(), XCB_COPY_FROM_PARENT, window, silent->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(silent->get(), window, silent->atom("CLIPBOARD"), XCB_CURRENT_TIME);
  silent->sync();
  int64_t before = board->change_count();
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));
  EXPECT_EQ(board->types(), std::nullopt);
  EXPECT_EQ(board->text(1 << 20), std::nullopt);
  auto reader = selection::SelectionReader::open();
  EXPECT_EQ(reader->convert("UTF8_STRING", 100).status, selection::ReadStatus::NoAnswer);
}

// Once the toolkit has taken a time ahead of the server's clock, the server ignores its
// copies: such a copy is reported, not taken for done. Last here: Qt keeps that time for
// the rest of the process.
TEST_F(ClipboardOnX11, ACopyTheServerIgnoresIsReported) {
  QWindow window;
  window.create();
  const uint32_t days_ahead = x11::server_time(*conn) + 10u * 24 * 60 * 60 * 1000;
  x11::hand_user_time(*conn, static_cast<uint32_t>(window.winId()), days_ahead);
  // Qt reads that time before it learns of this copy, which follows it.
  const int64_t before = board->change_count();
  xclip_copy("copied before");
  ASSERT_TRUE(pump_until([&] { return board->change_count() > before; }));

  EXPECT_FALSE(board->write_text("never on the clipboard", true).clipboard);
  EXPECT_EQ(pasted_from("clipboard"), "copied before");
  EXPECT_NE(pasted_from("primary"), "never on the clipboard");
}

TEST(Selection, Latin1BecomesUtf8) { EXPECT_EQ(selection::latin1_to_utf8("caf\xe9"), "caf\u00e9"); }

}  // namespace
}  // namespace tavlin_platform::clipboard
