// The six accessories as the shell builds them at launch: their views, text fields and
// restored state. Each accessory's own behaviour grows in its own files.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accessories/calculator.h"
#include "app/accessories/code_tools/code_tools.h"
#include "app/accessories/clipboard/clipboard.h"
#include "app/accessories/fields.h"
#include "app/accessories/notepad/notepad.h"
#include "app/clipboard/clipboard_history.h"
#include "core/accessory/accessory.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin {

// Builds the six accessories in their fixed order: Notepad, Calculator, Code tools,
// Clipboard, Calendar, Contacts.
std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app);

namespace accessories {


namespace calendar {
enum class Access { NotAsked, Allowed, Denied };
struct CalendarView {
  static constexpr std::string_view kId = "calendar", kTitle = "Calendar", kIcon = "\u25a6";
  ui::Entity<Field> quick_add;
  std::chrono::year_month_day date;
  bool week = false;
  Access access = Access::NotAsked;
  std::optional<std::string> status;

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, quick_add); }
  void on_enter(ui::Window&, ui::Context<CalendarView>&) {}
  void on_leave(ui::Context<CalendarView>&) {}
  ui::Element render(ui::Window& window, ui::Context<CalendarView>& cx);
};
// Today in the local time zone.
std::chrono::year_month_day local_today();
}  // namespace calendar

namespace contacts {
struct ContactsView {
  static constexpr std::string_view kId = "contacts", kTitle = "Contacts", kIcon = "\u260e";
  ui::Entity<Field> search;
  size_t selected = 0;
  bool loaded = false;
  calendar::Access access = calendar::Access::NotAsked;
  std::optional<std::string> status;
  ui::ScrollHandle scroll;

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, search); }
  void on_enter(ui::Window&, ui::Context<ContactsView>& cx);
  void on_leave(ui::Context<ContactsView>&) {}
  ui::Element render(ui::Window& window, ui::Context<ContactsView>& cx);
};
}  // namespace contacts

}  // namespace accessories
}  // namespace tavlin
