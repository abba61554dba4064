/*
 * Searches an address book that is fetched off the main thread and lets the user copy, call or
 * FaceTime one of its phone numbers or email addresses. ContactsView checks access and, when it is
 * allowed, starts a load. Each load gets a rising generation number, and apply_contacts drops any
 * result older than one it has already applied. filter_entries turns the contacts into one entry
 * for each phone or email that matches the search. The search field's events refilter, move the
 * selection or copy the selected value. Links go through open_url: on success the panel is hidden,
 * and on failure a status shows for kStatusTime.
 */
#include "app/accessories/contacts/contacts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "app/accessories/desktop_access.h"
#include "app/actions/actions.h"
#include "app/panel_command/panel_command.h"
#include "base/utf8.h"

namespace tavlin::accessories::contacts {

namespace fs = std::filesystem;
namespace platform = tavlin_platform::contacts;

namespace {

// Full Unicode lower case into `out`; ASCII text, the usual case, without a detour through
// UTF-16 and without allocating once `out` has grown.
void lower_into(std::string_view text, std::string& out) {
  // The first pass lowers ASCII letters in place and notes any byte of 0x80 or more. If it found
  // one, that pass is thrown away and ICU lowers the original `text` in the root locale, so "ÄB"
  // comes out as "äb".
  out.assign(text);
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ascii) return;
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  out.clear();
  unicode.toUTF8String(out);
}

std::string lower(std::string_view text) {
  std::string out;
  lower_into(text, out);
  return out;
}

// Splits on Unicode white space by decoding one code point at a time, so a run of spaces yields no
// empty words: "  ab  c " gives {"ab", "c"}.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    auto decoded = tavlin_base::decode_utf8(text, i);
    if (tavlin_base::is_white_space(decoded.code_point)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // built in it.
      word.clear();
    } else {
      word.append(text, i, decoded.length);
    }
    i += decoded.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Keeps only 0 to 9: "+1 (555)" becomes "1555".
std::string ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

// "Copied …" and a link no application opens stay this long.
constexpr std::chrono::seconds kStatusTime{2};

std::optional<fs::path> chosen_folder(ui::App& app) {
  return platform::contacts_folder(stored_folder(app, platform::kContactsFolderKey));
}

// The folder to keep once the user picked one, when the address book grants access.
std::optional<fs::path> grant_access(const std::optional<fs::path>& picked) {
  // Yields nullopt when access is refused, so a refused folder is not kept.
  if (!platform::request_access(picked)) return std::nullopt;
  return picked;
}

ui::Task<AddressBook> fetch_in_background(ui::App& app, std::optional<fs::path> folder) {
  // The folder is moved into the background closure, so the work holds its own copy; found_files
  // is filled through the out-pointer.
  return app.spawn_background([folder = std::move(folder)] {
    AddressBook book;
    book.contacts = fetch_contacts(folder, &book.found_files);
    return book;
  });
}

// Whether anything opens facetime: links, asked off the main thread so that it never holds
// up the panel.
ui::Task<void> learn_facetime_handler(ui::WeakEntity<ContactsView> weak, ui::App& app,
                                      std::function<bool(const std::string&)> query) {
  // The answer reaches the view only through the weak handle, so this task does not keep the view
  // alive.
  auto asking = app.spawn_background([query = std::move(query)] { return query("facetime"); });
  const bool found = co_await asking;
  weak.update(app, [&](ContactsView& self, ui::Context<ContactsView>& cx) {
    self.opens_facetime = found;
    cx.notify();
  });
}

ui::Task<void> apply_when_fetched(ui::WeakEntity<ContactsView> weak, ui::App& app,
                                  uint64_t generation, ui::Task<AddressBook> fetch) {
  // The generation was captured when the load started, which lets apply_contacts recognize a stale
  // result.
  AddressBook fetched = co_await fetch;
  weak.update(app, [&](ContactsView& self, ui::Context<ContactsView>& cx) {
    self.apply_contacts(generation, std::move(fetched), cx);
  });
}

}  // namespace

// Keeps '+' and digits: "+1 (555) 010" becomes "+1555010".
std::string phone_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c == '+' || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The unreserved URI characters and '@' are kept. Every other byte, including each byte of a
    // multi-byte UTF-8 character, becomes %XX in upper-case hex: a space (0x20) gives '%',
    // kHex[2], kHex[0], that is "%20".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string call_link(const ContactEntry& entry) {
  return entry.kind == EntryKind::Email ? "mailto:" + percent_encode(entry.value)
                                        : "tel:" + phone_digits(entry.value);
}

std::string facetime_link(const ContactEntry& entry) {
  return "facetime:" +
         (entry.kind == EntryKind::Email ? percent_encode(entry.value) : phone_digits(entry.value));
}

