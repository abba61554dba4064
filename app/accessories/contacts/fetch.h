// The Contacts accessory's fetch of the address book and its order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/contacts/contacts_store.h"

namespace tavlin::accessories::contacts {

using tavlin_platform::contacts::Contact;

// The accessory's view of the permission; used like an enum (`Access::Ask`).
class Access {
 public:
  enum Value : uint8_t { Ask = 0, Allowed = 1, Denied = 2 };

  constexpr Access(Value value = Ask) : value_(value) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }

  // 0 is Ask; 3 (authorized) and 4 (limited) are Allowed; anything else Denied.
  static constexpr Access from_status(int status) {
    if (status == 0) return Ask;
    if (status == 3 || status == 4) return Allowed;
    return Denied;
  }

 private:
  Value value_;
};

// Every reachable contact of the address-book folder, sorted by
// `sort_contacts`; empty when access is not allowed at the time of the call.
// Blocks while it reads: run it on a background thread (it touches no shared
// state) and hand the list to the main thread. Unreadable files are skipped.
// `found_files`, when given, tells whether the folder holds any .vcf file.
std::vector<Contact> fetch_contacts(const std::optional<std::filesystem::path>& folder,
                                    bool* found_files = nullptr);

// What a fetch brings to the view.
struct AddressBook {
  std::vector<Contact> contacts;
  bool found_files = true;  // false: the folder holds no .vcf file at all
};

// Stable, by the full Unicode lower case of `name` compared as UTF-8 bytes
// (by code point); equal keys keep their order.
void sort_contacts(std::vector<Contact>& contacts);

}  // namespace tavlin::accessories::contacts
