#include "platform/x11/connection_loss.h"

#include <QCoreApplication>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QtGlobal>

namespace tavlin_platform::x11 {

namespace {

// Qt's own words just before it exits for a broken connection, in every Qt 6 release.
constexpr const char* kConnectionBroke = "The X11 connection broke";

QMutex guard;
std::function<void()> pending_writes;  // under `guard`
QtMessageHandler next_handler = nullptr;

bool on_main_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (next_handler) next_handler(type, context, message);
  if (type != QtWarningMsg || !message.startsWith(QLatin1String(kConnectionBroke)) ||
      !on_main_thread())
    return;
  std::function<void()> writes;
  {
    QMutexLocker locked(&guard);
    // Once: the writes may warn in turn.
    writes.swap(pending_writes);
  }
  if (writes) writes();
}

}  // namespace

void write_before_connection_loss_exit(std::function<void()> last_writes) {
  QMutexLocker locked(&guard);
  pending_writes = std::move(last_writes);
  // Installed once, for the life of the process: Qt hands the previous handler back (its
  // default one when there was none) and the messages go on to it.
  static const bool installed = [] {
    next_handler = qInstallMessageHandler(handle);
    return true;
  }();
  (void)installed;
}

}  // namespace tavlin_platform::x11
