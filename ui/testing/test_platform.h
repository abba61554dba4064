// The headless backend for tests: no Qt, a virtual clock, fixed text metrics (every code
// point is 10 px wide but a tab, which reaches the next tab stop, kTabStop = 80 px; ascent
// 0.8 and descent 0.2 of the font size), windows that keep
// their display list, and a harness that simulates input.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/app.h"
#include "ui/platform.h"
#include "ui/window.h"
#include "ui/window_detail.h"

namespace ui::testing {

class TestDispatcher : public Dispatcher {
 public:
  Instant now() const override { return now_; }
  void wake() override {}
  void wake_at(Instant) override {}
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void set_now(Instant t) { now_ = t; }

 private:
  Instant now_ = Instant() + std::chrono::hours(1);
  std::thread::id main_ = std::this_thread::get_id();
};

class TestTextSystem : public TextSystem {
 public:
  static constexpr float kAdvance = 10;
  ShapedLine shape_line(std::string_view text, float font_size,
                        const std::vector<TextRun>& runs) override;
  FontMetrics metrics(const Font& font, float font_size) override;
};

class TestPlatformWindow : public PlatformWindow {
 public:
  explicit TestPlatformWindow(const WindowOptions& options)
      : options_(options), bounds_(options.bounds.value_or(Bounds{{0, 0}, {800, 600}})) {}
  void show() override {
    visible_ = true;
    active_ = true;
  }
  void prepare() override { ++prepared_; }
  int prepared() const { return prepared_; }
  void hide() override {
    visible_ = false;
    active_ = false;
  }
  bool is_visible() const override { return visible_; }
  bool is_active() const override { return active_; }
  Bounds bounds() const override { return bounds_; }
  void set_origin(Point origin) override { bounds_.origin = origin; }
  void set_size(Size size) override { bounds_.size = size; }
  void set_opacity(float opacity) override { opacity_ = opacity; }
  float opacity() const override { return opacity_; }
  WindowAppearance appearance() const override { return appearance_; }
  float scale_factor() const override { return 1; }
  void request_frame() override {}
  bool present(const DisplayList& list) override {
    presented_ = list;
    ++frames_;
    return true;
  }
  bool start_move() override {
    ++moves_started_;
    return true;
  }
  uint64_t native_id() const override { return 0; }

  const WindowOptions& options() const { return options_; }
  void set_active(bool a) { active_ = a; }
  void set_appearance(WindowAppearance a) { appearance_ = a; }
  const DisplayList& presented() const { return presented_; }
  int frames() const { return frames_; }
  int moves_started() const { return moves_started_; }

 private:
  WindowOptions options_;
  Bounds bounds_;
  bool visible_ = false;
  bool active_ = false;
  float opacity_ = 1;
  int prepared_ = 0;
  WindowAppearance appearance_ = WindowAppearance::Light;
  DisplayList presented_;
  int frames_ = 0;
  int moves_started_ = 0;
};

class TestPlatform : public Platform {
 public:
  Dispatcher& dispatcher() override { return dispatcher_; }
  TextSystem& text_system() override { return text_system_; }
  void run(std::function<void()> launched) override { launched(); }
  void quit() override { quit_requested_ = true; }
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options,
                                              PlatformWindowEvents&) override {
    return std::make_unique<TestPlatformWindow>(options);
  }
  std::optional<Bounds> primary_display() const override { return display_; }
  WindowAppearance appearance() const override { return appearance_; }
  void write_to_clipboard(const std::string& text) override { clipboard_ = text; }
  std::optional<std::string> read_from_clipboard() override { return clipboard_; }
  void write_to_primary(const std::string& text) override { primary_ = text; }
  std::optional<std::string> read_from_primary() override { return primary_; }

  TestDispatcher& test_dispatcher() { return dispatcher_; }
  bool quit_requested() const { return quit_requested_; }
  void set_primary_display(std::optional<Bounds> d) { display_ = d; }
  void set_appearance(WindowAppearance a) { appearance_ = a; }

 private:
  TestDispatcher dispatcher_;
  TestTextSystem text_system_;
  bool quit_requested_ = false;
  std::optional<Bounds> display_ = Bounds{{0, 0}, {1920, 1080}};
  WindowAppearance appearance_ = WindowAppearance::Light;
  std::optional<std::string> clipboard_;
  std::optional<std::string> primary_;
};

// An App on the test backend, with input simulation. Every simulate call settles the
// app afterwards (run_until_parked), so state and display lists can be asserted at once.
class TestApp {
 public:
  TestApp();
  ~TestApp();

  App& app() { return *app_; }
  TestPlatform& platform() { return *platform_; }

  // Runs queued work and finished background jobs, and draws windows that asked for a
  // frame, until nothing is left.
  void run_until_parked();
  // Moves the virtual clock forward, firing due timers in order.
  void advance_clock(Duration d);
  Instant now() const { return platform_->test_dispatcher().now(); }

  Window& open_window(const WindowOptions& options,
                      const std::function<void(Window&, App&)>& build_root);
  static TestPlatformWindow& platform_window(Window& w) {
    return static_cast<TestPlatformWindow&>(detail::WindowBackend::platform_window(w));
  }

  // Space-separated keystrokes ("cmd-a backspace shift-tab"); plain printable keys type
  // their character when no binding takes them.
  void simulate_keystrokes(Window& w, std::string_view keystrokes);
  // Types text, one key per character.
  void simulate_input(Window& w, std::string_view text);
  void simulate_mouse_down(Window& w, Point p, MouseButton b = MouseButton::Left);
  void simulate_mouse_up(Window& w, Point p, MouseButton b = MouseButton::Left);
  void simulate_click(Window& w, Point p);
  // Clicks the centre of the element with this id in the last frame; false if none.
  bool click_on(Window& w, std::string_view id);
  void simulate_mouse_move(Window& w, Point p);
  void simulate_scroll(Window& w, Point p, float dy);
  // Input-method composition and commit into the focused field.
  void simulate_ime_compose(Window& w, std::string_view text,
                            std::optional<Utf16Range> selected = std::nullopt);
  void simulate_ime_commit(Window& w, std::string_view text);
  void simulate_activation(Window& w, bool active);
  void simulate_appearance(Window& w, WindowAppearance a);

 private:
  TestPlatform* platform_;
  std::unique_ptr<App> app_;
};

}  // namespace ui::testing
