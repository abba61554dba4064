// The D-Bus structures of a StatusNotifierItem and of the menu it exports over
// com.canonical.dbusmenu, as Qt D-Bus writes and reads them. Call register_types() before
// the first message that carries one.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavlin_platform::status_item {

// One size of the icon, (iiay): ARGB32, not premultiplied, each pixel in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using IconPixmaps = QList<IconPixmap>;

// (sa(iiay)ss): an icon name, icon pixmaps, a title and a text.
struct ToolTip {
  QString icon_name;
  IconPixmaps icon;
  QString title;
  QString text;
};

// A menu item's id and properties, (ia{sv}).
struct MenuItem {
  int id = 0;
  QVariantMap properties;
};
using MenuItemList = QList<MenuItem>;

// A menu item's id and the names of properties it no longer has, (ias).
struct MenuItemKeys {
  int id = 0;
  QStringList properties;
};
using MenuItemKeysList = QList<MenuItemKeys>;

// A menu item with its children, (ia{sv}av); each child is a variant holding the same.
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

// One event of a group, (isvu).
struct MenuEvent {
  int id = 0;
  QString event_id;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

void register_types();

QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event);

}  // namespace tavlin_platform::status_item

Q_DECLARE_METATYPE(tavlin_platform::status_item::IconPixmap)
Q_DECLARE_METATYPE(tavlin_platform::status_item::IconPixmaps)
Q_DECLARE_METATYPE(tavlin_platform::status_item::ToolTip)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuItem)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuItemList)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuItemKeys)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuItemKeysList)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuLayout)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuEvent)
Q_DECLARE_METATYPE(tavlin_platform::status_item::MenuEventList)
