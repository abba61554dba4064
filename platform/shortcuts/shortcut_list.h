// The portal's list of shortcuts, a(sa{sv}): each an id and a dictionary ("description" and
// "preferred_trigger" when binding; "description" and "trigger_description" in the desktop's
// answers). Shared with the stand-in portal of the tests.
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string>
#include <vector>

namespace tavlin_platform::shortcuts {

struct PortalShortcut {
  QString id;
  QVariantMap options;
};
using PortalShortcutList = QList<PortalShortcut>;

// Makes the types known to Qt D-Bus; call before the first call or reply that carries them.
void register_shortcut_types();

// A list as the portal sends it inside a results dictionary or a signal (a QDBusArgument);
// none when the value is not a(sa{sv}).
std::optional<PortalShortcutList> read_shortcut_list(const QVariant& value);

// The desktop's description of how the shortcut `id` is triggered, made fit to show in one
// line: control characters dropped, blanks joined, at most 48 characters; empty when it
// names none. None when the list has no such shortcut.
std::optional<std::string> trigger_of(const PortalShortcutList& list, const QString& id);

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s);
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s);

}  // namespace tavlin_platform::shortcuts

Q_DECLARE_METATYPE(tavlin_platform::shortcuts::PortalShortcut)
