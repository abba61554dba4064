// The Contacts accessory: people of the vCard address book found by name, nickname,
// organization, the digits of a number or an address. One row per phone number or e-mail
// address; Enter copies it, Ctrl+Enter calls the number or writes to the address,
// Ctrl+Shift+Enter opens a FaceTime link where an application here opens them. Until an
// address-book folder is chosen, a permission screen whose button opens the folder chooser; the
// same screen, worded for it, while the folder cannot be read or holds no address book. In the
// footer, the folder in use and a button to choose another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/contacts/fetch.h"
#include "app/accessories/fields.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin::contacts {
struct Call;
struct FaceTime;
}  // namespace tavlin::contacts

namespace tavlin::accessories::contacts {

using tavlin_platform::contacts::ContactField;

enum class EntryKind : uint8_t { Phone = 0, Email = 1 };

// One row: one phone number or e-mail address of one contact.
struct ContactEntry {
  std::string label;
  std::string value;
  uint64_t contact = 0;  // index into the view's `contacts`
  EntryKind kind = EntryKind::Phone;

  friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

// The text with every character removed but "+" and the ASCII digits.
std::string phone_digits(std::string_view text);

// The rows of `contacts` that match `search` (rules in contacts.cc), in display order.
std::vector<ContactEntry> filter_entries(const std::vector<Contact>& contacts,
                                         std::string_view search);

// "tel:", "mailto:" and "facetime:" links. A mail link percent-encodes every byte but the
// unreserved ones, so an address can add no header or parameter.
std::string call_link(const ContactEntry& entry);
std::string facetime_link(const ContactEntry& entry);
std::string percent_encode(std::string_view text);

class ContactsView {
 public:
  static constexpr std::string_view kId = "contacts", kTitle = "Contacts", kIcon = "\u260e";
  using Fetch =
      std::function<ui::Task<AddressBook>(ui::App&, std::optional<std::filesystem::path>)>;

  std::optional<std::string> status;
  std::vector<Contact> contacts;
  std::vector<ContactEntry> entries;
  ui::FocusHandle focus_handle;
  std::optional<ui::Task<void>> status_task;
  ui::Entity<Field> search;
  ui::ScrollHandle list_scroll;
  uint64_t selected = 0;
  bool loaded = false;
  bool found_files = true;   // whether the last fetch found any .vcf file in the folder
  bool focus_field = false;  // the field (or the screen shown instead) takes the focus
  Access access = Access::Ask;
  // The "Change folder" button in the footer; the field comes before it in Tab order.
  ui::FocusHandle folder_focus = ui::FocusHandle().tab_stop(true).tab_index(2);
  // Reads the address book off the main thread; tests replace it.
  Fetch fetch;
  // Whether an application here opens facetime: links, asked once when the view is made;
  // none until the desktop has answered. Without one the footer offers no FaceTime.
  std::optional<bool> opens_facetime;

  static ui::Entity<ContactsView> create(ui::App& app);

  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window& window, ui::Context<ContactsView>& cx);
  void on_leave(ui::Context<ContactsView>&) {}
  // Ctrl+6 on the Contacts: the folder is read again, as on entering.
  void on_reselect(ui::Window& window, ui::Context<ContactsView>& cx);
  ui::Element render(ui::Window& window, ui::Context<ContactsView>& cx);

  void on_search_event(const editor::EditorEvent& event, ui::Context<ContactsView>& cx);
  void on_entry_click(uint64_t index, ui::Context<ContactsView>& cx);
  void on_access_button(ui::Context<ContactsView>& cx);
  void call(const tavlin::contacts::Call&, ui::Window&, ui::Context<ContactsView>& cx);
  void facetime(const tavlin::contacts::FaceTime&, ui::Window&, ui::Context<ContactsView>& cx);
  void filter(ui::Context<ContactsView>& cx);
  // Starts a fetch when `state` is Allowed.
  void load(Access state, ui::Context<ContactsView>& cx);
  void load_allowed(ui::Context<ContactsView>& cx) { load(access, cx); }
  // A fetch's result; older than one already applied, it is dropped.
  void apply_contacts(uint64_t generation, AddressBook fetched, ui::Context<ContactsView>& cx);

  static Access read_access(ui::App& app);
  // Whether the folder, readable, holds no address book (as the last fetch found).
  bool folder_is_empty() const { return access == Access::Allowed && loaded && !found_files; }

 private:
  void open_link(const std::string& link, ui::Context<ContactsView>& cx);
  // Reads the access state once this update is over, then loads.
  void check_access_and_load(ui::Context<ContactsView>& cx);
  void say_nothing_opens(std::string_view scheme, ui::Context<ContactsView>& cx);
  ui::Element render_entry_row(uint64_t index, ui::Context<ContactsView>& cx);
  ui::Element render_card(ui::Context<ContactsView>& cx);

  uint64_t started_loads_ = 0;
  uint64_t applied_load_ = 0;
  std::vector<ui::Subscription> subscriptions_;
  std::vector<ui::Task<void>> tasks_;
};

// One row of the card: the label in a 70 px muted cell, then the value, whole: wrapped where
// the card is too narrow for it, an address after its "@" or a "." where it can be.
ui::Element render_detail_row(ui::Hsla muted, ui::Hsla accent, const std::string& label,
                              const std::string& value, bool selected);

}  // namespace tavlin::accessories::contacts
