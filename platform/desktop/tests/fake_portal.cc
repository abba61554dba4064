/*
 * Implements the Read and Announce slots of the fake settings service, and a runner that exports
 * it on the session bus under the portal's name and serves calls until the process is killed.
 */
#include "platform/desktop/tests/fake_portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <unistd.h>

namespace tavlin_platform::appearance {

QDBusVariant FakePortal::Read(const QString& ns, const QString& key) {
  // Any other setting reads as 0.
  if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(0u);
  // As older portals send it: a variant inside the variant.
  return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
}

void FakePortal::Announce(const QString& key, uint value) {
  // Only color-scheme changes the stored value; other keys are still broadcast with the given
  // number.
  if (key == "color-scheme") scheme = value;
  QDBusMessage changed =
      QDBusMessage::createSignal(kPortalPath, "org.freedesktop.portal.Settings", "SettingChanged");
  changed << QString("org.freedesktop.appearance") << key
          << QVariant::fromValue(QDBusVariant(value));
  QDBusConnection::sessionBus().send(changed);
}

void run_fake_portal(uint scheme) {
  int argc = 1;
  char name[] = "fake_portal";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  FakePortal portal;
  portal.scheme = scheme;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object is exported before the name is claimed; either step failing ends the process with
  // status 1.
  if (!bus.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(kPortalService))
    ::_exit(1);
  QCoreApplication::exec();
  ::_exit(0);
}

}  // namespace tavlin_platform::appearance