std::vector<ContactEntry> filter_entries(const std::vector<Contact>& contacts,
                                         std::string_view search) {
  // The query is lowered once for all contacts. It matches by digits only when it holds at least
  // three ASCII digits.
  const std::string query = lower(search);
  const std::vector<std::string> words = split_words(query);
  const std::string query_digits = ascii_digits(query);
  const bool by_digits = query_digits.size() >= 3;
  std::vector<ContactEntry> out;
  // These buffers are reused across contacts and fields, so lower_into stops allocating once they
  // have grown.
  std::string joined, haystack, value;
  for (size_t index = 0; index < contacts.size(); ++index) {
    const Contact& contact = contacts[index];
    // With no words every field matches, so the name haystack is built only when it is needed.
    if (!words.empty()) {
      joined.assign(contact.name)
          .append(" ")
          .append(contact.nickname)
          .append(" ")
          .append(contact.organization);
      lower_into(joined, haystack);
    }
    // Each word must appear in the contact's name, nickname or organization, or in this field's
    // value; different words may match in different places. For a phone, the digit fallback also
    // applies: for the query "555-01" on "+1 (555) 010", the word fails, but "55501" is found in
    // "1555010".
    auto matches = [&](const ContactField& field, bool phone) {
      if (words.empty()) return true;
      lower_into(field.value, value);
      bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return haystack.find(word) != std::string::npos || value.find(word) != std::string::npos;
      });
      if (all) return true;
      return phone && by_digits &&
             ascii_digits(field.value).find(query_digits) != std::string::npos;
    };
    // Each entry keeps its contact's index. Contacts stay in order, with each contact's phones
    // before its emails.
    for (const ContactField& phone : contact.phones)
      if (matches(phone, true)) out.push_back({phone.label, phone.value, index, EntryKind::Phone});
    for (const ContactField& email : contact.emails)
      if (matches(email, false)) out.push_back({email.label, email.value, index, EntryKind::Email});
  }
  return out;
}

// ---- The view

ui::Entity<ContactsView> ContactsView::create(ui::App& app) {
  auto search = new_field(app, kContactSearch);
  // Tab goes from the field to the folder's button and back.
  field_focus(app, search).tab_stop(true).tab_index(1);
  return app.new_entity<ContactsView>([&](ui::Context<ContactsView>& cx) {
    ContactsView view;
    view.search = search;
    // load returns early when `fetch` is empty, so it must be set for any load to start.
    view.fetch = fetch_in_background;
    view.subscriptions_.push_back(cx.template subscribe<editor::EditorEvent>(
        search, [](ContactsView& self, auto, const editor::EditorEvent& event,
                   ui::Context<ContactsView>& cx) { self.on_search_event(event, cx); }));
    view.tasks_.push_back(
        cx.spawn(check_access_task<ContactsView>(cx.weak_entity(), cx.app(), false)));
    view.tasks_.push_back(
        cx.spawn(learn_facetime_handler(cx.weak_entity(), cx.app(), scheme_handler_query(app))));
    return view;
  });
}

Access ContactsView::read_access(ui::App& app) {
  return Access::from_status(platform::authorization_status(chosen_folder(app)));
}

ui::FocusHandle ContactsView::focus_target(ui::App& app) const {
  // The search field takes the focus only when access is allowed and the folder is not empty;
  // otherwise the view's own handle does.
  return access == Access::Allowed && !folder_is_empty() ? field_focus(app, search) : focus_handle;
}

void ContactsView::on_enter(ui::Window&, ui::Context<ContactsView>& cx) {
  selected = 0;
  list_scroll.scroll_to_item(0);
  status.reset();
  status_task.reset();
  // Selecting the old search lets new typing replace it.
  search.update(cx.app(), [](Field& field, Field::Cx& fcx) { field.select_all(fcx); });
  check_access_and_load(cx);
  cx.notify();
}

void ContactsView::on_reselect(ui::Window&, ui::Context<ContactsView>& cx) {
  check_access_and_load(cx);
}

void ContactsView::check_access_and_load(ui::Context<ContactsView>& cx) {
  // Finished tasks are dropped first, so repeated checks do not grow tasks_ without bound.
  std::erase_if(tasks_, [](const ui::Task<void>& task) { return task.finished(); });
  tasks_.push_back(cx.spawn(check_access_task<ContactsView>(cx.weak_entity(), cx.app(), true)));
}

void ContactsView::load(Access state, ui::Context<ContactsView>& cx) {
  if (state != Access::Allowed || !fetch) return;
  // Pre-increment makes the first generation 1.
  uint64_t generation = ++started_loads_;
  std::erase_if(tasks_, [](const ui::Task<void>& task) { return task.finished(); });
  tasks_.push_back(cx.spawn(apply_when_fetched(cx.weak_entity(), cx.app(), generation,
                                               fetch(cx.app(), chosen_folder(cx.app())))));
}

