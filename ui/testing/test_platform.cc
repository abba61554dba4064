/*
 * Implements the headless test backend and its harness. Text is shaped with fixed per-code-point
 * advances. TestApp owns an App built on a TestPlatform, injects window events into it and then
 * settles it. Settling (run_until_parked) repeats foreground work, background completion and
 * drawing until a pass finds nothing to do. Every simulate method, open_window and advance_clock
 * end by settling, so tests can assert straight afterwards. advance_clock moves the virtual clock
 * one deadline at a time, so timers fire in time order.
 */
#include "ui/testing/test_platform.h"

#include "base/diagnostic.h"

#include <cctype>
#include <cmath>

#include "base/utf8.h"

namespace ui::testing {

ShapedLine TestTextSystem::shape_line(std::string_view text, float font_size,
                                      const std::vector<TextRun>& runs) {
  ShapedLine line;
  line.text = std::string(text);
  line.font_size = font_size;
  line.runs = runs;
  auto m = metrics({}, font_size);
  line.ascent = m.ascent;
  line.descent = m.descent;
  float x = 0;
  std::vector<ShapedGlyph> glyphs;
  // Each glyph records its byte offset and the x where it starts, and the pen then moves by
  // kAdvance per code point. A tab instead jumps to the next multiple of kTabStop, so "a\tb" puts
  // a at 0, the tab at 10 and b at kTabStop, for a width of kTabStop + 10. A tab that starts
  // exactly on a stop moves a whole stop further.
  for (size_t i = 0; i < text.size();) {
    glyphs.push_back({i, x});
    // A tab reaches the next tab stop, as Qt draws it: every 8 code points.
    x = text[i] == '\t' ? (std::floor(x / kTabStop) + 1) * kTabStop : x + kAdvance;
    // Stepping by the decoded sequence length makes a multi-byte code point one glyph at its first
    // byte.
    i += tavlin_base::decode_utf8(text, i).length;
  }
  line.width = x;
  line.set_glyphs(std::move(glyphs), x);
  return line;
}

FontMetrics TestTextSystem::metrics(const Font&, float font_size) {
  // A 20 px font gives ascent 16 and descent 4.
  return {font_size * 0.8f, font_size * 0.2f};
}

TestApp::TestApp() {
  auto platform = std::make_unique<TestPlatform>();
  // The raw pointer is taken before ownership moves into the App, and it stays valid only while
  // app_ lives.
  platform_ = platform.get();
  app_ = std::make_unique<App>(std::move(platform));
}

TestApp::~TestApp() {
  // Settling first lets queued and background work finish against a live App before it is
  // destroyed.
  run_until_parked();
  app_.reset();
}

void TestApp::run_until_parked() {
  // Each pass runs ready foreground work, waits for the background pool, and runs the foreground
  // again to pick up what those jobs posted. It then draws any window that needs a frame. A pass
  // that did none of these ends the loop, and at most 10000 passes are made.
  for (int guard = 0; guard < 10000; ++guard) {
    bool did = app_->update([](App& app) { return app.foreground().run_ready(); });
    app_->background().wait_idle();
    did |= app_->update([](App& app) { return app.foreground().run_ready(); });
    for (auto& w : app_->windows())
      if (detail::WindowBackend::needs_frame(*w)) {
        detail::WindowBackend::draw(*w);
        did = true;
      }
    if (!did) return;
  }
}

void TestApp::advance_clock(Duration d) {
  auto& dispatcher = platform_->test_dispatcher();
  // The target is fixed before settling, so work run now cannot shift where the clock ends.
  const Instant target = dispatcher.now() + d;
  run_until_parked();
  Instant at;
  // Steps the clock to each pending deadline within the target in turn, so a timer at 300 ms runs
  // before one at 500 ms. Timers scheduled by fired ones also fire if they fall due by the target.
  // An overdue deadline leaves the clock where it is, because the clock only moves forward.
  while (app_->foreground().next_deadline(at) && at <= target) {
    if (at > dispatcher.now()) dispatcher.set_now(at);
    run_until_parked();
  }
  // Once no deadline remains before the target, the clock ends exactly at the target, even if
  // nothing fired.
  dispatcher.set_now(target);
  run_until_parked();
}

Window& TestApp::open_window(const WindowOptions& options,
                             const std::function<void(Window&, App&)>& build_root) {
  Window& w = app_->open_window(options, build_root);
  // Settles so that the first frame is drawn before the window is returned.
  run_until_parked();
  return w;
}

namespace {
std::optional<std::string> typed_char(const Keystroke& k) {
  // Chords with control, platform or function type nothing.
  if (k.modifiers.control || k.modifiers.platform || k.modifiers.function) return std::nullopt;
  if (k.key == "space") return " ";
  if (k.key.size() == 1) {
    char c = k.key[0];
    if (k.modifiers.shift) {
      // The two strings pair by position: a key found at index p in plain types shifted[p] when
      // shift is held.
      static const std::string plain = "`1234567890-=[]\\;',./", shifted = "~!@#$%^&*()_+{}|:\"<>?";
      if (std::isalpha(static_cast<unsigned char>(c)))
        return std::string(1, static_cast<char>(std::toupper(c)));
      if (auto p = plain.find(c); p != std::string::npos) return std::string(1, shifted[p]);
    }
    // Without a shift mapping the key types itself, so shift with a key in neither table leaves it
    // unchanged.
    return std::string(1, c);
  }
  if (static_cast<unsigned char>(k.key[0]) >= 0x80) return k.key;  // one non-ASCII character
  // Named keys such as enter or backspace type nothing.
  return std::nullopt;
}
}  // namespace

void TestApp::simulate_keystrokes(Window& w, std::string_view keystrokes) {
  size_t i = 0;
  while (i < keystrokes.size()) {
    while (i < keystrokes.size() && keystrokes[i] == ' ') ++i;
    size_t j = keystrokes.find(' ', i);
    if (j == std::string_view::npos) j = keystrokes.size();
    if (j > i) {
      std::string error;
      auto k = Keystroke::parse(keystrokes.substr(i, j - i), &error);
      // A malformed keystroke aborts the test with the parser's message.
      if (!k) tavlin_base::fatal(error.c_str());
      // Filling key_char lets an unbound printable key reach text input.
      k->key_char = typed_char(*k);
      detail::WindowBackend::events(w).on_key_down({*k, false});
      detail::WindowBackend::events(w).on_key_up({*k});
      // Each keystroke is settled before the next one is sent.
      run_until_parked();
    }
    i = j;
  }
}

void TestApp::simulate_input(Window& w, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Iterates by code point so that a multi-byte character becomes one key.
    size_t n = tavlin_base::decode_utf8(text, i).length;
    std::string ch(text.substr(i, n));
    Keystroke k;
    // Only ASCII capitals become shift plus the lowercase key, and other characters are sent as
    // their own key name. key_char always carries the character itself.
    if (ch == " ") {
      k.key = "space";
    } else if (n == 1 && std::isupper(static_cast<unsigned char>(ch[0]))) {
      k.key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(ch[0]))));
      k.modifiers.shift = true;
    } else {
      k.key = ch;
    }
    k.key_char = ch;
    // Only a key-down is sent for each character.
    detail::WindowBackend::events(w).on_key_down({k, false});
    run_until_parked();
    i += n;
  }
}

