#include "ui/qt/qt_platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/qt/qt_internal.h"
#include "ui/text.h"
#include "ui/window.h"

namespace ui::qt {

QColor to_qcolor(const Hsla& c) {
  Rgba r = c.to_rgba();
  return QColor::fromRgbF(r.r, r.g, r.b, r.a);
}

QFont to_qfont(const Font& f, float size) {
  QFont font = f.family.empty() ? QGuiApplication::font() : QFont(QString::fromStdString(f.family));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(f.weight), 1, 1000)));
  font.setItalic(f.italic);
  return font;
}

namespace {

// ---- executor

class QtDispatcher : public Dispatcher {
 public:
  QtDispatcher() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
  }
  Instant now() const override { return Clock::now(); }
  void wake() override {
    if (pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &anchor_, [this] { run(); }, Qt::QueuedConnection);
  }
  void wake_at(Instant at) override {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now()).count();
    timer_.start(static_cast<int>(std::max<long long>(0, ms)));
  }
  bool is_main_thread() const override {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  void set_runner(std::function<void()> runner) override { runner_ = std::move(runner); }

 private:
  void run() {
    pending_ = false;
    if (runner_) runner_();
  }
  QObject anchor_;
  QTimer timer_;
  std::atomic<bool> pending_{false};
  std::function<void()> runner_;
};

// ---- window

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
    QObject::connect(this, &QWindow::activeChanged,
                     [this] { events_.on_active_changed(isActive()); });
  }
  const DisplayList* list = nullptr;
  QColor backdrop = Qt::transparent;

  // An unexposed window is painted whole when it is exposed. Painting it now would flush to
  // a window the window manager may still be mapping, and wait on the server meanwhile.
  void repaint_when_exposed() {
    if (isExposed()) update();
  }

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
        break;
      case QEvent::Leave:
        events_.on_mouse_exit();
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
    bool handled = QRasterWindow::event(e);
    // Reported after the paint has been flushed to the window, outside the paint itself.
    if (std::exchange(painted_, false)) events_.on_presented();
    return handled;
  }
  void paintEvent(QPaintEvent*) override {
    painted_ = true;
    QPainter p(this);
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
    events_.on_mouse_down({button(e->button()), point(e->position()), mods(e->modifiers()), 1});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    events_.on_mouse_down({button(e->button()), point(e->position()), mods(e->modifiers()), 2});
  }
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

  PlatformWindowEvents& events_;
  bool transparent_;
  bool painted_ = false;
  bool moving_ = false;
  QPoint grab_offset_;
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
  window_->show();
  window_->raise();
  window_->requestActivate();
}
void QtPlatformWindow::hide() { window_->hide(); }
// Mapping the window here would let the window manager's focus hand-off arrive after the
// unmap and leave Qt taking the hidden window for the focused one.
void QtPlatformWindow::prepare() { window_->create(); }
bool QtPlatformWindow::is_visible() const { return window_->isVisible(); }
bool QtPlatformWindow::is_active() const { return window_->isActive(); }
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
  presented_ = list;
  window_->repaint_when_exposed();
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

// ---- platform

class QtPlatform : public Platform {
 public:
  QtPlatform() {
    if (!QGuiApplication::instance()) {
      static int argc = 1;
      static char name[] = "tavlin";
      static char* argv[] = {name, nullptr};
      owned_app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
  }
  ~QtPlatform() override = default;
  Dispatcher& dispatcher() override { return dispatcher_; }
  TextSystem& text_system() override { return *text_system_; }
  void run(std::function<void()> launched) override {
    QTimer::singleShot(0, [launched = std::move(launched)] { launched(); });
    QGuiApplication::exec();
  }
  void quit() override { QCoreApplication::quit(); }
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options,
                                              PlatformWindowEvents& events) override {
    return std::make_unique<QtPlatformWindow>(options, events, &appearance_);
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
  WindowAppearance appearance_ = WindowAppearance::Light;

 private:
  std::unique_ptr<QGuiApplication> owned_app_;
  QtDispatcher dispatcher_;
  std::unique_ptr<TextSystem> text_system_ = make_qt_text_system();
};

}  // namespace

std::unique_ptr<Platform> make_qt_platform() { return std::make_unique<QtPlatform>(); }

void set_appearance(App& app, WindowAppearance appearance) {
  auto& platform = static_cast<QtPlatform&>(app.platform());
  if (platform.appearance_ == appearance) return;
  platform.appearance_ = appearance;
  for (auto& w : app.windows()) w->on_appearance_changed(appearance);
}

