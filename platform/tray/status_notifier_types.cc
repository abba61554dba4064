/*
 * Registers the status item's structures with Qt's meta-type system and writes and reads each one
 * as a D-Bus structure, its fields in the order of its signature. register_types() must run before
 * any message carries one of them, since that registration is what ties each type to the operators
 * below. MenuLayout nests: its children travel as an array of variants, each holding a whole
 * layout, so writing and reading recurse down the menu tree.
 */
#include "platform/tray/status_notifier_types.h"

#include <QDBusMetaType>

namespace tavlin_platform::status_item {

void register_types() {
  // The static's initializer runs only on the first call, so repeated calls register nothing
  // twice.
  static const bool registered = [] {
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<IconPixmaps>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<MenuItem>();
    qDBusRegisterMetaType<MenuItemList>();
    qDBusRegisterMetaType<MenuItemKeys>();
    qDBusRegisterMetaType<MenuItemKeysList>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    qDBusRegisterMetaType<QList<int>>();
    return true;
  }();
  (void)registered;
}

QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& p) {
  arg.beginStructure();
  // Written in the order of (iiay): width, height, then the pixel bytes.
  arg << p.width << p.height << p.argb;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& p) {
  arg.beginStructure();
  arg >> p.width >> p.height >> p.argb;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t) {
  arg.beginStructure();
  // The order of (sa(iiay)ss); the pixmap list goes through IconPixmaps' registered marshalling.
  arg << t.icon_name << t.icon << t.title << t.text;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t) {
  arg.beginStructure();
  arg >> t.icon_name >> t.icon >> t.title >> t.text;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItem& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItem& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& keys) {
  arg.beginStructure();
  arg << keys.id << keys.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& keys) {
  arg.beginStructure();
  arg >> keys.id >> keys.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& layout) {
  arg.beginStructure();
  arg << layout.id << layout.properties;
  // An array of variants (av); each child is written by this same operator through the variant,
  // which needs MenuLayout registered first.
  arg.beginArray(qMetaTypeId<QDBusVariant>());
  for (const MenuLayout& child : layout.children) arg << QDBusVariant(QVariant::fromValue(child));
  arg.endArray();
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& layout) {
  arg.beginStructure();
  arg >> layout.id >> layout.properties;
  // Cleared first, so reading into a layout that already has children does not append to them.
  layout.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    MenuLayout item;
    // A variant that arrives holding a structure comes out as a QDBusArgument rather than a
    // MenuLayout, so it is cast and read with this operator, recursively.
    qvariant_cast<QDBusArgument>(child.variant()) >> item;
    layout.children.append(item);
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event) {
  arg.beginStructure();
  arg << event.id << event.event_id << event.data << event.timestamp;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event) {
  arg.beginStructure();
  arg >> event.id >> event.event_id >> event.data >> event.timestamp;
  arg.endStructure();
  return arg;
}

}  // namespace tavlin_platform::status_item
