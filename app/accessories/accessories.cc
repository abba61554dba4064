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

// ---- Code tools

std::string_view code_tools::restored_tool(const std::optional<std::string>& stored) {
  if (stored)
    for (auto id : kToolIds)
      if (id == *stored) return id;
  return "json";
}

const ui::Entity<Field>* code_tools::CodeTools::find_input(std::string_view tool_id) const {
  for (const auto& [id, field] : inputs)
    if (id == tool_id) return &field;
  return nullptr;
}

ui::Entity<Field> code_tools::CodeTools::input_editor(const std::string& tool_id, ui::App& app) {
  if (const auto* existing = find_input(tool_id)) return *existing;
  // The tool's own placeholder comes with the tool.
  auto field = new_field(app, FieldSpec{"", "Menlo", 13, false, true});
  inputs.emplace_back(tool_id, field);
  return field;
}

ui::FocusHandle code_tools::CodeTools::focus_target(ui::App& app) const {
  if (tool == "regex" && field_text(app, pattern).empty()) return field_focus(app, pattern);
  if (const auto* input = find_input(tool)) return field_focus(app, *input);
  return field_focus(app, pattern);
}

ui::Element code_tools::CodeTools::render(ui::Window&, ui::Context<CodeTools>&) {
  std::vector<ui::Element> children;
  if (tool == "regex") children.push_back(ui::view(pattern));
  if (const auto* input = find_input(tool)) children.push_back(ui::view(*input));
  return column(std::move(children));
}

// ---- Clipboard

void clipboard::Clipboard::on_enter(ui::Window&, ui::Context<Clipboard>& cx) {
  select_all(cx.app(), search);
  status.reset();
  confirm_clear = false;
  selected = 0;
  if (const auto* history = cx.try_global<tavlin::clipboard::ClipboardHistory>())
    visible = history->clips;
  scroll.set_offset(0);
  cx.notify();
}

ui::Element clipboard::Clipboard::render(ui::Window&, ui::Context<Clipboard>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto list =
      ui::div().id("clips").flex_col().flex_grow(1).overflow_y_scroll().track_scroll(scroll);
  for (size_t i = 0; i < visible.size(); ++i) {
    auto row = ui::div().px(8).py(4).rounded(6).whitespace_nowrap().overflow_hidden().child(
        visible[i].text);
    if (i == selected) row.bg(theme.selection);
    list.child(std::move(row));
  }
  return column({ui::view(search), std::move(list)});
}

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
  using accessories::new_field, accessories::kSheetEditor, accessories::kPatternField,
      accessories::kClipSearch, accessories::kQuickAdd, accessories::kContactSearch,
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
  {
    code_tools::CodeTools tools{
        std::string(code_tools::restored_tool(tavlin_store::get_state(db, "code_tools_tool"))),
        new_field(app, kPatternField),
        {}};
    tools.input_editor(tools.tool, app);
    list.push_back(wrap(app.new_entity(std::move(tools))));
  }
  {
    accessories::clipboard::Clipboard clips;
    clips.search = new_field(app, kClipSearch);
    list.push_back(wrap(app.new_entity(std::move(clips))));
  }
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