std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers m, const QString& text) {
  Keystroke k;
  k.modifiers = {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                 m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier), false};
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
      return std::nullopt;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      k.key = "enter";
      break;
    case Qt::Key_Tab:
      k.key = "tab";
      break;
    case Qt::Key_Backtab:
      k.key = "tab";
      k.modifiers.shift = true;
      break;
    case Qt::Key_Escape:
      k.key = "escape";
      break;
    case Qt::Key_Backspace:
      k.key = "backspace";
      break;
    case Qt::Key_Delete:
      k.key = "delete";
      break;
    case Qt::Key_Insert:
      k.key = "insert";
      break;
    case Qt::Key_Home:
      k.key = "home";
      break;
    case Qt::Key_End:
      k.key = "end";
      break;
    case Qt::Key_PageUp:
      k.key = "pageup";
      break;
    case Qt::Key_PageDown:
      k.key = "pagedown";
      break;
    case Qt::Key_Left:
      k.key = "left";
      break;
    case Qt::Key_Right:
      k.key = "right";
      break;
    case Qt::Key_Up:
      k.key = "up";
      break;
    case Qt::Key_Down:
      k.key = "down";
      break;
    case Qt::Key_Space:
      k.key = "space";
      break;
    case Qt::Key_Menu:
      k.key = "menu";
      break;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
      } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
      } else if (key > 0x20 && key < 0x7f) {
        // Punctuation and digits: name the unshifted key.
        static const std::string plain = "`1234567890-=[]\\;',./",
                                 shifted = "~!@#$%^&*()_+{}|:\"<>?";
        char c = static_cast<char>(key);
        if (auto p = shifted.find(c); p != std::string::npos) c = plain[p];
        k.key = std::string(1, c);
      } else if (!text.isEmpty() && text.at(0).unicode() >= 0x80) {
        k.key = text.toLower().toStdString();
      } else {
        return std::nullopt;
      }
  }
  // Typed text: never control characters.
  bool printable = !text.isEmpty();
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) printable = false;
  if (printable) k.key_char = text.toStdString();
  return k;
}

void paint_display_list(QPainter& p, const DisplayList& list) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  int clips = 0;
  std::vector<QPainterPath> saved;
  for (const auto& item : list.items) {
    if (auto* q = std::get_if<Quad>(&item)) {
      QRectF r(q->bounds.origin.x, q->bounds.origin.y, q->bounds.size.width, q->bounds.size.height);
      QPainterPath outer;
      outer.addRoundedRect(r, q->corner_radius, q->corner_radius);
      const auto& bw = q->border_widths;
      bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) &&
                    !q->border_color.is_transparent();
      if (border) {
        QRectF inner = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
        QPainterPath in;
        float radius = std::max(0.f, q->corner_radius - std::max({bw.top, bw.left}));
        in.addRoundedRect(inner, radius, radius);
        if (!q->background.is_transparent()) p.fillPath(in, to_qcolor(q->background));
        p.fillPath(outer.subtracted(in), to_qcolor(q->border_color));
      } else if (!q->background.is_transparent()) {
        if (q->corner_radius > 0)
          p.fillPath(outer, to_qcolor(q->background));
        else
          p.fillRect(r, to_qcolor(q->background));
      }
    } else if (auto* g = std::get_if<GlyphRun>(&item)) {
      p.setFont(to_qfont(g->font, g->font_size));
      p.setPen(to_qcolor(g->color));
      p.drawText(QPointF(g->origin.x, g->baseline), QString::fromStdString(g->text));
    } else if (auto* u = std::get_if<Underline>(&item)) {
      p.fillRect(QRectF(u->origin.x, u->origin.y, u->width, u->thickness), to_qcolor(u->color));
    } else if (auto* c = std::get_if<PushClip>(&item)) {
      p.save();
      ++clips;
      p.setClipRect(QRectF(c->bounds.origin.x, c->bounds.origin.y, c->bounds.size.width,
                           c->bounds.size.height),
                    Qt::IntersectClip);
    } else if (std::get_if<PopClip>(&item)) {
      if (clips > 0) {
        p.restore();
        --clips;
      }
    }
  }
  while (clips-- > 0) p.restore();
}

QImage render_display_list(const DisplayList& list, Size size, const QColor& clear) {
  QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(clear);
  QPainter p(&image);
  paint_display_list(p, list);
  p.end();
  return image;
}

}  // namespace ui::qt
