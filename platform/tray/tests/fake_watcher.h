// A stand-in for a tray's org.kde.StatusNotifierWatcher, for tests under a session bus of their
// own: it keeps the items registered with it, as the bus names and paths hosts read them, and
// the hosts, and forgets an item or a host whose name leaves the bus, as swaybar's and
// Plasma's watchers do.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>

class QDBusServiceWatcher;

namespace tavlin_platform::status_item {

class FakeWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host)
  Q_PROPERTY(int ProtocolVersion READ version)

 public:
  explicit FakeWatcher(bool host);
  QStringList items() const { return items_; }
  bool host() const { return host_ || !hosts_.isEmpty(); }
  int version() const { return 0; }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  QStringList items_;
  bool host_;          // said from the start, with no host's name behind it
  QStringList hosts_;  // the bus names of the hosts that registered
  QDBusServiceWatcher* owners_;
};

// Runs the stand-in in this process until it is killed, owning the watcher's name. `host`:
// whether it says a tray host is registered before any registers. `replace`: takes the name from a
// watcher that holds it (each stand-in lets another take it). Exits with status 1 when it cannot.
[[noreturn]] void run_fake_watcher(bool host, bool replace);

}  // namespace tavlin_platform::status_item
