// Runs under dbus-run-session: a stand-in for xdg-desktop-portal on a second bus
// connection answers the color-scheme read and announces a change.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <csignal>

#include "platform/desktop/appearance.h"
#include "platform/desktop/tests/fake_portal.h"
#include "testing/qt_spin.h"

namespace tavlin_platform::appearance {

namespace {

using tavlin_testing::spin_until;

void announce(const QString& key, uint value) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                     "org.freedesktop.portal.Settings", "Announce");
  call << key << value;
  QDBusConnection::sessionBus().call(call);
}

TEST(ColorSchemeMonitor, ReadsThePortalThenFollowsItsChanges) {
  // Forked before this process starts Qt's bus thread.
  struct Child {
    pid_t pid = ::fork();
    ~Child() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } portal;
  ASSERT_GE(portal.pid, 0);
  if (portal.pid == 0) run_fake_portal(1);

  int argc = 1;
  char name[] = "portal_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  ASSERT_TRUE(spin_until([] {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortalService).value();
  }));

  std::vector<ColorScheme> changes;
  ColorSchemeMonitor monitor([&](ColorScheme s) { changes.push_back(s); });
  ASSERT_TRUE(spin_until([&] { return !changes.empty(); }));
  EXPECT_EQ(monitor.current(), ColorScheme::Dark);

  announce("color-scheme", 2);
  ASSERT_TRUE(spin_until([&] { return changes.size() >= 2; }));
  EXPECT_EQ(monitor.current(), ColorScheme::Light);

  // Another setting is not the colour scheme; light again is no change.
  announce("accent-color", 1);
  announce("color-scheme", 2);
  announce("color-scheme", 1);
  ASSERT_TRUE(spin_until([&] { return changes.size() >= 3; }));
  EXPECT_EQ(changes,
            (std::vector<ColorScheme>{ColorScheme::Dark, ColorScheme::Light, ColorScheme::Dark}));
}

TEST(ColorSchemeMonitor, NoPortalMeansLight) {
  int argc = 1;
  char name[] = "portal_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  bool called = false;
  ColorSchemeMonitor monitor([&](ColorScheme) { called = true; });
  // Nothing owns the portal's name now; the read fails and the scheme stays light.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(called);
  EXPECT_EQ(monitor.current(), ColorScheme::Light);
}

}  // namespace
}  // namespace tavlin_platform::appearance
