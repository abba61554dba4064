/*
 * Tracks the desktop's light or dark preference through the portal Settings interface on the
 * session bus. The constructor subscribes to SettingChanged and sends one asynchronous Read of
 * color-scheme. Both the reply and later signals go through scheme_from_portal_value and then
 * set(), which calls the callback only when the scheme actually changes. Without a session bus the
 * monitor never calls back.
 */
#include "platform/desktop/appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/desktop/portal.h"

namespace tavlin_platform::appearance {

namespace {

using portal::kPath;
using portal::kService;
const char* const kInterface = "org.freedesktop.portal.Settings";
const char* const kNamespace = "org.freedesktop.appearance";
const char* const kKey = "color-scheme";

}  // namespace

ColorScheme scheme_from_portal_value(const QVariant& value) {
  QVariant v = value;
  // A reply can nest variants, either as QDBusVariant or as a still-marshalled QDBusArgument. At
  // most four layers are unwrapped.
  for (int depth = 0; depth < 4; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
    } else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
    } else {
      break;
    }
  }
  bool ok = false;
  uint n = v.toUInt(&ok);
  // Only 1 maps to Dark. Every other number, and any value that is not a number, maps to Light.
  return ok && n == 1 ? ColorScheme::Dark : ColorScheme::Light;
}

ColorSchemeMonitor::ColorSchemeMonitor(std::function<void(ColorScheme)> on_change)
    : on_change_(std::move(on_change)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The bus finds the slot's parameter types by name, so QDBusVariant must be known.
  qRegisterMetaType<QDBusVariant>();
  bus.connect(kService, kPath, kInterface, "SettingChanged", this,
              SLOT(on_setting_changed(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  read << QString(kNamespace) << QString(kKey);
  // The Read times out after 2000 ms. The watcher is a child of the monitor, so it is deleted with
  // the monitor, and the `this` context drops a late callback.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<QVariant> reply = *w;
                     // A failed Read, including a timeout, leaves the current scheme in place.
                     if (!reply.isError()) set(scheme_from_portal_value(reply.value()));
                     w->deleteLater();
                   });
}

void ColorSchemeMonitor::set(ColorScheme scheme) {
  // Repeated values are filtered here, so a reply and a signal carrying the same scheme produce a
  // single callback.
  if (scheme == current_) return;
  current_ = scheme;
  if (on_change_) on_change_(scheme);
}

void ColorSchemeMonitor::on_setting_changed(const QString& ns, const QString& key,
                                            const QDBusVariant& value) {
  // The signal reports every portal setting, so only the appearance color-scheme key is acted on.
  if (ns == kNamespace && key == kKey) set(scheme_from_portal_value(value.variant()));
}

}  // namespace tavlin_platform::appearance
