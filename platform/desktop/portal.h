// The XDG desktop portal's names, and where it puts the objects it makes for a caller.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace tavlin_platform::portal {

inline constexpr const char* kService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The path of the object (`kind` "request" or "session") that the portal makes for the
// caller on `bus` from `token`. It is known before the call, so that the object's signals
// are listened for before they can come.
inline QString object_path(const QDBusConnection& bus, const char* kind, const QString& token) {
  QString sender = bus.baseService();
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("%1/%2/%3/%4").arg(kPath, QLatin1String(kind), sender, token);
}

}  // namespace tavlin_platform::portal
