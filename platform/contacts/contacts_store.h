// Access to the user's address books: a folder of vCard (.vcf) files, laid
// out as khard and vdirsyncer keep them (files directly in the folder, or one
// subfolder per address book). Read only; nothing is cached between fetches.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/vcard.h"

namespace tavlin_platform::contacts {

// One labelled value of a contact.
struct ContactField {
  std::string label;  // the label for display; empty without one
  std::string value;  // as stored: a number as entered, an address as written

  friend bool operator==(const ContactField&, const ContactField&) = default;
};

// One contact that can be reached: `phones` and `emails` are never both empty.
struct Contact {
  std::string name;
  std::string nickname;
  std::string organization;
  std::vector<ContactField> phones;
  std::vector<ContactField> emails;

  friend bool operator==(const Contact&, const Contact&) = default;
};

// Authorization statuses: 0 not determined, 1 restricted, 2 denied, 3
// authorized, 4 limited.
inline constexpr int kStatusNotDetermined = 0;
inline constexpr int kStatusDenied = 2;
inline constexpr int kStatusAuthorized = 3;

// The state key under which the chosen address-book folder is kept.
inline constexpr std::string_view kContactsFolderKey = "contacts_folder";
// The environment variable that names an address-book folder, over any choice.
inline constexpr const char* kContactsFolderVariable = "TAVLIN_CONTACTS_DIR";

// The address-book folder in force: $TAVLIN_CONTACTS_DIR when set and not
// empty, else `chosen` (kept under `kContactsFolderKey`), else none.
std::optional<std::filesystem::path> contacts_folder(const std::optional<std::string>& chosen);

// Where the folder chooser of the access request starts: ~/.contacts when it
// is a folder (khard's and vdirsyncer's usual place), else the home folder.
std::filesystem::path chooser_start_folder();

// Not determined while no folder is known, authorized when the folder opens
// for reading, denied when it cannot be opened. Never prompts; safe on any
// thread.
int authorization_status(const std::optional<std::filesystem::path>& folder);

// The end of the access request once the user has chosen a folder (or
// cancelled, `picked` empty): whether it opens. The caller keeps a granted
// folder under `kContactsFolderKey` and reads the status again; the flag itself
// decides nothing.
bool request_access(const std::optional<std::filesystem::path>& picked);

// A card as a contact, or nothing when it has neither a phone number nor an
// e-mail address.
std::optional<Contact> contact_record(const VCard& card);

// The card's TEL and EMAIL values in card order, empty values left out.
std::vector<ContactField> phone_numbers(const VCard& card);
std::vector<ContactField> email_addresses(const VCard& card);

// The display text of a label: the built-in labels (Apple's "_$!<Mobile>!$_"
// form, which the TYPE parameters are also mapped to) as words such as
// "mobile", "home fax" or "iPhone"; a label the user typed as typed; empty
// text without a label.
std::string localized_label(std::optional<std::string_view> label);

// The .vcf files of the folder, in the fixed order of enumeration: the
// folder's own files, then those of each subfolder, names by bytes; hidden
// files and folders left out.
std::vector<std::filesystem::path> list_vcf_files(const std::filesystem::path& folder);

}  // namespace tavlin_platform::contacts
