/*
 * Turns parsed vCards into contact records and finds the .vcf files a contacts folder holds.
 * contacts_folder picks the folder, with the environment variable ahead of the user's choice, and
 * authorization_status and request_access check only that it opens. list_vcf_files gathers card
 * files from the folder and its direct subfolders. contact_record builds one Contact per card from
 * its phone and email fields, each labelled through raw_label and then localized_label, and names
 * it from N, FN, ORG or a field value.
 */
#include "platform/contacts/contacts_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tavlin_platform::contacts {

namespace {

namespace fs = std::filesystem;

// ASCII-only case folding: bytes outside A to Z, UTF-8 bytes among them, must match exactly, and
// differing lengths fail at once.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// `text` without Unicode white space at either end.
std::string trim_unicode(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  // U8_NEXT decodes one code point and moves next past it; a malformed sequence gives c < 0, which
  // stops trimming, so invalid bytes are kept.
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  // The backward scan never passes start, so text that is all white space yields an empty string.
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// The label code of a value: its X-ABLabel (same group) when there is one,
// else the built-in label its TYPE parameters name.
std::optional<std::string> raw_label(const VCard& card, const VCardProperty& property, bool phone) {
  // A grouped property such as item1.TEL pairs with item1.X-ABLabel; the first such label in the
  // card wins, and group names compare case-insensitively.
  if (!property.group.empty()) {
    for (const VCardProperty& other : card.properties) {
      if (other.name == "X-ABLABEL" && iequals(other.group, property.group)) {
        return unescape_text(other.value);
      }
    }
  }
  const auto has = [&](std::string_view type) { return property.has("TYPE", type); };
  // Order decides mixed TYPEs: cell with home gives Mobile, since cell is checked first, and fax
  // with home gives HomeFAX; emails skip this block and reach only home, work or other.
  if (phone) {
    if (has("iphone")) return "_$!<iPhone>!$_";
    if (has("cell") || has("mobile")) return "_$!<Mobile>!$_";
    if (has("fax")) {
      if (has("home")) return "_$!<HomeFAX>!$_";
      if (has("work")) return "_$!<WorkFAX>!$_";
      return "_$!<OtherFAX>!$_";
    }
    if (has("pager")) return "_$!<Pager>!$_";
    if (has("main")) return "_$!<Main>!$_";
  }
  if (has("home")) return "_$!<Home>!$_";
  if (has("work")) return "_$!<Work>!$_";
  if (has("other")) return "_$!<Other>!$_";
  return std::nullopt;
}

std::vector<ContactField> fields(const VCard& card, std::string_view name, bool phone) {
  std::vector<ContactField> out;
  for (const VCardProperty& property : card.properties) {
    if (property.name != name) continue;
    std::string value = unescape_text(property.value);
    // vCard 4.0 may write a number as a tel: URI; the number is what follows.
    if (phone && value.size() >= 4 && iequals(std::string_view(value).substr(0, 4), "tel:")) {
      value.erase(0, 4);
    }
    // Values left empty, after unescaping or after losing the tel: prefix, are dropped.
    if (value.empty()) continue;
    out.push_back(
        ContactField{localized_label(raw_label(card, property, phone)), std::move(value)});
  }
  return out;
}

bool is_directory(const fs::path& path, unsigned char type) {
  // d_type answers directly unless it is a symlink or DT_UNKNOWN, which some filesystems report;
  // only then does stat follow the path to decide.
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_vcf(std::string_view name) {
  // Requires more than the suffix itself, and "A.VCF" counts as a card.
  return name.size() > 4 && iequals(name.substr(name.size() - 4), ".vcf");
}

}  // namespace

std::optional<fs::path> contacts_folder(const std::optional<std::string>& chosen) {
  // An empty variable or an empty choice counts as unset.
  if (const char* override_dir = std::getenv(kContactsFolderVariable);
      override_dir != nullptr && *override_dir != '\0') {
    return fs::path(override_dir);
  }
  if (chosen && !chosen->empty()) return fs::path(*chosen);
  return std::nullopt;
}

fs::path chooser_start_folder() {
  const char* home = std::getenv("HOME");
  // Without HOME the start is "/"; the error_code keeps is_directory from throwing.
  const fs::path home_dir = home != nullptr && *home != '\0' ? home : "/";
  std::error_code error;
  if (fs::is_directory(home_dir / ".contacts", error)) return home_dir / ".contacts";
  return home_dir;
}

int authorization_status(const std::optional<fs::path>& folder) {
  if (!folder) return kStatusNotDetermined;
  DIR* dir = ::opendir(folder->c_str());
  // Any opendir failure, a missing folder as much as a refused one, reports Denied.
  if (dir == nullptr) return kStatusDenied;
  ::closedir(dir);
  return kStatusAuthorized;
}

bool request_access(const std::optional<fs::path>& picked) {
  return picked && authorization_status(*picked) == kStatusAuthorized;
}

std::vector<ContactField> phone_numbers(const VCard& card) { return fields(card, "TEL", true); }

std::vector<ContactField> email_addresses(const VCard& card) {
  return fields(card, "EMAIL", false);
}

std::string localized_label(std::optional<std::string_view> label) {
  if (!label) return std::string();
  static constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
      {"_$!<Mobile>!$_", "mobile"},
      {"_$!<iPhone>!$_", "iPhone"},
      {"_$!<Home>!$_", "home"},
      {"_$!<Work>!$_", "work"},
      {"_$!<Main>!$_", "main"},
      {"_$!<HomeFAX>!$_", "home fax"},
      {"_$!<WorkFAX>!$_", "work fax"},
      {"_$!<OtherFAX>!$_", "other fax"},
      {"_$!<Pager>!$_", "pager"},
      {"_$!<Other>!$_", "other"},
      {"_$!<AppleWatch>!$_", "Apple Watch"},
      {"_$!<School>!$_", "school"},
      {"_$!<HomePage>!$_", "homepage"},
  };
  // Codes outside the table keep their inner word: "_$!<Custom>!$_" (14 bytes) gives substr(4, 6),
  // "Custom"; "_$!<>!$_" is not over 8 bytes and stays as written.
  for (const auto& [code, word] : kBuiltIn) {
    if (*label == code) return std::string(word);
  }
  // Another label in the built-in form shows its inner word.
  if (label->size() > 8 && label->substr(0, 4) == "_$!<" &&
      label->substr(label->size() - 4) == ">!$_") {
    return std::string(label->substr(4, label->size() - 8));
  }
  return std::string(*label);
}

std::optional<Contact> contact_record(const VCard& card) {
  Contact contact;
  contact.phones = phone_numbers(card);
  contact.emails = email_addresses(card);
  // A card with neither a phone nor an email yields no contact.
  if (contact.phones.empty() && contact.emails.empty()) return std::nullopt;

  std::string given;
  std::string family;
  if (const VCardProperty* n = card.find("N")) {
    const std::vector<std::string> parts = split_value(n->value, ';');
    // N lists the family name first, then the given name.
    family = parts.size() > 0 ? parts[0] : std::string();
    given = parts.size() > 1 ? parts[1] : std::string();
  }
  if (const VCardProperty* org = card.find("ORG")) {
    // Only the first ';'-separated component of ORG is kept.
    contact.organization = split_value(org->value, ';').front();
  }
  if (const VCardProperty* nickname = card.find("NICKNAME")) {
    const std::vector<std::string> names = split_value(nickname->value, ',');
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (!contact.nickname.empty()) contact.nickname += ", ";
      contact.nickname += name;
    }
  }

