#include "platform/panel/panel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostic.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_hints.h"

namespace tavlin_platform::panel {

// Qt sends QEvent::Show before it maps the window, which is when the window manager reads
// the hints.
class Panel::HintFilter : public QObject {
 public:
  explicit HintFilter(Panel& panel) : panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // Qt marks a newly mapped window as above by its flag: a show floats the panel again.
      panel_.floating_ = true;
      panel_.apply_hints();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Panel& panel_;
};

Panel::Panel(ui::Window& window) : window_(window) {}

Panel::~Panel() {
  if (qwindow_ && filter_) qwindow_->removeEventFilter(filter_.get());
}

void Panel::apply_hints() {
  if (!conn_) return;
  x11::set_panel_hints(*conn_, static_cast<uint32_t>(native_id_), floating_);
}

ui::Hsla backdrop_color(ui::WindowAppearance appearance, bool translucent) {
  const bool dark =
      appearance == ui::WindowAppearance::Dark || appearance == ui::WindowAppearance::VibrantDark;
  return ui::hsla(0, 0, dark ? 0.13f : 0.96f, translucent ? 0.9f : 1.0f);
}

void Panel::apply_backdrop() {
  window_.set_backdrop(backdrop_color(window_.appearance(), translucent_));
}

void Panel::set_floating(bool floating) {
  if (floating == floating_) return;
  floating_ = floating;
  // Asked of the window manager, leaving Qt's stays-on-top flag as it is: Qt makes a new
  // native window at the next show after that flag changes, and others know the panel by
  // its id (the hints written before a map, the user time of a requested show, a dialog's
  // owner). An unmapped panel gets the state with its hints.
  if (conn_ && window_.is_visible())
    x11::set_above(*conn_, static_cast<uint32_t>(native_id_), floating);
}

void Panel::start_drag() { window_.start_move(); }

QWindow* Panel::qwindow() const { return qwindow_; }

std::unique_ptr<x11::Connection> toolkit_connection() {
  if (QGuiApplication::platformName() != "xcb") return nullptr;
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return native ? x11::Connection::borrow(native->connection()) : nullptr;
}

PanelHandle make_panel(ui::Window& window) {
  PanelHandle panel(new Panel(window));
  panel->native_id_ = window.native_id();
  if (panel->native_id_ == 0) tavlin_base::fatal("window handle");
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w->handle() && static_cast<uint64_t>(w->winId()) == panel->native_id_) {
      panel->qwindow_ = w;
      break;
    }
  }
  // Off X11 (the offscreen platform of tests) there are no window-manager hints to write.
  panel->conn_ = toolkit_connection();
  if (panel->conn_) panel->translucent_ = x11::compositor_running(*panel->conn_);
  if (panel->qwindow_) {
    panel->filter_ = std::make_unique<Panel::HintFilter>(*panel);
    panel->qwindow_->installEventFilter(panel->filter_.get());
  }
  if (!window.is_visible()) panel->apply_hints();
  panel->apply_backdrop();
  Panel* raw = panel.get();
  panel->appearance_ =
      window.observe_appearance([raw](ui::Window&, ui::App&) { raw->apply_backdrop(); });
  return panel;
}

}  // namespace tavlin_platform::panel
