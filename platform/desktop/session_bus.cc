#include "platform/desktop/session_bus.h"

#include <QDBusConnection>
#include <cstdlib>

namespace tavlin_platform {

bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

// The connection stays with Qt's connection manager; this handle only asks for it.
SessionBusConnect::SessionBusConnect() {
  if (session_bus_named()) thread_ = std::thread([] { QDBusConnection::sessionBus(); });
}

SessionBusConnect::~SessionBusConnect() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavlin_platform
