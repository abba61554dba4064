// The Qt backend's windows: a QRasterWindow per toolkit window, with Qt's keyboard, mouse,
// wheel and input-method events translated into the toolkit's.
#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QStyleHints>
#include <QWheelEvent>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ui/qt/qt_internal.h"
#include "ui/qt/qt_platform.h"
#include "ui/window.h"

namespace ui::qt {

namespace {

class QtWindow;

class QtPlatformWindow : public PlatformWindow {
 public:
  QtPlatformWindow(const WindowOptions& options, PlatformWindowEvents& events,
                   WindowAppearance* appearance);
  ~QtPlatformWindow() override;
  void show() override;
  void hide() override;
  void prepare() override;
  bool is_visible() const override;
  bool is_active() const override;
  Bounds bounds() const override;
  void set_origin(Point origin) override;
  void set_size(Size size) override;
  void set_opacity(float opacity) override;
  float opacity() const override;
  void set_backdrop(std::optional<Hsla> color) override;
  WindowAppearance appearance() const override { return *appearance_; }
  float scale_factor() const override;
  void request_frame() override;
  bool present(const DisplayList& list) override;
  bool start_move() override;
  uint64_t native_id() const override;
  void input_handler_changed() override;

  const DisplayList& presented() const { return presented_; }
  QtWindow* window() { return window_.get(); }

 private:
  std::unique_ptr<QtWindow> window_;
  DisplayList presented_;
  WindowAppearance* appearance_;
};

class QtWindow : public QRasterWindow {
 public:
  QtWindow(PlatformWindowEvents& events, bool transparent)
      : events_(events), transparent_(transparent) {
    if (transparent) {
      QSurfaceFormat f = format();
      f.setAlphaBufferSize(8);
      setFormat(f);
    }
    QObject::connect(this, &QWindow::activeChanged, [this] {
      held_over_ = false;
      report_activation();
    });
    QCoreApplication::instance()->installNativeEventFilter(&focus_in_);
  }
  ~QtWindow() override {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(&focus_in_);
  }
  const DisplayList* list = nullptr;

  // Whether the window has the keyboard as the toolkit is told: shown, and active since it
  // was last shown. Qt keeps a window that lost the focus as its focus window for a moment
  // (in case the focus comes back at once), and one shown again within that moment gets
  // the focus with no change Qt reports: the activation of a hidden window is held over
  // until a focus-in of the shown window ends it.
  bool active() const { return isVisible() && isActive() && !held_over_; }
  void hidden() {
    if (isActive()) held_over_ = true;
    report_activation();
  }
  QColor backdrop = Qt::transparent;

  // An unexposed window is painted whole when it is exposed. Painting it now would flush to
  // a window the window manager may still be mapping, and wait on the server meanwhile.
  void repaint_when_exposed() {
    if (!isExposed()) {
      ahead_valid_ = false;
      return;
    }
    up_to_date_ = false;
    update();
  }
  // Paints the list ahead of the window's exposure, while the window manager maps it: the
  // exposure then only copies the pixels. Only the first frame after a show is painted
  // ahead: a window that stays unexposed (on another desktop, say) paints nothing.
  void paint_ahead_next_frame() { paint_ahead_armed_ = true; }
  void paint_ahead() {
    if (!std::exchange(paint_ahead_armed_, false) || isExposed() || !isVisible()) return;
    const qreal dpr = devicePixelRatio();
    const QSize pixels = size() * dpr;
    const QImage::Format format =
        transparent_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (ahead_.size() != pixels || ahead_.format() != format) ahead_ = QImage(pixels, format);
    ahead_.setDevicePixelRatio(dpr);
    QPainter p(&ahead_);
    paint_frame(p);
    ahead_valid_ = true;
  }

  // On screen: shown, and exposed. Qt keeps a hidden window exposed until the server's
  // unmapping reaches it, and paints it meanwhile.
  bool on_screen() const { return isVisible() && isExposed(); }
  // The window shows the presented list: painted since it was last exposed, and nothing
  // asked for since.
  bool up_to_date() const { return up_to_date_ && on_screen(); }
  bool painted_ahead() const { return ahead_valid_ && !isExposed(); }

