#include "platform/clipboard/x11_clipboard.h"

#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

#include "platform/x11/activation.h"
#include "platform/x11/input.h"
#include "platform/x11/selection.h"

namespace tavlin_platform::clipboard {

namespace activation = tavlin_platform::activation;

struct X11Clipboard::State {
  std::unique_ptr<selection::SelectionReader> reader;
  std::unique_ptr<x11::Connection> conn;   // window hints and XTEST
  std::unique_ptr<x11::Connection> watch;  // the selection's owner changes
  xcb_window_t watch_window = 0;
  uint8_t selection_notify = 0;  // the XFixes event's type
  uint32_t own_base = 0;         // the ids of the toolkit's windows, one of which owns our copies
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> changed;
  int64_t count = 0;
  // Our own copies counted by write_text whose event has not come yet.
  int own_pending = 0;
  CopySource source;
  bool other_in_front = true;
  // An X11 window took the focus, and the selection has not changed since.
  bool focus_taken = false;
  // The targets read last, so that the text read after them asks only once.
  std::optional<std::vector<std::string>> targets;

  // Reads every event the server has sent; a change of owner is counted with its source.
  void take_events();
  // Follows _NET_ACTIVE_WINDOW, passing over our own windows; the window that has the keyboard
  // now, none for a native Wayland window.
  uint32_t note_active_window();

  ~State() {
    notifier.reset();
    if (watch && watch_window) {
      xcb_destroy_window(watch->get(), watch_window);
      xcb_flush(watch->get());
    }
  }
};

namespace {

// The part of a window id that names its client: every window a connection makes shares it.
uint32_t client_base(xcb_connection_t* conn, uint32_t window) {
  return window & ~xcb_get_setup(conn)->resource_id_mask;
}

CopySource source_of_app(x11::Connection& conn, const activation::RunningApp& app) {
  CopySource source;
  source.name = activation::app_name(app);
  if (!app.application_id.empty()) {
    source.id = app.application_id;
  } else if (auto desktop = conn.text(app.window, "_KDE_NET_WM_DESKTOP_FILE");
             desktop && !desktop->empty()) {
    source.id = *desktop;
  } else if (!app.app_class.empty()) {
    source.id = app.app_class;
  }
  return source;
}

// The program behind the window that owns the selection. Owners are mostly unmapped helper
// windows without hints, so the program is found by a top-level window of the same client.
// Never the window in front: a copy made in the background is not that program's.
CopySource source_of_owner(x11::Connection& conn, uint32_t owner, uint32_t own_base) {
  CopySource source;
  if (owner == XCB_NONE) {
    source.unowned = true;
    return source;
  }
  xcb_connection_t* c = conn.get();
  const uint32_t base = client_base(c, owner);
  if (own_base != 0 && base == own_base) {
    source.own = true;
    return source;
  }
  if (auto wm = conn.window_property(conn.root(), "_NET_SUPPORTING_WM_CHECK");
      wm && *wm != XCB_NONE && client_base(c, *wm) == base) {
    source.bridged = true;
    return source;
  }
  activation::RunningApp app = activation::app_of_window(conn, owner);
  if (app.app_class.empty() && app.application_id.empty()) {
    uint32_t top_level = XCB_NONE;
    for (xcb_window_t window : conn.windows(conn.root(), "_NET_CLIENT_LIST"))
      if (client_base(c, window) == base) {
        top_level = window;
        break;
      }
    if (top_level == XCB_NONE) return source;
    app = activation::app_of_window(conn, top_level);
  }
  return source_of_app(conn, app);
}

uint32_t toolkit_base() {
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!native || !native->connection()) return 0;
  return xcb_get_setup(native->connection())->resource_id_base;
}

// Whether the X server has one of the toolkit's windows as the selection's owner. Qt takes
// the selection for its own once it has asked for it, also when the server ignored the
// request (as it does for a time ahead of its clock); other programs paste what the
// server's owner offers. Asked on Qt's connection, after its request.
bool toolkit_owns(x11::Connection& conn, uint32_t own_base, const char* selection) {
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* qt = native ? native->connection() : nullptr;
  if (!qt || own_base == 0) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(qt, xcb_get_selection_owner(qt, conn.atom(selection)), nullptr);
  if (!reply) return false;
  const uint32_t owner = reply->owner;
  std::free(reply);
  return owner != XCB_NONE && client_base(qt, owner) == own_base;
}

}  // namespace

uint32_t X11Clipboard::State::note_active_window() {
  uint32_t window = activation::active_window(*watch);
  if (window == 0) {
    other_in_front = false;
    return window;
  }
  if (activation::app_of_window(*watch, window).pid != static_cast<int>(::getpid()))
    other_in_front = true;
  return window;
}

