// The desktop's light or dark preference, read from xdg-desktop-portal's "color-scheme"
// setting over the session bus. Light when there is no bus, no portal or no preference.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

namespace tavlin_platform::appearance {

enum class ColorScheme { Light, Dark };

// The portal's value (1 prefer dark, 2 prefer light, 0 no preference), possibly wrapped in
// D-Bus variants as older portals send it.
ColorScheme scheme_from_portal_value(const QVariant& value);

// Reads the preference without blocking and follows its changes. `on_change` runs on the
// main thread when the first answer differs from Light, and on every later change.
class ColorSchemeMonitor : public QObject {
  Q_OBJECT

 public:
  explicit ColorSchemeMonitor(std::function<void(ColorScheme)> on_change);
  ColorScheme current() const { return current_; }

  // The portal's change signal (a slot, so that the bus can call it).
 public Q_SLOTS:
  void on_setting_changed(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  void set(ColorScheme scheme);

  std::function<void(ColorScheme)> on_change_;
  ColorScheme current_ = ColorScheme::Light;
};

}  // namespace tavlin_platform::appearance
