/*
 * Builds the sorted contact list. fetch_contacts returns an empty list unless the platform status
 * maps to Allowed. Otherwise it reads every .vcf file the platform lists, parses its cards, keeps
 * those that contact_record turns into reachable contacts, and sorts them by name. A file that is
 * not regular or fails to read only loses its own cards.
 */
#include "platform/contacts/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

namespace tavlin::accessories::contacts {

namespace platform = tavlin_platform::contacts;

namespace {

std::string full_lower_case(const std::string& text) {
  // The whole string at once, so that a final capital sigma becomes ς.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The bytes of a regular file; nothing for anything else (a FIFO would block).
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; the fstat check below then refuses it
  // before any read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // An interrupted read is retried. Any other error drops what was read so far, so a partly
      // read file counts as unreadable.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        text.reset();
        break;
      }
      if (n == 0) break;
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

void sort_contacts(std::vector<Contact>& contacts) {
  std::vector<std::string> keys;
  keys.reserve(contacts.size());
  // Keys are computed once per contact rather than inside the comparator, which would repeat the
  // ICU conversion on every comparison.
  for (const Contact& contact : contacts) keys.push_back(full_lower_case(contact.name));
  // Indices are sorted instead of the contacts themselves, and the sort is stable, so equal names
  // keep file order. Example: Åse, anna and Bo give the keys åse, anna and bo. They sort as anna,
  // Bo, Åse, because the first byte of å is above every ASCII letter.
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

std::vector<Contact> fetch_contacts(const std::optional<std::filesystem::path>& folder) {
  std::vector<Contact> contacts;
  if (Access::from_status(platform::authorization_status(folder)) != Access::Allowed) {
    return contacts;
  }
  for (const std::filesystem::path& path : platform::list_vcf_files(*folder)) {
    const std::optional<std::string> text = read_regular_file(path);
    // An unreadable file is skipped so that the remaining files still load.
    if (!text) continue;
    for (const platform::VCard& card : platform::parse_vcards(*text)) {
      if (auto record = platform::contact_record(card)) contacts.push_back(std::move(*record));
    }
  }
  sort_contacts(contacts);
  return contacts;
}

}  // namespace tavlin::accessories::contacts
