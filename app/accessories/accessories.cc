#include "app/accessories/accessories.h"

#include <langinfo.h>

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

// The first UTF-8 character of `text`, or `fallback` when it is empty.
std::string first_character(const char* text, const char* fallback) {
  if (!text || !*text) return fallback;
  auto lead = static_cast<unsigned char>(text[0]);
  size_t n = lead < 0x80         ? 1
             : lead >> 5 == 0x6  ? 2
             : lead >> 4 == 0xe  ? 3
             : lead >> 3 == 0x1e ? 4
                                 : 1;
  std::string out;
  for (size_t i = 0; i < n && text[i]; ++i) out.push_back(text[i]);
  return out;
}

ui::Element column(std::vector<ui::Element> children) {
  return ui::div().flex_col().size_full().p(16).gap(8).children(std::move(children));
}

void select_all(ui::App& app, const ui::Entity<Field>& field) {
  field.update(app, [](Field& f, Field::Cx& cx) { f.select_all(cx); });
}

void set_text(ui::App& app, const ui::Entity<Field>& field, std::string text) {
  field.update(app, [&](Field& f, Field::Cx& cx) { f.set_text(std::move(text), cx); });
}

}  // namespace

// ---- Notepad

void notepad::Notepad::open_folder(const std::filesystem::path& new_folder,
                                   ui::Context<Notepad>& cx) {
  folder = new_folder;
  open_note = folder / std::string(kScratchFileName);
  status.reset();
  if (auto error = ensure_notes_folder(folder))
    status = "Can't use " + folder.string() + ": " + error.message();
  notes = list_notes(folder);
  NoteRead read = read_note(open_note);
  if (read.status) status = std::move(read.status);
  set_text(cx.app(), note_editor, std::move(read.text).value_or(""));
  set_text(cx.app(), search, {});
  cx.notify();
}

void notepad::Notepad::rename_after_title(ui::Context<Notepad>& cx) {
  if (open_note.filename() == kScratchFileName) return;
  auto title = note_title(field_text(cx.app(), note_editor));
  if (!title) return;
  auto target = new_note_path(folder, note_file_stem(*title), open_note);
  if (same_path(target, open_note)) return;
  if (!rename_note_file(open_note, target)) open_note = target;  // a failed rename is dropped
}

ui::FocusHandle notepad::Notepad::focus_target(ui::App& app) const {
  return field_focus(app, note_editor);
}

void notepad::Notepad::on_leave(ui::Context<Notepad>& cx) {
  rename_after_title(cx);
  cx.notify();
}

ui::Element notepad::Notepad::render(ui::Window&, ui::Context<Notepad>& cx) {
  std::vector<ui::Element> children = {ui::view(search), ui::view(note_editor)};
  if (status) {
    const auto& theme = tavlin_core::theme::global_theme(cx.app());
    children.push_back(ui::div().text_size(12).text_color(theme.danger).child(*status));
  }
  return column(std::move(children));
}

// ---- Calculator

std::pair<std::string, std::string> calculator::locale_separators() {
  return {first_character(nl_langinfo(RADIXCHAR), "."), first_character(nl_langinfo(THOUSEP), " ")};
}

void calculator::Calculator::on_leave(ui::Context<Calculator>& cx) {
  if (!pending_save) return;
  pending_save.reset();
  tavlin_store::put_state(global_database(cx.app()).connection, "calculator",
                          field_text(cx.app(), sheet));
}

ui::Element calculator::Calculator::render(ui::Window&, ui::Context<Calculator>&) {
  return column({ui::view(sheet)});
}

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

}  // namespace accessories

std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app) {
  using namespace accessories;
  const auto& settings = global_settings(app);
  const auto& db = global_database(app).connection;
  std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> list;

  {
    auto folder = settings.notes_folder ? settings.notes_folder
                                        : tavlin_core::settings::default_notes_folder();
    auto view = app.new_entity<notepad::Notepad>([&](ui::Context<notepad::Notepad>& cx) {
      std::filesystem::path f = folder.value_or(std::filesystem::path());
      notepad::Notepad n{f,
                         f / std::string(notepad::kScratchFileName),
                         {},
                         std::nullopt,
                         new_field(app, kNoteEditor),
                         new_field(app, kNoteSearch),
                         false};
      // Without a home folder nothing is written until a notes folder is chosen.
      if (folder)
        n.open_folder(*folder, cx);
      else
        n.status = std::string(notepad::Notepad::kNoNotesFolder);
      return n;
    });
    list.push_back(wrap(view));
  }
  {
    auto [decimal, grouping] = calculator::locale_separators();
    std::string sheet =
        tavlin_store::get_state(db, "calculator").value_or(std::string(calculator::kSampleSheet));
    list.push_back(wrap(app.new_entity(
        calculator::Calculator{decimal, grouping, new_field(app, kSheetEditor, std::move(sheet)),
                               std::nullopt, std::nullopt})));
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
  list.push_back(wrap(accessories::calendar::CalendarView::create(app)));
  list.push_back(wrap(accessories::contacts::ContactsView::create(app)));
  return list;
}

}  // namespace tavlin