  // Trimming drops the joining space when a part is missing: given "Ann" with no family name gives
  // "Ann", and both empty give "".
  contact.name = trim_unicode(given + " " + family);
  // A card without structured names (N is optional in vCard 4.0) names its
  // person in FN.
  if (contact.name.empty()) {
    if (const VCardProperty* fn = card.find("FN"))
      contact.name = trim_unicode(unescape_text(fn->value));
  }
  // Name fallbacks run N, FN, organization, then the first email, else the first phone; one of
  // those lists is nonempty here.
  if (contact.name.empty()) contact.name = contact.organization;
  if (contact.name.empty()) {
    contact.name =
        contact.emails.empty() ? contact.phones.front().value : contact.emails.front().value;
  }
  return contact;
}

// Top-level cards come first, sorted by name, then each direct subfolder's cards in sorted
// subfolder order; names starting with '.' are skipped and an unreadable folder gives an empty
// list.
std::vector<fs::path> list_vcf_files(const fs::path& folder) {
  std::vector<fs::path> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  std::vector<std::string> names;
  std::vector<std::string> subfolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    // Directories and FIFOs named *.vcf fall to the subfolder check instead, while a symlink with
    // that suffix is taken as a file without stat.
    if (is_vcf(name) && entry->d_type != DT_DIR && entry->d_type != DT_FIFO) {
      names.emplace_back(name);
    } else if (is_directory(folder / name, entry->d_type)) {
      subfolders.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : names) files.push_back(folder / name);
  // Subfolders are read one level deep only; folders inside them are not descended into.
  for (const std::string& sub : subfolders) {
    DIR* inner = ::opendir((folder / sub).c_str());
    if (inner == nullptr) continue;
    std::vector<std::string> inner_names;
    while (const dirent* entry = ::readdir(inner)) {
      const std::string_view name = entry->d_name;
      if (!name.empty() && name.front() != '.' && is_vcf(name) && entry->d_type != DT_DIR) {
        inner_names.emplace_back(name);
      }
    }
    ::closedir(inner);
    std::sort(inner_names.begin(), inner_names.end());
    for (const std::string& name : inner_names) files.push_back(folder / sub / name);
  }
  return files;
}

}  // namespace tavlin_platform::contacts
