#include "platform/clipboard/x11_clipboard.h"

#include <unistd.h>

#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include "platform/x11/activation.h"
#include "platform/x11/input.h"
#include "platform/x11/selection.h"

namespace tavlin_platform::clipboard {

namespace activation = tavlin_platform::activation;

struct X11Clipboard::State {
  std::unique_ptr<selection::SelectionReader> reader;
  std::unique_ptr<x11::Connection> conn;  // window hints and XTEST
  QObject context;                        // ends the signal connection with us
  int64_t count = 0;
  CopySource source;
  // The targets read last, so that the text read after them asks only once.
  std::optional<std::vector<std::string>> targets;
};

namespace {

CopySource source_of_active_window(x11::Connection& conn) {
  CopySource source;
  uint32_t window = activation::active_window(conn);
  if (window == 0) return source;
  activation::RunningApp app = activation::app_of_window(conn, window);
  if (app.pid == static_cast<int>(::getpid())) {
    source.own = true;
    return source;
  }
  source.name = activation::app_name(app);
  if (!app.application_id.empty()) {
    source.id = app.application_id;
  } else if (auto desktop = conn.text(window, "_KDE_NET_WM_DESKTOP_FILE");
             desktop && !desktop->empty()) {
    source.id = *desktop;
  } else if (!app.app_class.empty()) {
    source.id = app.app_class;
  }
  return source;
}

}  // namespace

std::unique_ptr<X11Clipboard> X11Clipboard::create() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto state = std::make_unique<State>();
  state->reader = selection::SelectionReader::open();
  state->conn = x11::Connection::open();
  if (!state->reader || !state->conn) return nullptr;
  State* s = state.get();
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &state->context,
                   [s](QClipboard::Mode mode) {
                     if (mode != QClipboard::Clipboard) return;
                     ++s->count;
                     s->source = source_of_active_window(*s->conn);
                   });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(state)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Clipboard::~X11Clipboard() = default;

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

bool X11Clipboard::write_text(const std::string& text) {
  QClipboard* board = QGuiApplication::clipboard();
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  board->setMimeData(data, QClipboard::Clipboard);
  return board->ownsClipboard();
}

bool X11Clipboard::accessibility_trusted() { return input::accessibility_trusted(*state_->conn); }

std::optional<std::string> X11Clipboard::frontmost_app() {
  auto app = activation::previous_app(*state_->conn);
  if (!app) return std::nullopt;
  return activation::app_name(*app);
}

}  // namespace tavlin_platform::clipboard
