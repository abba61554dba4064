#include "app/accessories/accessories.h"

#include <ctime>

#include "app/editor/markdown.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/queries.h"

namespace tavlin {
namespace accessories {

using tavlin_core::settings::global_database;
using tavlin_core::settings::global_settings;

namespace {

// Wraps a view entity in the accessory interface; the view supplies its id, title, icon,
// focus target, on_enter and on_leave.
template <class View>
class ViewAccessory : public tavlin_core::accessory::Accessory {
 public:
  explicit ViewAccessory(ui::Entity<View> view) : view_(std::move(view)) {}
  std::string_view id(ui::App&) const override { return View::kId; }
  std::string title(ui::App&) const override { return std::string(View::kTitle); }
  std::string_view icon(ui::App&) const override { return View::kIcon; }
  ui::AnyView view() const override { return ui::AnyView(view_); }
  ui::FocusHandle focus_handle(ui::App& app) const override {
    return view_.read(app).focus_target(app);
  }
  void on_enter(ui::Window& window, ui::App& app) override {
    view_.update(app, [&](View& v, ui::Context<View>& cx) { v.on_enter(window, cx); });
  }
  void on_leave(ui::App& app) override {
    view_.update(app, [&](View& v, ui::Context<View>& cx) { v.on_leave(cx); });
  }

 private:
  ui::Entity<View> view_;
};

template <class View>
std::shared_ptr<tavlin_core::accessory::Accessory> wrap(ui::Entity<View> view) {
  return std::make_shared<ViewAccessory<View>>(std::move(view));
}

ui::Element column(std::vector<ui::Element> children) {
  return ui::div().flex_col().size_full().p(16).gap(8).children(std::move(children));
}

void select_all(ui::App& app, const ui::Entity<Field>& field) {
  field.update(app, [](Field& f, Field::Cx& cx) { f.select_all(cx); });
}

}  // namespace

// ---- Calendar

std::chrono::year_month_day calendar::local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(unsigned(local.tm_mon + 1)),
                                     std::chrono::day(unsigned(local.tm_mday))};
}

ui::Element calendar::CalendarView::render(ui::Window&, ui::Context<CalendarView>&) {
  return column({ui::view(quick_add)});
}

// ---- Contacts

void contacts::ContactsView::on_enter(ui::Window&, ui::Context<ContactsView>& cx) {
  status.reset();
  selected = 0;
  scroll.set_offset(0);
  select_all(cx.app(), search);
  cx.notify();
}

ui::Element contacts::ContactsView::render(ui::Window&, ui::Context<ContactsView>&) {
  return column({ui::view(search)});
}

}  // namespace accessories

std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app) {
  // The accessories' own namespaces, not the actions' of the same names.
  namespace notepad = accessories::notepad;
  namespace calculator = accessories::calculator;
  namespace code_tools = accessories::code_tools;
  namespace calendar = accessories::calendar;
  namespace contacts = accessories::contacts;
  using accessories::new_field, accessories::kQuickAdd, accessories::kContactSearch,
      accessories::wrap, tavlin_core::settings::global_settings,
      tavlin_core::settings::global_database;
  const auto& settings = global_settings(app);
  const auto& db = global_database(app).connection;
  std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> list;

  list.push_back(wrap(notepad::Notepad::make(
      app, settings.notes_folder ? settings.notes_folder
                                 : tavlin_core::settings::default_notes_folder())));
  {
    std::string sheet =
        tavlin_store::get_state(db, "calculator").value_or(std::string(calculator::kSampleSheet));
    list.push_back(
        wrap(calculator::new_calculator(app, std::move(sheet), calculator::locale_separators())));
  }
  list.push_back(wrap(code_tools::CodeTools::create(app)));
  list.push_back(wrap(accessories::clipboard::Clipboard::create(app)));
  {
    calendar::CalendarView calendar;
    calendar.quick_add = new_field(app, kQuickAdd);
    calendar.date = calendar::local_today();
    list.push_back(wrap(app.new_entity(std::move(calendar))));
  }
  {
    contacts::ContactsView contacts;
    contacts.search = new_field(app, kContactSearch);
    list.push_back(wrap(app.new_entity(std::move(contacts))));
  }
  return list;
}

}  // namespace tavlin