void ContactsView::apply_contacts(uint64_t generation, AddressBook fetched,
                                  ui::Context<ContactsView>& cx) {
  // Loads are not coalesced and may finish out of order: a slower older one must not
  // replace what a newer one brought.
  if (generation < applied_load_) return;
  // For example, loads 1 and 2 start and load 2 finishes first, setting applied_load_ to 2. Load 1
  // then arrives and is dropped because 1 < 2. An equal generation is still applied.
  applied_load_ = generation;
  const bool was_empty = folder_is_empty();
  contacts = std::move(fetched.contacts);
  found_files = fetched.found_files;
  loaded = true;
  // The folder's screen and the search swap places: the focus goes along.
  if (folder_is_empty() != was_empty) focus_field = true;
  filter(cx);
  // Keeps the selection within the new list: 5 entries with selected at 7 give 4, and an empty
  // list gives 0.
  selected = entries.empty() ? 0 : std::min<uint64_t>(selected, entries.size() - 1);
  list_scroll.scroll_to_item(selected);
  cx.notify();
}

void ContactsView::filter(ui::Context<ContactsView>& cx) {
  entries = filter_entries(contacts, field_text(cx.app(), search));
}

void ContactsView::on_search_event(const editor::EditorEvent& event,
                                   ui::Context<ContactsView>& cx) {
  switch (event.kind) {
    case editor::EditorEvent::Changed:
      // New text changes the list, so the selection and scroll go back to the top.
      filter(cx);
      selected = 0;
      list_scroll.scroll_to_item(0);
      cx.notify();
      break;
    case editor::EditorEvent::Submit: {
      // Submit copies the selected value, shows it in the status and starts a task that clears the
      // status after kStatusTime.
      if (selected >= entries.size()) break;
      const std::string value = entries[selected].value;
      cx.app().write_to_clipboard(value);
      status = "Copied " + value;
      status_task =
          cx.spawn(clear_status_later<ContactsView>(cx.weak_entity(), cx.app(), kStatusTime));
      cx.notify();
      break;
    }
    case editor::EditorEvent::MoveUp:
    case editor::EditorEvent::MoveDown:
      if (entries.empty()) break;
      // The selection stops at both ends and does not wrap around.
      if (event.kind == editor::EditorEvent::MoveUp)
        selected = selected == 0 ? 0 : selected - 1;
      else
        selected = std::min<uint64_t>(selected + 1, entries.size() - 1);
      list_scroll.scroll_to_item(selected);
      cx.notify();
      break;
    default:
      break;
  }
}

void ContactsView::on_entry_click(uint64_t index, ui::Context<ContactsView>& cx) {
  // A click only selects the entry; calling or copying it is a separate step.
  if (index >= entries.size()) return;
  selected = index;
  cx.notify();
}

void ContactsView::say_nothing_opens(std::string_view scheme, ui::Context<ContactsView>& cx) {
  status = nothing_opens_text(scheme);
  status_task = cx.spawn(clear_status_later<ContactsView>(cx.weak_entity(), cx.app(), kStatusTime));
  cx.notify();
}

void ContactsView::open_link(const std::string& link, ui::Context<ContactsView>& cx) {
  if (!open_url(cx.app(), link)) {
    // Hiding would look as if the call had started.
    say_nothing_opens(std::string_view(link).substr(0, link.find(':')), cx);
    return;
  }
  // The panel is hidden only when a PanelCommands global is present.
  if (auto* commands = cx.app().try_global<PanelCommands>())
    commands->sender.send(PanelCommand::hide());
}

void ContactsView::call(const tavlin::contacts::Call&, ui::Window&, ui::Context<ContactsView>& cx) {
  if (selected >= entries.size()) return;
  open_link(call_link(entries[selected]), cx);
}

void ContactsView::facetime(const tavlin::contacts::FaceTime&, ui::Window&,
                            ui::Context<ContactsView>& cx) {
  if (selected >= entries.size()) return;
  // As the footer says; before the desktop has answered, opening asks it.
  if (opens_facetime == false) {
    say_nothing_opens("facetime", cx);
    return;
  }
  open_link(facetime_link(entries[selected]), cx);
}

void ContactsView::on_access_button(ui::Context<ContactsView>& cx) {
  // On this desktop access is a folder, chosen again from any screen; the chooser opens in
  // the one in use.
  ui::App& app = cx.app();
  // The chooser starts in the folder already chosen, if any, or else in the platform's start
  // folder. finish_access_request gets grant_access, which keeps the picked folder only when the
  // platform grants access to it.
  request_folder(
      app, "Choose the contacts folder",
      chooser_start(chosen_folder(app), platform::chooser_start_folder()), [&](auto answer) {
        std::erase_if(tasks_, [](const ui::Task<void>& task) { return task.finished(); });
        tasks_.push_back(cx.spawn(finish_access_request<ContactsView>(
            cx.weak_entity(), app, std::move(answer), platform::kContactsFolderKey, grant_access)));
      });
}

}  // namespace tavlin::accessories::contacts
