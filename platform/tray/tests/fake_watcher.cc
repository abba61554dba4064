/*
 * Keeps the items and hosts that register, each under its caller's bus name, and watches those
 * names with one QDBusServiceWatcher. When a name leaves the bus, each of its items is dropped
 * with its own signal, and its host entry with one signal. run_fake_watcher exports the object,
 * takes the watcher's name and runs the event loop.
 */
#include "platform/tray/tests/fake_watcher.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace tavlin_platform::status_item {

FakeWatcher::FakeWatcher(bool host)
    : host_(host),
      owners_(new QDBusServiceWatcher(QString(), QDBusConnection::sessionBus(),
                                      QDBusServiceWatcher::WatchForUnregistration, this)) {
  connect(owners_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    // Iterates over a copy, since items_ shrinks inside the loop; the trailing "/" keeps ":1.5"
    // from matching ":1.50/...".
    for (const QString& item : QStringList(items_))
      if (item.startsWith(name + "/")) {
        items_.removeAll(item);
        Q_EMIT StatusNotifierItemUnregistered(item);
      }
    if (hosts_.removeAll(name) > 0) Q_EMIT StatusNotifierHostUnregistered();
    owners_->removeWatchedService(name);
  });
}

void FakeWatcher::RegisterStatusNotifierItem(const QString& service) {
  // A path alone names an object of the caller.
  const bool path = service.startsWith('/');
  // From ":1.7", "/StatusNotifierItem" gives ":1.7/StatusNotifierItem"; a bus name "org.x" gives
  // "org.x/StatusNotifierItem".
  const QString name = path ? message().service() : service;
  const QString item = name + (path ? service : QStringLiteral("/StatusNotifierItem"));
  // A repeated registration is ignored, with no signal.
  if (items_.contains(item)) return;
  items_.append(item);
  owners_->addWatchedService(name);
  Q_EMIT StatusNotifierItemRegistered(item);
}

void FakeWatcher::RegisterStatusNotifierHost(const QString&) {
  // Known by the caller's own name, which leaves the bus with it.
  const QString name = message().service();
  if (!hosts_.contains(name)) {
    hosts_.append(name);
    owners_->addWatchedService(name);
  }
  // Emitted even when this host had registered before.
  Q_EMIT StatusNotifierHostRegistered();
}

void run_fake_watcher(bool host, bool replace) {
  int argc = 1;
  char name[] = "fake_watcher";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  FakeWatcher watcher(host);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllContents))
    ::_exit(1);
  const auto got =
      bus.interface()->registerService("org.kde.StatusNotifierWatcher",
                                       replace ? QDBusConnectionInterface::ReplaceExistingService
                                               : QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::AllowReplacement);
  if (got.value() != QDBusConnectionInterface::ServiceRegistered) ::_exit(1);
  QCoreApplication::exec();
  ::_exit(0);
}

}  // namespace tavlin_platform::status_item