void TestApp::simulate_mouse_down(Window& w, Point p, MouseButton b) {
  // Moving the pointer first keeps hover and hit state at the press point.
  detail::WindowBackend::events(w).on_mouse_move({p, std::nullopt, {}});
  detail::WindowBackend::events(w).on_mouse_down({b, p, {}, 1});
  run_until_parked();
}

void TestApp::simulate_mouse_up(Window& w, Point p, MouseButton b) {
  detail::WindowBackend::events(w).on_mouse_up({b, p, {}, 1});
  run_until_parked();
}

void TestApp::simulate_click(Window& w, Point p) {
  simulate_mouse_down(w, p);
  simulate_mouse_up(w, p);
}

bool TestApp::click_on(Window& w, std::string_view id) {
  auto b = w.element_bounds(id);
  if (!b) return false;
  // Clicks the centre of the bounds: left 0, top 20 and size 100 by 20 give (50, 30).
  simulate_click(w, {b->left() + b->size.width / 2, b->top() + b->size.height / 2});
  return true;
}

void TestApp::simulate_mouse_move(Window& w, Point p) {
  detail::WindowBackend::events(w).on_mouse_move({p, std::nullopt, {}});
  run_until_parked();
}

void TestApp::simulate_scroll(Window& w, Point p, float dy) {
  detail::WindowBackend::events(w).on_scroll_wheel({p, {0, dy}, {}, std::nullopt});
  run_until_parked();
}

void TestApp::simulate_ime_compose(Window& w, std::string_view text,
                                   std::optional<Utf16Range> selected) {
  // The handler is called inside an update so that entity changes it makes run in an effect cycle.
  // With no input handler registered, nothing happens.
  app_->update([&](App&) {
    if (auto* input = detail::WindowBackend::events(w).input_handler())
      input->replace_and_mark(std::nullopt, text, selected);
  });
  run_until_parked();
}

void TestApp::simulate_ime_commit(Window& w, std::string_view text) {
  app_->update([&](App&) {
    if (auto* input = detail::WindowBackend::events(w).input_handler())
      input->replace_text(std::nullopt, text);
  });
  run_until_parked();
}

void TestApp::simulate_activation(Window& w, bool active) {
  // Platform state is set before the event, so observers that read the window see the new value.
  platform_window(w).set_active(active);
  detail::WindowBackend::events(w).on_active_changed(active);
  run_until_parked();
}

void TestApp::simulate_appearance(Window& w, WindowAppearance a) {
  platform_window(w).set_appearance(a);
  detail::WindowBackend::events(w).on_appearance_changed(a);
  run_until_parked();
}

}  // namespace ui::testing
