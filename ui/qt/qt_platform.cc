// The Qt platform: the application, its dispatcher, text system, windows and clipboard. The
// parts live beside it: qt_dispatcher.cc, qt_text.cc, qt_window.cc, qt_keys.cc and
// qt_painting.cc.
#include "ui/qt/qt_platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <thread>
#include <utility>

#include <fontconfig/fontconfig.h>

#include "ui/qt/qt_internal.h"
#include "ui/window_detail.h"

namespace ui::qt {

namespace {

class QtPlatform : public Platform {
 public:
  QtPlatform() {
    if (!QGuiApplication::instance()) {
      static int argc = 1;
      static char name[] = "tavlin";
      static char* argv[] = {name, nullptr};
      owned_app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Qt reads every font fontconfig knows on the first use of a font, which would be the
    // first frame; read beside the rest of the start, it is ready by then. (The font
    // database may be used from any thread.)
    font_scan_ = std::thread([] { QFontDatabase::families(); });
  }
  ~QtPlatform() override { font_scan_.join(); }
  Dispatcher& dispatcher() override { return *dispatcher_; }
  TextSystem& text_system() override { return *text_system_; }
  void run(std::function<void()> launched) override {
    QTimer::singleShot(0, [launched = std::move(launched)] { launched(); });
    QGuiApplication::exec();
  }
  void quit() override { QCoreApplication::quit(); }
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options,
                                              PlatformWindowEvents& events) override {
    return make_qt_window(options, events, &appearance_);
  }
  std::optional<Bounds> primary_display() const override {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    QRect g = s->geometry();
    return Bounds{{static_cast<float>(g.x()), static_cast<float>(g.y())},
                  {static_cast<float>(g.width()), static_cast<float>(g.height())}};
  }
  WindowAppearance appearance() const override { return appearance_; }
  void write_to_clipboard(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
  std::optional<std::string> read_from_clipboard() override {
    QString t = QGuiApplication::clipboard()->text();
    if (t.isNull()) return std::nullopt;
    return t.toStdString();
  }
  void write_to_primary(const std::string& text) override {
    QClipboard* board = QGuiApplication::clipboard();
    if (board->supportsSelection())
      board->setText(QString::fromStdString(text), QClipboard::Selection);
  }
  std::optional<std::string> read_from_primary() override {
    QClipboard* board = QGuiApplication::clipboard();
    if (!board->supportsSelection()) return std::nullopt;
    QString t = board->text(QClipboard::Selection);
    if (t.isNull()) return std::nullopt;
    return t.toStdString();
  }
  WindowAppearance appearance_ = WindowAppearance::Light;

 private:
  std::unique_ptr<QGuiApplication> owned_app_;
  std::thread font_scan_;
  std::unique_ptr<Dispatcher> dispatcher_ = make_qt_dispatcher();
  std::unique_ptr<TextSystem> text_system_ = make_qt_text_system();
};

}  // namespace

std::unique_ptr<Platform> make_qt_platform() { return std::make_unique<QtPlatform>(); }

// FcInit loads the configuration once per process; Qt's later calls find it.
FontConfigPreload::FontConfigPreload() : thread_([] { FcInit(); }) {}

void FontConfigPreload::wait() {
  if (thread_.joinable()) thread_.join();
}

FontConfigPreload::~FontConfigPreload() { wait(); }

void set_appearance(App& app, WindowAppearance appearance) {
  auto& platform = static_cast<QtPlatform&>(app.platform());
  if (platform.appearance_ == appearance) return;
  platform.appearance_ = appearance;
  for (auto& w : app.windows()) detail::WindowBackend::events(*w).on_appearance_changed(appearance);
}

}  // namespace ui::qt
