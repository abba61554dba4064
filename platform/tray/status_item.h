// The status item: a tray icon (StatusNotifierItem or XEmbed, through QSystemTrayIcon) with
// the menu "Show Tavlin<tab>{hot key}", a separator, "Quit Tavlin". Needs a QApplication
// (Qt Widgets) and the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavlin_platform::status_item {

using Instant = std::chrono::steady_clock::time_point;

// "Show Tavlin", a tab, then the hot key's label; the tab puts the label in the menu's
// shortcut column. Without a label (no hot key is registered) just "Show Tavlin".
std::string show_title(std::string_view label);

// Whether the desktop shows tray icons at all. Without one, and without a hot key, the
// panel can only be reached by showing it.
bool tray_available();
// Whether an icon shown now would appear in a tray that starts later: on X11, where Qt
// follows the tray's selection.
bool tray_may_appear_later();

class StatusItem {
 public:
  // `on_show` gets the instant of the click (the open latency counts from it); the app
  // sends PanelCommand::Show with it. `on_quit` sends PanelCommand::Quit.
  StatusItem(std::string_view label, std::function<void(Instant)> on_show,
             std::function<void()> on_quit);
  ~StatusItem();  // removes the icon from the tray
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Names the hot key in the Show item; the app calls it after every settings change and
  // whenever the key is registered or refused.
  void set_title(std::string_view label);

  QMenu& menu() { return *menu_; }
  QAction& show_item() { return *show_; }
  QAction& quit_item() { return *quit_; }
  QSystemTrayIcon& tray_icon() { return *icon_; }

 private:
  std::unique_ptr<QMenu> menu_;
  QAction* show_ = nullptr;  // owned by the menu
  QAction* quit_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(Instant)> on_show_;
  std::function<void()> on_quit_;
};

// Makes the item and shows its icon. Stops the program with "main thread" off the main
// thread.
std::unique_ptr<StatusItem> create_status_item(std::string_view label,
                                               std::function<void(Instant)> on_show,
                                               std::function<void()> on_quit);

}  // namespace tavlin_platform::status_item
