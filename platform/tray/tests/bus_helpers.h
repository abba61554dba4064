// For the tray's tests under a session bus of their own: the watcher stand-in as a program of
// its own, tray hosts, and calls to the item from a second connection, as a tray host makes
// them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <functional>

#include "testing/qt_spin.h"

namespace tavlin_platform::status_item::testing {

// Runs the event loop until `done`, at most 20 s.
inline bool spin_until(const std::function<bool()>& done) {
  return tavlin_testing::spin_until(done, std::chrono::seconds(20));
}

// A tray host's own connection to the bus.
inline QDBusConnection host_bus() {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "tray-host");
}

// Sends `call` on the host's connection and waits for the answer, running the event loop so
// that this process can answer it meanwhile.
inline QDBusMessage ask(const QDBusMessage& call) {
  QDBusPendingCall pending = host_bus().asyncCall(call, 10000);
  spin_until([&] { return pending.isFinished(); });
  return pending.reply();
}

// The watcher stand-in, running until the end of the scope or stop().
class Watcher {
 public:
  explicit Watcher(QStringList args = {}) {
    process_.start(FAKE_STATUS_WATCHER, args);
    process_.waitForStarted();
    const qint64 pid = process_.processId();
    ready_ = spin_until([pid] {
      auto* bus = QDBusConnection::sessionBus().interface();
      return bus->isServiceRegistered("org.kde.StatusNotifierWatcher").value() &&
             bus->servicePid("org.kde.StatusNotifierWatcher").value() == pid;
    });
  }
  ~Watcher() { stop(); }
  bool ready() const { return ready_; }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    resume();
    process_.terminate();
    process_.waitForFinished();
  }
  // A watcher that does not answer, as a stopped or busy one: its questions wait meanwhile.
  void pause() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
  void resume() { ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); }
  // What it lists in RegisteredStatusNotifierItems.
  QStringList items() const {
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierWatcher") << QString("RegisteredStatusNotifierItems");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get);
    if (answer.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toStringList();
  }

 private:
  QProcess process_;
  bool ready_ = false;
};

// A tray host on a connection of its own, which registers with the watcher and leaves the
// bus at the end of its scope, as a panel that quits.
class TrayHost {
 public:
  TrayHost()
      : name_(QStringLiteral("tray-host-%1").arg(++made())),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
  ~TrayHost() { QDBusConnection::disconnectFromBus(name_); }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Whether the watcher took it.
  bool register_with_watcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        "RegisterStatusNotifierHost");
    call << QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    QDBusPendingCall pending = bus_.asyncCall(call, 10000);
    spin_until([&] { return pending.isFinished(); });
    return pending.reply().type() == QDBusMessage::ReplyMessage;
  }

 private:
  static int& made() {
    static int n = 0;
    return n;
  }
  QString name_;
  QDBusConnection bus_;
};

// No watcher is on the bus: the last one has left.
inline bool no_watcher() {
  return spin_until([] {
    return !QDBusConnection::sessionBus()
                .interface()
                ->isServiceRegistered("org.kde.StatusNotifierWatcher")
                .value();
  });
}

}  // namespace tavlin_platform::status_item::testing
