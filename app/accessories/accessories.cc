/*
 * Turns each accessory view into an entry of the shell's accessory list. ViewAccessory forwards
 * the accessory interface to one view entity: it reads the view type's static kId, kTitle and
 * kIcon, and it updates the entity for enter, leave and reselect. wrap puts it behind a shared
 * pointer. build_accessories makes each view with the app-wide settings and database it needs, and
 * returns them in the order they were pushed.
 */
#include "app/accessories/accessories.h"

#include <ctime>

#include "app/editor/markdown.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/queries.h"

namespace tavlin {
namespace accessories {

namespace {

// Wraps a view entity in the accessory interface; the view supplies its id, title, icon,
// focus target, on_enter and on_leave, and on_reselect where it has one.
template <class View>
class ViewAccessory : public tavlin_core::accessory::Accessory {
 public:
  explicit ViewAccessory(ui::Entity<View> view) : view_(std::move(view)) {}
  std::string_view id(ui::App&) const override { return View::kId; }
  std::string title(ui::App&) const override { return std::string(View::kTitle); }
  std::string_view icon(ui::App&) const override { return View::kIcon; }
  ui::AnyView view() const override { return ui::AnyView(view_); }
  // Reads the view each time it is asked, so the focus target can follow the view's current state,
  // as the calendar's does.
  ui::FocusHandle focus_handle(ui::App& app) const override {
    return view_.read(app).focus_target(app);
  }
  void on_enter(ui::Window& window, ui::App& app) override {
    view_.update(app, [&](View& v, ui::Context<View>& cx) { v.on_enter(window, cx); });
  }
  void on_leave(ui::App& app) override {
    view_.update(app, [&](View& v, ui::Context<View>& cx) { v.on_leave(cx); });
  }
  // The requires-expression picks the call at compile time, so a view with no on_reselect still
  // compiles, and reselecting it does nothing.
  void on_reselect(ui::Window& window, ui::App& app) override {
    if constexpr (requires(View & v, ui::Context<View> & cx) { v.on_reselect(window, cx); })
      view_.update(app, [&](View& v, ui::Context<View>& cx) { v.on_reselect(window, cx); });
  }

 private:
  ui::Entity<View> view_;
};

template <class View>
std::shared_ptr<tavlin_core::accessory::Accessory> wrap(ui::Entity<View> view) {
  return std::make_shared<ViewAccessory<View>>(std::move(view));
}

}  // namespace

}  // namespace accessories

std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app) {
  // The accessories' own namespaces, not the actions' of the same names.
  namespace notepad = accessories::notepad;
  namespace calculator = accessories::calculator;
  namespace code_tools = accessories::code_tools;
  using accessories::wrap, tavlin_core::settings::global_settings,
      tavlin_core::settings::global_database;
  const auto& settings = global_settings(app);
  const auto& db = global_database(app).connection;
  std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> list;

  // A notes folder set in the settings wins; otherwise the default notes folder is used.
  list.push_back(wrap(notepad::Notepad::make(
      app, settings.notes_folder ? settings.notes_folder
                                 : tavlin_core::settings::default_notes_folder())));
  {
    // The key "calculator" is the one save_text writes, so the sheet comes back as it was last
    // saved; with nothing stored, the sample sheet is shown.
    std::string sheet =
        tavlin_store::get_state(db, "calculator").value_or(std::string(calculator::kSampleSheet));
    list.push_back(
        wrap(calculator::new_calculator(app, std::move(sheet), calculator::locale_separators())));
  }
  list.push_back(wrap(code_tools::CodeTools::create(app)));
  list.push_back(wrap(accessories::clipboard::Clipboard::create(app)));
  list.push_back(wrap(accessories::calendar::CalendarView::create(app)));
  list.push_back(wrap(accessories::contacts::ContactsView::create(app)));
  return list;
}

}  // namespace tavlin
