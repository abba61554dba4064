/*
 * Turns the chosen folder's vCard files into a list of contacts ordered by name. fetch_contacts
 * checks that the folder may be read, lists its .vcf files, parses each readable one and keeps
 * every card contact_record accepts, then orders the whole list with sort_contacts, which the fuzz
 * target also calls on its own.
 */
#include "app/accessories/contacts/fetch.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "base/files.h"

namespace tavlin::accessories::contacts {

namespace platform = tavlin_platform::contacts;

namespace {

// Lower-cases with the root locale, so no single language's case rules apply and the key is the
// same wherever the program runs.
std::string full_lower_case(const std::string& text) {
  // The whole string at once, so that a final capital sigma becomes ς.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

void sort_contacts(std::vector<Contact>& contacts) {
  std::vector<std::string> keys;
  keys.reserve(contacts.size());
  for (const Contact& contact : contacts) keys.push_back(full_lower_case(contact.name));
  // Indices are sorted instead of contacts so each name is lowered once, not at every comparison;
  // the contacts are then moved into their new order.
  std::vector<size_t> order(contacts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Contact> sorted;
  sorted.reserve(contacts.size());
  for (size_t index : order) sorted.push_back(std::move(contacts[index]));
  contacts = std::move(sorted);
}

std::vector<Contact> fetch_contacts(const std::optional<std::filesystem::path>& folder,
                                    bool* found_files) {
  std::vector<Contact> contacts;
  // Cleared before any check, so a refused folder reports no files as well as no contacts.
  if (found_files) *found_files = false;
  if (Access::from_status(platform::authorization_status(folder)) != Access::Allowed) {
    return contacts;
  }
  const std::vector<std::filesystem::path> files = platform::list_vcf_files(*folder);
  if (found_files) *found_files = !files.empty();
  for (const std::filesystem::path& path : files) {
    const auto text = tavlin_base::read_file(path, tavlin_base::kNoSizeLimit);
    // A file that cannot be read is skipped; found_files has already counted it.
    if (!text) continue;
    for (const platform::VCard& card : platform::parse_vcards(*text)) {
      if (auto record = platform::contact_record(card)) contacts.push_back(std::move(*record));
    }
  }
  sort_contacts(contacts);
  return contacts;
}

}  // namespace tavlin::accessories::contacts