  // Moves the window with the pointer until the button is released, for when no window
  // manager answers a system move.
  void begin_own_move() {
    moving_ = true;
    grab_offset_ = QCursor::pos() - position();
    setMouseGrabEnabled(true);
  }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::UpdateRequest:
        events_.on_frame_requested();
        // Qt would paint what it still holds as dirty, hidden or not; an exposure paints
        // the whole window anyway.
        if (!on_screen()) return true;
        break;
      case QEvent::Leave:
        events_.on_mouse_exit();
        break;
      case QEvent::Expose:
        // Exposed again, or hidden: what the server kept of the pixels is not known.
        up_to_date_ = false;
        expose_paints_ = isExposed() ? ExposePaints::None : ExposePaints::NotExposed;
        break;
      case QEvent::Paint:
        // Qt follows an exposure with two paint events in a row, each for the whole window:
        // the second would paint and flush the same pixels again.
        if (expose_paints_ == ExposePaints::One && up_to_date()) {
          expose_paints_ = ExposePaints::NotExposed;
          return true;
        }
        break;
      case QEvent::InputMethod:
        input_method(static_cast<QInputMethodEvent*>(e));
        return true;
      case QEvent::InputMethodQuery:
        input_method_query(static_cast<QInputMethodQueryEvent*>(e));
        return true;
      default:
        break;
    }
    if (e->type() == QEvent::Paint && expose_paints_ == ExposePaints::None)
      expose_paints_ = ExposePaints::One;
    else if (e->type() != QEvent::Expose)
      expose_paints_ = ExposePaints::NotExposed;
    bool handled = QRasterWindow::event(e);
    // Reported after the paint has been flushed to the window, outside the paint itself.
    // A paint of a hidden window put nothing on screen.
    if (std::exchange(painted_, false) && on_screen()) events_.on_presented();
    return handled;
  }
  void paintEvent(QPaintEvent*) override {
    painted_ = true;
    QPainter p(this);
    if (std::exchange(ahead_valid_, false) && ahead_.size() == size() * devicePixelRatio()) {
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QPoint(0, 0), ahead_);
    } else {
      paint_frame(p);
    }
    up_to_date_ = true;
  }
  void paint_frame(QPainter& p) {
    if (transparent_) {
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(QRect(QPoint(0, 0), size()), backdrop);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
      p.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    }
    if (list) paint_display_list(p, *list);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (auto k = keystroke_from_qt(e->key(), e->modifiers(), e->text()))
      events_.on_key_down({*k, e->isAutoRepeat()});
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (auto k = keystroke_from_qt(e->key(), e->modifiers(), e->text())) events_.on_key_up({*k});
  }
  void mousePressEvent(QMouseEvent* e) override {
    events_.on_mouse_down(
        {button(e->button()), point(e->position()), mods(e->modifiers()), click_count(*e)});
  }
  // Qt sends a double click after the press it follows, which counted it already.
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (moving_) {
      moving_ = false;
      setMouseGrabEnabled(false);
    }
    events_.on_mouse_up({button(e->button()), point(e->position()), mods(e->modifiers()), 1});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (moving_) {
      setPosition(QCursor::pos() - grab_offset_);
      return;
    }
    std::optional<MouseButton> pressed;
    if (e->buttons() & Qt::LeftButton)
      pressed = MouseButton::Left;
    else if (e->buttons() & Qt::RightButton)
      pressed = MouseButton::Right;
    events_.on_mouse_move({point(e->position()), pressed, mods(e->modifiers())});
  }
  void wheelEvent(QWheelEvent* e) override {
    const bool precise = !e->pixelDelta().isNull();
    QPointF d = precise ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0 * 60.0;
    std::optional<float> lines;
    if (!precise)
      lines = static_cast<float>(-e->angleDelta().y() / 120.0 *
                                 QGuiApplication::styleHints()->wheelScrollLines());
    events_.on_scroll_wheel({point(e->position()),
                             {static_cast<float>(-d.x()), static_cast<float>(-d.y())},
                             mods(e->modifiers()),
                             lines});
  }
  void resizeEvent(QResizeEvent*) override {
    events_.on_resized({static_cast<float>(width()), static_cast<float>(height())});
  }
  void moveEvent(QMoveEvent*) override {
    events_.on_moved({static_cast<float>(x()), static_cast<float>(y())});
  }

 private:
  static MouseButton button(Qt::MouseButton b) {
    return b == Qt::RightButton    ? MouseButton::Right
           : b == Qt::MiddleButton ? MouseButton::Middle
                                   : MouseButton::Left;
  }
  static Point point(QPointF p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }
  // Qt tells double clicks only: a press of the same button, near the last one and within
  // the double-click time of it, counts on from it, so a third press is a triple click.
  int click_count(const QMouseEvent& e) {
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool again = last_press_ && e.button() == last_press_->button &&
                       e.timestamp() - last_press_->time <
                           static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
                       (e.position() - last_press_->position).manhattanLength() <=
                           hints->mouseDoubleClickDistance();
    const int count = again ? last_press_->count + 1 : 1;
    last_press_ = Press{e.button(), e.timestamp(), e.position(), count};
    return count;
  }
  static Modifiers mods(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier), false};
  }

  void input_method(QInputMethodEvent* e) {
    InputHandler* h = events_.input_handler();
    if (!h) return;
    std::string commit = e->commitString().toStdString();
    std::string preedit = e->preeditString().toStdString();
    std::optional<Utf16Range> replace;
    if (e->replacementLength() > 0 || e->replacementStart() != 0) {
      Utf16Selection sel = h->selected_range();
      long start = static_cast<long>(sel.range.start) + e->replacementStart();
      if (start >= 0)
        replace = Utf16Range{static_cast<size_t>(start),
                             static_cast<size_t>(start + e->replacementLength())};
    }
    if (!commit.empty() || preedit.empty()) {
      if (!commit.empty() || h->marked_range()) h->replace_text(replace, commit);
      replace.reset();
    }
    if (!preedit.empty()) {
      std::optional<Utf16Range> selected;
      for (const auto& a : e->attributes())
        if (a.type == QInputMethodEvent::Cursor)
          selected = Utf16Range{static_cast<size_t>(a.start), static_cast<size_t>(a.start)};
      h->replace_and_mark(replace, preedit, selected);
    }
  }
  void input_method_query(QInputMethodQueryEvent* e) {
    InputHandler* h = events_.input_handler();
    const auto queries = e->queries();
    if (queries & Qt::ImEnabled) e->setValue(Qt::ImEnabled, h != nullptr);
    if (!h) return;
    Utf16Selection sel = h->selected_range();
    if (queries & Qt::ImCursorRectangle) {
      auto element = events_.input_bounds().value_or(Bounds{});
      if (auto b = h->bounds_for_range(sel.range, element))
        e->setValue(Qt::ImCursorRectangle,
                    QRectF(b->origin.x, b->origin.y, b->size.width, b->size.height));
    }
    if (queries & Qt::ImCursorPosition)
      e->setValue(Qt::ImCursorPosition, static_cast<int>(sel.range.end));
    if (queries & Qt::ImAnchorPosition)
      e->setValue(Qt::ImAnchorPosition, static_cast<int>(sel.range.start));
    if (queries & Qt::ImHints) e->setValue(Qt::ImHints, static_cast<int>(Qt::ImhNone));
  }

  void report_activation() {
    const bool now = active();
    if (now == reported_active_) return;
    reported_active_ = now;
    events_.on_active_changed(now);
  }
  // The X server's focus-in of this window, seen before Qt handles it: it ends an
  // activation held over from before a hide, which Qt then reports no change for.
  class FocusIn : public QAbstractNativeEventFilter {
   public:
    explicit FocusIn(QtWindow& window) : window_(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
      if (!window_.held_over_ || type != "xcb_generic_event_t" || !window_.handle()) return false;
      const auto* event = static_cast<const xcb_generic_event_t*>(message);
      if ((event->response_type & 0x7f) != XCB_FOCUS_IN) return false;
      const auto* in = reinterpret_cast<const xcb_focus_in_event_t*>(event);
      // As Qt, not for the pointer's window while the focus is elsewhere.
      if (in->event != window_.winId() || in->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
      window_.held_over_ = false;
      window_.report_activation();
      return false;
    }

   private:
    QtWindow& window_;
  };

  PlatformWindowEvents& events_;
  bool transparent_;
  bool held_over_ = false;
  bool reported_active_ = false;
  FocusIn focus_in_{*this};
  bool painted_ = false;
  bool up_to_date_ = false;
  QImage ahead_;  // the presented list, painted before the exposure
  bool ahead_valid_ = false;
  bool paint_ahead_armed_ = false;
  // Where the window is in the paint events that follow an exposure.
  enum class ExposePaints { NotExposed, None, One };
  ExposePaints expose_paints_ = ExposePaints::NotExposed;
  bool moving_ = false;
  QPoint grab_offset_;
  struct Press {
    Qt::MouseButton button;
    quint64 time;
    QPointF position;
    int count;
  };
  std::optional<Press> last_press_;
};

