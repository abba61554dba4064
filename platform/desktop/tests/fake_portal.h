// A stand-in for xdg-desktop-portal's settings interface, for tests that run under a
// session bus of their own: it answers the color-scheme read and, on the test's request,
// announces a change as the portal does.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace tavlin_platform::appearance {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  uint scheme = 1;  // 1 prefer dark, 2 prefer light, 0 no preference

 public Q_SLOTS:
  QDBusVariant Read(const QString& ns, const QString& key);
  // The test's remote control: change a setting and announce it.
  void Announce(const QString& key, uint value);
};

// Runs the stand-in in this process with the given scheme until it is killed; it owns the
// portal's name on the session bus. Exits with status 1 when it cannot.
[[noreturn]] void run_fake_portal(uint scheme);

}  // namespace tavlin_platform::appearance
