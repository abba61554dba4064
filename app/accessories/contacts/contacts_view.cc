// Drawing of the Contacts: the permission screen, or the search field and its list, the
// card of the selected person and the footer line.
#include "app/accessories/contacts/contacts.h"
#include "app/accessories/desktop_access.h"
#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"
#include "core/theme/theme.h"

namespace tavlin::accessories::contacts {

namespace platform = tavlin_platform::contacts;

namespace {

// The name of the environment variable that can set the folder; render passes it to folder_line
// only when folder_from_env finds it set, and kFolderWords carries it for the screen's wording.
constexpr const char* kFolderVariable = platform::kContactsFolderVariable;

// The sentences folder_screen_text puts together for each state of the permission screen; those
// opening with a comma or a space follow the folder's path, so an empty folder reads "<path> holds
// no address book: …".
constexpr FolderWords kFolderWords{
    "To find a number or an address, Tavlin reads the address books in a folder you choose: "
    "the vdir folder that khard and vdirsyncer keep. It keeps no copy.",
    "Choose the contacts folder",
    ", your contacts folder. Check that it is still there and that you may read it, or "
    "choose another.",
    " holds no address book: no .vcf files in it, nor in a folder within it, where khard and "
    "vdirsyncer keep them.",
    " Choose the folder that holds your contacts.",
    kFolderVariable,
};

// A number or address whose vCard gave no label shows "phone" or "email", so "TEL:22 33 44 55"
// reads "phone · 22 33 44 55" in its row.
std::string shown_label(const std::string& label, EntryKind kind) {
  if (!label.empty()) return label;
  return kind == EntryKind::Email ? "email" : "phone";
}

}  // namespace

ui::Element render_detail_row(ui::Hsla muted, ui::Hsla accent, const std::string& label,
                              const std::string& value, bool selected) {
  // The card is the one place a value is read whole: one too long for its row goes on below,
  // an address cut after its "@" or a "." where it can be.
  auto value_cell = ui::div().flex_1().min_w(0).break_words_after("@.").child(value);
  // Only the value that matches the list's selection takes the accent colour; the label stays
  // muted either way.
  if (selected) value_cell.text_color(accent);
  return ui::div()
      .flex_row()
      .gap(10)
      .text_size(13)
      .child(ui::div().w(70).flex_none().text_color(muted).child(label))
      .child(std::move(value_cell));
}

// Builds row `index` for the uniform list, which asks only for the rows in view; the fixed 44 px
// height keeps every row the same size, and both lines are cut rather than wrapped. The id
// "entryN" lets a click reach on_entry_click with its index.
ui::Element ContactsView::render_entry_row(uint64_t index, ui::Context<ContactsView>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  const ContactEntry& entry = entries[index];
  const Contact& contact = contacts[entry.contact];
  auto row =
      ui::div()
          .id("entry" + std::to_string(index))
          .flex_col()
          .h(44)
          .ml(6)
          .mr(6)
          .py(6)
          .px(10)
          .rounded(6)
          .overflow_hidden()
          .on_click(cx.handler(
              [index](ContactsView& self, const ui::ClickEvent&, ui::Window&,
                      ui::Context<ContactsView>& cx) { self.on_entry_click(index, cx); }))
          .child(ui::div().text_size(13).whitespace_nowrap().overflow_hidden().child(contact.name))
          .child(ui::div()
                     .text_size(11)
                     .text_color(theme.muted)
                     .whitespace_nowrap()
                     .overflow_hidden()
                     .child(shown_label(entry.label, entry.kind) + " \u00b7 " + entry.value));
  // The selected row is filled with the selection colour; only the other rows react to hovering.
  if (index == selected)
    row.bg(theme.selection);
  else
    row.hover({.background = theme.surface});
  return row;
}

// The right-hand pane: the whole contact behind the selected row with every number and address, or
// a placeholder when no row is selected.
ui::Element ContactsView::render_card(ui::Context<ContactsView>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto area = ui::div().id("contact").flex_1().min_w(0).min_h(0).overflow_y_scroll().p(16);
  // No valid selection, which includes an empty list: before the first fetch is applied the text
  // says the book is being read; after it, an empty book and a search without hits are told apart.
  if (selected >= entries.size()) {
    const char* text = !loaded            ? "Reading your contacts\u2026"
                       : contacts.empty() ? "No contacts with a number or an address."
                                          : "No one matches";
    return area.child(ui::div().text_size(13).text_color(theme.muted).child(text));
  }
  const ContactEntry& entry = entries[selected];
  const Contact& contact = contacts[entry.contact];
  auto card = ui::div().flex_col().gap(6);
  card.child(ui::div().text_size(17).font_weight(600).child(contact.name));
  // An organization equal to the name, as on a company's own card, is not repeated, so such a name
  // appears once in the card and once in its row.
  if (!contact.organization.empty() && contact.organization != contact.name)
    card.child(ui::div().text_size(13).text_color(theme.muted).child(contact.organization));
  card.child(ui::div().h(6));
  // A field is highlighted by equal value, not by position, so two fields holding the same number
  // are both highlighted.
  for (const ContactField& phone : contact.phones)
    card.child(render_detail_row(theme.muted, theme.accent,
                                 shown_label(phone.label, EntryKind::Phone), phone.value,
                                 phone.value == entry.value));
  for (const ContactField& email : contact.emails)
    card.child(render_detail_row(theme.muted, theme.accent,
                                 shown_label(email.label, EntryKind::Email), email.value,
                                 email.value == entry.value));
  return area.child(std::move(card));
}

ui::Element ContactsView::render(ui::Window& window, ui::Context<ContactsView>& cx) {
  // focus_field is a one-shot request: cleared here, and the focus moves only after this render,
  // in every open window, to whatever focus_target picks.
  if (focus_field) {
    focus_field = false;
    cx.defer([target = focus_target(cx.app())](ui::App& app) {
      for (const auto& w : app.windows()) target.focus(*w);
    });
  }
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  const auto from_env = folder_from_env(kFolderVariable);
  const auto folder =
      platform::contacts_folder(stored_folder(cx.app(), platform::kContactsFolderKey));
  auto on_choose = [&] {
    return cx.handler([](ContactsView& self, const ui::ClickEvent&, ui::Window&,
                         ui::Context<ContactsView>& cx) { self.on_access_button(cx); });
  };
  // The screen replaces the list while access is not Allowed or the last fetch found no .vcf file;
  // a readable folder whose files yield no contact still gets the list and the card's placeholder.
  if (access != Access::Allowed || folder_is_empty()) {
    // No folder chosen yet, one that cannot be read, or one without an address book.
    auto text = folder_screen_text(folder_screen(access), kFolderWords, folder);
    return access_screen(theme, focus_handle, window, "Contacts", std::move(text.body), text.button,
                         on_choose());
  }

  auto rows = ui::uniform_list(
                  "entries", entries.size(),
                  [weak = cx.weak_entity()](size_t begin, size_t end, ui::Window&, ui::App& app) {
                    std::vector<ui::Element> out;
                    weak.update(app, [&](ContactsView& self, ui::Context<ContactsView>& c) {
                      for (size_t i = begin; i < end; ++i)
                        out.push_back(self.render_entry_row(i, c));
                    });
                    return out;
                  })
                  .track_scroll(list_scroll)
                  .flex_1()
                  .min_h(0);
  auto left = ui::div()
                  .flex_col()
                  .w(250)
                  .flex_none()
                  .h_full()
                  .min_h(0)
                  .border_r(1)
                  .border_color(theme.border)
                  .child(ui::div()
                             .m(8)
                             .h(28)
                             .flex_none()
                             .py(4)
                             .px(8)
                             .rounded(6)
                             .bg(theme.surface)
                             .child(ui::view(search)))
                  .child(std::move(rows));
  // The verb for Ctrl+Enter follows the kind of the selected row; with nothing selected it says
  // "calls".
  bool email = selected < entries.size() && entries[selected].kind == EntryKind::Email;
  using hotkeys::keystroke_label;
  std::string footer = keystroke_label("enter") + " copies \u00b7 " + keystroke_label("cmd-enter") +
                       (email ? " writes" : " calls");
  // Both an unanswered query (nullopt) and a negative answer leave FaceTime out of the footer.
  if (opens_facetime == true)
    footer += " \u00b7 " + keystroke_label("cmd-shift-enter") + " FaceTime";
  // A status message, such as the copied value, replaces the whole hint line until it is cleared.
  if (status) footer = *status;
  // The "Contacts" key context lets the Call and FaceTime bindings reach these listeners. The
  // folder line is left out when no folder is known, and gets the variable's name instead of
  // nullptr when the environment set the folder.
  return ui::div()
      .key_context("Contacts")
      .on_action<tavlin::contacts::Call>(cx.listener(&ContactsView::call))
      .on_action<tavlin::contacts::FaceTime>(cx.listener(&ContactsView::facetime))
      .flex_col()
      .size_full()
      .child(ui::div()
                 .flex_row()
                 .flex_1()
                 .min_h(0)
                 .child(std::move(left))
                 // The card, and under it the folder the contacts come from.
                 .child(ui::div()
                            .flex_col()
                            .flex_1()
                            .min_w(0)
                            .h_full()
                            .child(render_card(cx))
                            .child(folder ? ui::div().px(16).pb(8).child(
                                                folder_line(theme, window, *folder,
                                                            from_env ? kFolderVariable : nullptr,
                                                            folder_focus, on_choose()))
                                          : ui::Div())))
      // One line whatever it says, so that it never takes rows from the list.
      .child(ui::div()
                 .id("footer")
                 .flex_none()
                 .border_t(1)
                 .border_color(theme.border)
                 .py(6)
                 .px(16)
                 .text_size(11)
                 .text_color(theme.muted)
                 .whitespace_nowrap()
                 .overflow_hidden()
                 .child(footer));
}

}  // namespace tavlin::accessories::contacts
