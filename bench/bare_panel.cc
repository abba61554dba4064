// The floor for the panel's open latency: a bare Qt 6 window of the panel's size and kind
// (frameless, a tool window above the others, with an alpha channel), shown as the panel
// is shown (show, raise, activate) and painted with one fill.
//
//   bare_panel --bench N   shows and hides itself N times as `Tavlin --bench N` does and
//                          prints the same report line: show request to first frame.
//   bare_panel --hotkey    ctrl+alt+J, grabbed on the root window, shows and hides it, for
//                          open_probe to press.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/panel_open_support.h"

namespace {

using tavlin_bench::keycode_of;
using tavlin_bench::percentile;

class BarePanel : public QRasterWindow {
 public:
  BarePanel() {
    QSurfaceFormat f = format();
    f.setAlphaBufferSize(8);
    setFormat(f);
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle("Bare panel");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setGeometry(screen.center().x() - 360, screen.center().y() - 240, 720, 480);
    setMinimumSize(size());
    setMaximumSize(size());
  }

  void show_as_panel() {
    show();
    raise();
    requestActivate();
  }

  // Called once after the next paint has been flushed to the window.
  std::function<void()> on_presented;

 protected:
  bool event(QEvent* e) override {
    bool handled = QRasterWindow::event(e);
    if (std::exchange(painted_, false) && on_presented) std::exchange(on_presented, nullptr)();
    return handled;
  }
  void paintEvent(QPaintEvent*) override {
    painted_ = true;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(QPoint(0, 0), size()), QColor::fromHslF(0, 0, 0.96, 0.9));
  }

 private:
  bool painted_ = false;
};

std::string ms(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", v);
  return buf;
}

void bench(BarePanel& window, int runs) {
  auto samples = std::make_shared<std::vector<double>>();
  auto timer = std::make_shared<QElapsedTimer>();
  auto step = std::make_shared<std::function<void(int)>>();
  *step = [&window, runs, samples, timer, step](int run) {
    if (run > runs) {
      std::printf("hotkey to first frame, %d runs: p50 %s · p95 %s · max %s\n", runs,
                  ms(percentile(*samples, 50)).c_str(), ms(percentile(*samples, 95)).c_str(),
                  ms(percentile(*samples, 100)).c_str());
      std::fflush(stdout);
      QGuiApplication::exit(0);
      return;
    }
    window.on_presented = [samples, timer, &window, step, run] {
      samples->push_back(static_cast<double>(timer->nsecsElapsed()) / 1e6);
      QTimer::singleShot(100, [&window, step, run] {
        window.hide();
        QTimer::singleShot(200, [step, run] { (*step)(run + 1); });
      });
    };
    timer->start();
    window.show_as_panel();
  };
  QTimer::singleShot(500, [step] { (*step)(1); });
}

// ctrl+alt+J on Qt's own connection: its presses come through Qt's native events.
class HotkeyFilter : public QAbstractNativeEventFilter {
 public:
  HotkeyFilter(BarePanel& window, xcb_keycode_t key) : window_(window), key_(key) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    if (reinterpret_cast<xcb_key_press_event_t*>(e)->detail != key_) return false;
    if (window_.isVisible())
      window_.hide();
    else
      window_.show_as_panel();
    return true;
  }

 private:
  BarePanel& window_;
  xcb_keycode_t key_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  BarePanel window;
  window.create();
  const bool hotkey = argc == 2 && std::strcmp(argv[1], "--hotkey") == 0;
  const int runs = argc == 3 && std::strcmp(argv[1], "--bench") == 0 ? std::atoi(argv[2]) : 0;
  if (!hotkey && runs <= 0) {
    std::fputs("usage: bare_panel --bench N | --hotkey\n", stderr);
    return 2;
  }
  std::unique_ptr<HotkeyFilter> filter;
  if (hotkey) {
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_keycode_t key = keycode_of(c, 'j');
    // Control and Mod1 (Alt), with and without Num Lock (Mod2).
    for (uint16_t mods : {XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                          XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2})
      xcb_grab_key(c, 1, root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(c);
    filter = std::make_unique<HotkeyFilter>(window, key);
    app.installNativeEventFilter(filter.get());
    std::fputs("bare_panel: ready\n", stderr);
  } else {
    bench(window, runs);
  }
  int status = app.exec();
  if (filter) app.removeNativeEventFilter(filter.get());
  return status;
}
