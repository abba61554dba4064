// The status item as a StatusNotifierItem of our own on the session bus: the tray of Wayland
// desktops (swaybar, waybar, Plasma) and of many X11 ones reads the icon, the title and the
// menu from it over D-Bus.
//
// Qt has such an item too, but it decides once, at its first tray icon, between it and an
// XEmbed icon, and picks its item only when a tray host is on the bus at that moment. A
// program started at login before its tray never got an icon. This item registers with the
// tray's org.kde.StatusNotifierWatcher whenever one appears, and again when another takes its
// place, as tray hosts expect.
//
// A watcher alone shows nothing: some programs own the watcher's name with no tray host
// behind it (kded without Plasma's panel, for one). The item counts as shown only while its
// watcher says a host is registered; that is asked whenever a watcher comes and whenever it
// says a host came or went, without waiting for the answer.
//
// The bus objects: the item at /StatusNotifierItem (org.kde.StatusNotifierItem: the bird as
// IconPixmap in a few sizes, Title and ToolTip "Tavlin", Category ApplicationStatus, Status
// Active), and its menu at /MenuBar (com.canonical.dbusmenu: "Show Tavlin<tab>{hot key}", a
// separator, "Quit Tavlin"). Activate (a click on the icon) carries out "Show Tavlin", as
// hosts expect of Activate; hosts that draw no menus ask for one with ContextMenu at the
// point they name.
//
// Needs a running Qt event loop on the main thread, where every call and every event happens.
#pragma once

#include <QDBusConnection>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tavlin_platform::status_item {

inline constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
inline constexpr const char* kMenuPath = "/MenuBar";

// The exported menu's item ids.
inline constexpr int kShowId = 1;
inline constexpr int kSeparatorId = 2;
inline constexpr int kQuitId = 3;

class StatusNotifier {
 public:
  // What the watcher on the bus says of tray hosts.
  enum class Host : uint8_t {
    Unknown,  // a watcher is on the bus and has not answered (yet)
    Present,  // it has a tray host
    Absent,   // it has none, or no watcher is on the bus
  };

  struct Events {
    std::function<void()> show;                // Activate, or the menu's "Show Tavlin"
    std::function<void()> quit;                // the menu's "Quit Tavlin"
    std::function<void(QPoint)> context_menu;  // draw the menu at this point of the desktop
    // registered() or host() changed: the watcher took the item, left or refused it, or
    // said a host came or went.
    std::function<void()> tray_changed;
  };

  // Exports the item and its menu on `bus` under a name of its own and registers with the
  // watcher if one is there. Null when the bus is not connected or refuses the objects.
  static std::unique_ptr<StatusNotifier> create(QDBusConnection bus, std::string_view show_title,
                                                Events events);
  ~StatusNotifier();  // leaves the bus, so the tray drops the icon
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // The first menu item's title, show_title() of the hot key's label; hosts are told.
  void set_show_title(std::string_view title);

  // Whether a watcher took the item and is still there.
  bool registered() const;
  // What the watcher on the bus last said of tray hosts.
  Host host() const;
  // Whether a tray host shows the item: a watcher with a host took it.
  bool shown() const { return registered() && host() == Host::Present; }
  // Whether a host shows the item, or will once the watcher answers its registration.
  bool reaches_a_host() const;

  // Asks the watcher what host() should say and waits for the answer, at most a second:
  // only for the moment that needs it at once (Qt's choice at its first tray icon, which
  // asks the same). Unknown when no answer came in time.
  Host ask_host_now();
  // Asks the watcher without waiting; `answered` gets the answer once it comes, or once the
  // watcher leaves the bus without one (Unknown). Not called after the item is gone.
  void ask_host(std::function<void(Host)> answered);
  // The bus name the item is registered under.
  QString service() const;

  struct State;

 private:
  explicit StatusNotifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavlin_platform::status_item
