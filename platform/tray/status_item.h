// The status item: the bird in the tray with the menu "Show Tavlin<tab>{hot key}", a
// separator, "Quit Tavlin". Needs a QApplication (Qt Widgets) and the main thread.
//
// Two icons serve the trays of Linux desktops, never both in one tray:
// - our StatusNotifierItem on the session bus (status_notifier.h), for every tray that reads
//   them, whenever one comes up;
// - Qt's XEmbed icon (QSystemTrayIcon), for X11 trays that do not, shown while no tray host
//   shows our item (a StatusNotifierWatcher alone shows nothing). Qt picks its XEmbed icon
//   only when no tray host is on the bus at its first tray icon (else it makes a
//   StatusNotifierItem of its own, a second icon), so the XEmbed icon is made only at such a
//   moment, and dropped for good when a host came up meanwhile. Qt's choice waits for the
//   watcher's answer: while a watcher does not answer, the XEmbed icon waits too.
#pragma once

#include <QPoint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavlin_platform::status_item {

class StatusNotifier;

using Instant = std::chrono::steady_clock::time_point;

// "Show Tavlin", a tab, then the hot key's label; the tab puts the label in the menu's
// shortcut column. Without a label (no hot key is registered) just "Show Tavlin".
std::string show_title(std::string_view label);

struct StatusItemOptions {
  // In a Wayland session a click on a Wayland window never reaches the menu, which is an X11
  // window: a clear window of ours over the whole desktop takes that click while the menu is
  // open, and closes the menu.
  bool wayland_session = false;
};

class StatusItem {
 public:
  using Options = StatusItemOptions;

  // `on_show` gets the instant of the click (the open latency counts from it); the app
  // sends PanelCommand::Show with it. `on_quit` sends PanelCommand::Quit.
  StatusItem(std::string_view label, std::function<void(Instant)> on_show,
             std::function<void()> on_quit, Options options = {});
  ~StatusItem();  // removes the icons from the trays
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Names the hot key in the Show item; the app calls it after every settings change and
  // whenever the key is registered or refused.
  void set_title(std::string_view label);

  // Whether a tray shows the icon now, or is about to: a StatusNotifierItem host that has our
  // item or is answering its registration, or an XEmbed tray with Qt's icon. A tray that comes
  // up later gets the icon all the same.
  bool reaches_a_tray() const;

  // Opens the menu with its top left corner at `at`, in desktop pixels.
  void popup_menu(QPoint at);

  QMenu& menu() { return *menu_; }
  QAction& show_item() { return *show_; }
  QAction& quit_item() { return *quit_; }
  // Qt's XEmbed icon; null where it is not made (off X11, or while a host had to be avoided
  // or a watcher does not answer).
  QSystemTrayIcon* xembed_icon() { return icon_.get(); }
  // Null without a session bus.
  StatusNotifier* notifier() { return notifier_.get(); }

 private:
  // Shows the XEmbed icon while no host shows our item, and hides it while one does.
  void follow_tray();
  void make_xembed_icon();
  void open_menu(QPoint at);

  Options options_;
  std::unique_ptr<QMenu> menu_;
  QAction* show_ = nullptr;  // owned by the menu
  QAction* quit_ = nullptr;
  std::function<void(Instant)> on_show_;
  std::function<void()> on_quit_;
  std::unique_ptr<StatusNotifier> notifier_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool icon_checked_ = false;  // no host came up while Qt chose: the icon is XEmbed's
  std::unique_ptr<QWidget> shield_;
  int pending_menu_ = 0;  // the menu's open that waits for the application to turn inactive
};

// Makes the item and shows its icons. Stops the program with "main thread" off the main
// thread.
std::unique_ptr<StatusItem> create_status_item(std::string_view label,
                                               std::function<void(Instant)> on_show,
                                               std::function<void()> on_quit,
                                               StatusItemOptions options = {});

}  // namespace tavlin_platform::status_item