void X11Clipboard::State::take_events() {
  bool counted = false;
  xcb_connection_t* c = watch->get();
  const xcb_atom_t active = watch->atom("_NET_ACTIVE_WINDOW");
  auto active_changed = [&](const xcb_generic_event_t* e) {
    return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
           reinterpret_cast<const xcb_property_notify_event_t*>(e)->atom == active;
  };
  // The events read, in order, so that a change of the active window can be told from the
  // ones after it.
  std::deque<xcb_generic_event_t*> events;
  auto take_queued = [&] {
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) events.push_back(e);
  };
  for (;;) {
    if (events.empty()) {
      xcb_generic_event_t* next = xcb_poll_for_event(c);
      if (!next) break;
      events.push_back(next);
    }
    xcb_generic_event_t* e = events.front();
    events.pop_front();
    if (active_changed(e)) {
      const bool to_a_window = note_active_window() != 0;
      // What was read is what this change set, unless a later change came before the answer
      // (the server sends its events in order): then an X11 window may have had the focus
      // in between, and is taken to have had it.
      take_queued();
      focus_taken = to_a_window || std::any_of(events.begin(), events.end(), active_changed);
    } else if ((e->response_type & 0x7f) == selection_notify) {
      auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e);
      CopySource from = source_of_owner(*watch, notify->owner, own_base);
      const bool after_focus = std::exchange(focus_taken, false);
      from.at_focus = from.bridged && after_focus;
      if (from.own && own_pending > 0) {
        --own_pending;
      } else {
        ++count;
        source = std::move(from);
        counted = true;
      }
    }
    std::free(e);
  }
  if (counted && changed) changed();
}

std::unique_ptr<X11Clipboard> X11Clipboard::create() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto state = std::make_unique<State>();
  state->reader = selection::SelectionReader::open();
  state->conn = x11::Connection::open();
  state->watch = x11::Connection::open();
  if (!state->reader || !state->conn || !state->watch) return nullptr;

  xcb_connection_t* c = state->watch->get();
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return nullptr;
  // The extension answers only once its version has been asked.
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  state->selection_notify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
  state->watch_window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, state->watch_window, state->watch->root(), 0, 0, 1, 1,
                    0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_xfixes_select_selection_input(c, state->watch_window, state->watch->atom("CLIPBOARD"),
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  // The window manager's active window, for what has the keyboard when the panel shows.
  const uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, state->watch->root(), XCB_CW_EVENT_MASK, &root_events);
  state->watch->sync();
  state->note_active_window();
  state->own_base = toolkit_base();

  State* s = state.get();
  state->notifier = std::make_unique<QSocketNotifier>(state->watch->fd(), QSocketNotifier::Read);
  QObject::connect(state->notifier.get(), &QSocketNotifier::activated, [s] {
    s->take_events();
    // A lost server leaves the socket readable for good; stop watching it.
    if (xcb_connection_has_error(s->watch->get())) s->notifier->setEnabled(false);
  });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(state)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::on_change(std::function<void()> changed) {
  state_->changed = std::move(changed);
}

void X11Clipboard::catch_up() {
  // A round trip: every event the server made before it is here once it returns.
  state_->watch->sync();
  state_->take_events();
}

int64_t X11Clipboard::change_count() const { return state_->count; }

CopySource X11Clipboard::source() const { return state_->source; }

std::optional<std::vector<std::string>> X11Clipboard::types() {
  QClipboard* board = QGuiApplication::clipboard();
  // Our own copy is answered by Qt in process; asking through the server would wait on
  // our own event loop.
  if (board->ownsClipboard()) {
    std::vector<std::string> formats;
    if (const QMimeData* data = board->mimeData(QClipboard::Clipboard))
      for (const QString& format : data->formats()) formats.push_back(format.toStdString());
    return formats;
  }
  state_->targets = state_->reader->targets();
  return state_->targets;
}

std::optional<std::string> X11Clipboard::text(size_t max_bytes) {
  QClipboard* board = QGuiApplication::clipboard();
  if (board->ownsClipboard()) {
    const QMimeData* data = board->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    QByteArray utf8 = data->text().toUtf8();
    if (static_cast<size_t>(utf8.size()) > max_bytes) return std::nullopt;
    return utf8.toStdString();
  }
  auto offered = std::exchange(state_->targets, std::nullopt);
  if (!offered) offered = state_->reader->targets();
  if (!offered) return std::nullopt;
  selection::ReadResult read = state_->reader->text(max_bytes, *offered);
  if (read.status != selection::ReadStatus::Ok) return std::nullopt;
  return std::move(read.bytes);
}

X11Clipboard::Written X11Clipboard::write_text(const std::string& text, bool primary) {
  QClipboard* board = QGuiApplication::clipboard();
  // Each selection owns its own copy of the data.
  auto take = [&](QClipboard::Mode mode) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    board->setMimeData(data, mode);
  };
  take(QClipboard::Clipboard);
  if (primary) take(QClipboard::Selection);
  Written written;
  written.clipboard = toolkit_owns(*state_->conn, state_->own_base, "CLIPBOARD");
  if (!written.clipboard) return written;
  // The change of CLIPBOARD is ours whatever PRIMARY did: its event is not another copy.
  ++state_->count;
  ++state_->own_pending;
  state_->source = CopySource{std::nullopt, std::nullopt, true, false};
  written.primary = primary && toolkit_owns(*state_->conn, state_->own_base, "PRIMARY");
  return written;
}

bool X11Clipboard::accessibility_trusted() { return input::accessibility_trusted(*state_->conn); }

bool X11Clipboard::x11_window_in_front() const { return state_->other_in_front; }

}  // namespace tavlin_platform::clipboard
