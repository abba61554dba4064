// Reads arbitrary bytes as a .vcf file and turns every card into a contact:
// no crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/accessories/contacts/fetch.h"
#include "platform/contacts/contacts_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace contacts = tavlin_platform::contacts;
  std::vector<contacts::Contact> records;
  for (const contacts::VCard& card :
       contacts::parse_vcards(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (auto record = contacts::contact_record(card)) records.push_back(std::move(*record));
  }
  tavlin::accessories::contacts::sort_contacts(records);
  return 0;
}
