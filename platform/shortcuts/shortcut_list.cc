#include "platform/shortcuts/shortcut_list.h"

#include <QDBusMetaType>

namespace tavlin_platform::shortcuts {

namespace {

constexpr size_t kMaxTrigger = 48;

bool is_hidden(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
      return true;
    default:
      return false;
  }
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
  arg.beginStructure();
  arg << s.id << s.options;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
  arg.beginStructure();
  arg >> s.id >> s.options;
  arg.endStructure();
  return arg;
}

void register_shortcut_types() {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<PortalShortcutList>();
}

std::optional<PortalShortcutList> read_shortcut_list(const QVariant& value) {
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  const QDBusArgument arg = value.value<QDBusArgument>();
  // Read only what has the list's shape; Qt's reader trusts the caller on that.
  if (arg.currentSignature() != QLatin1String("a(sa{sv})")) return std::nullopt;
  PortalShortcutList list;
  arg >> list;
  return list;
}

std::optional<std::string> trigger_of(const PortalShortcutList& list, const QString& id) {
  for (const PortalShortcut& s : list) {
    if (s.id != id) continue;
    const QVariant value = s.options.value(QStringLiteral("trigger_description"));
    if (value.metaType() != QMetaType::fromType<QString>()) return std::string();
    // The desktop's words go into a one-line label: no line breaks, no bidi or other
    // invisible controls, and not so long that it pushes the row apart.
    std::u32string shown;
    bool blank = false;
    for (char32_t c : value.toString().toUcs4()) {
      if (QChar::isSpace(c)) {
        blank = !shown.empty();
        continue;
      }
      if (is_hidden(c)) continue;
      if (blank) shown += U' ';
      blank = false;
      shown += c;
    }
    if (shown.size() > kMaxTrigger) shown = shown.substr(0, kMaxTrigger - 1) + U'\u2026';
    return QString::fromStdU32String(shown).toStdString();
  }
  return std::nullopt;
}

}  // namespace tavlin_platform::shortcuts
