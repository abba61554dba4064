// Qt's connection to the session bus, made beside the start.
//
// Qt connects to the session bus on the main thread when its event loop first runs (for
// accessibility), and the tray asks the bus again; the connect and its greeting are round
// trips to the bus daemon that the start would wait for. Asked from a thread of its own
// once the QApplication exists (a Qt object made before it would make that thread Qt's
// main thread), the connection is made while launch begins, and Qt's later asks find it
// ready.
//
// Only where the session names its bus (DBUS_SESSION_BUS_ADDRESS), as every desktop
// session does. Without the address libdbus starts a bus of its own, forking a helper that
// must not run while the toolkit starts on other threads (a fork copies a lock another
// thread holds); that start stays with Qt's own ask.
#pragma once

#include <thread>

namespace tavlin_platform {

// Whether the environment names the session bus.
bool session_bus_named();

class SessionBusConnect {
 public:
  // Call on the main thread once the QGuiApplication exists; connects only where the
  // session bus is named.
  SessionBusConnect();
  // Waits for the connect; before the QGuiApplication is destroyed.
  ~SessionBusConnect();
  SessionBusConnect(const SessionBusConnect&) = delete;
  SessionBusConnect& operator=(const SessionBusConnect&) = delete;

 private:
  std::thread thread_;
};

}  // namespace tavlin_platform