QtPlatformWindow::QtPlatformWindow(const WindowOptions& o, PlatformWindowEvents& events,
                                   WindowAppearance* appearance)
    : window_(std::make_unique<QtWindow>(events, o.transparent)), appearance_(appearance) {
  Qt::WindowFlags flags = o.kind == WindowKind::PopUp
                              ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                              : Qt::Window;
  if (!o.titlebar) flags |= Qt::FramelessWindowHint;
  if (!o.minimizable) flags &= ~Qt::WindowMinimizeButtonHint;
  window_->setFlags(flags);
  window_->setTitle(QString::fromStdString(o.title));
  Bounds b = o.bounds.value_or(Bounds{{0, 0}, {800, 600}});
  window_->setGeometry(static_cast<int>(b.origin.x), static_cast<int>(b.origin.y),
                       static_cast<int>(b.size.width), static_cast<int>(b.size.height));
  if (!o.resizable) {
    window_->setMinimumSize(window_->size());
    window_->setMaximumSize(window_->size());
  } else if (o.min_size) {
    window_->setMinimumSize(
        QSize(static_cast<int>(o.min_size->width), static_cast<int>(o.min_size->height)));
  }
  window_->list = &presented_;
}

QtPlatformWindow::~QtPlatformWindow() = default;

void QtPlatformWindow::show() {
  window_->paint_ahead_next_frame();
  window_->show();
  window_->raise();
  window_->requestActivate();
  // The map request leaves now, not after the frame has been painted ahead of it.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (xcb_connection_t* conn = x11 ? x11->connection() : nullptr) xcb_flush(conn);
}
void QtPlatformWindow::hide() {
  window_->hide();
  window_->hidden();
}
// Mapping the window here would let the window manager's focus hand-off arrive after the
// unmap and leave Qt taking the hidden window for the focused one.
void QtPlatformWindow::prepare() { window_->create(); }
bool QtPlatformWindow::is_visible() const { return window_->isVisible(); }
bool QtPlatformWindow::is_active() const { return window_->active(); }
Bounds QtPlatformWindow::bounds() const {
  QRect g = window_->geometry();
  return {{static_cast<float>(g.x()), static_cast<float>(g.y())},
          {static_cast<float>(g.width()), static_cast<float>(g.height())}};
}
void QtPlatformWindow::set_origin(Point origin) {
  window_->setPosition(static_cast<int>(std::lround(origin.x)),
                       static_cast<int>(std::lround(origin.y)));
}
void QtPlatformWindow::set_size(Size size) {
  window_->resize(static_cast<int>(size.width), static_cast<int>(size.height));
}
void QtPlatformWindow::set_opacity(float opacity) { window_->setOpacity(opacity); }
void QtPlatformWindow::set_backdrop(std::optional<Hsla> color) {
  window_->backdrop = color ? to_qcolor(*color) : QColor(Qt::transparent);
  window_->repaint_when_exposed();
}
float QtPlatformWindow::opacity() const { return static_cast<float>(window_->opacity()); }
float QtPlatformWindow::scale_factor() const {
  return static_cast<float>(window_->devicePixelRatio());
}
void QtPlatformWindow::request_frame() { window_->requestUpdate(); }
bool QtPlatformWindow::present(const DisplayList& list) {
  // Activation, focus and hover redraw the frame, mostly to the pixels already shown: those
  // frames are not painted again.
  if (window_->up_to_date() && list == presented_) return true;
  if (window_->painted_ahead() && list == presented_) return false;
  presented_ = list;
  window_->repaint_when_exposed();
  window_->paint_ahead();
  return false;  // on screen once painted: QtWindow::event reports it
}
bool QtPlatformWindow::start_move() {
  if (window_->startSystemMove()) return true;
  window_->begin_own_move();
  return true;
}
uint64_t QtPlatformWindow::native_id() const { return static_cast<uint64_t>(window_->winId()); }
void QtPlatformWindow::input_handler_changed() {
  if (window_->isActive() && QGuiApplication::inputMethod())
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

}  // namespace

std::unique_ptr<PlatformWindow> make_qt_window(const WindowOptions& options,
                                               PlatformWindowEvents& events,
                                               WindowAppearance* appearance) {
  return std::make_unique<QtPlatformWindow>(options, events, appearance);
}

}  // namespace ui::qt
