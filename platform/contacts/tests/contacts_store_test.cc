/*
 * Tests contact_record on small in-memory cards: which text becomes the display name, how phone
 * and e-mail labels come from TYPE parameters and grouped X-ABLabel lines, and that values are
 * kept verbatim. Further tests check localized_label directly and check that the
 * TAVLIN_CONTACTS_DIR variable takes precedence over a chosen folder.
 */
#include "platform/contacts/contacts_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tavlin_platform::contacts {

// Lets gtest print a field as "label: value" in failure messages from ElementsAre.
void PrintTo(const ContactField& f, std::ostream* out) { *out << f.label << ": " << f.value; }

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Wraps the lines in a 3.0 card with CRLF endings. nullopt stands both for "not exactly one card
// parsed" and for "card not reachable".
std::optional<Contact> record(std::initializer_list<std::string_view> lines) {
  std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  for (std::string_view line : lines) (text += line) += "\r\n";
  text += "END:VCARD\r\n";
  const std::vector<VCard> cards = parse_vcards(text);
  if (cards.size() != 1) return std::nullopt;
  return contact_record(cards.front());
}

TEST(ContactRecordTest, DisplayName) {
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    std::string name;
  };
  // The cases follow the order of preference: given and family name from N, then the first ORG
  // component, then FN, then the first e-mail address, and last the first phone number.
  const Case cases[] = {
      {"given and family", {"N:Nordmann;Ola;;;", "TEL:1"}, "Ola Nordmann"},
      {"given only, the join's space trimmed", {"N:;Given;;;", "TEL:1"}, "Given"},
      {"family only", {"N:Family;;;;", "TEL:1"}, "Family"},
      {"names trimmed of Unicode white space",
       {"N:Family\xE2\x80\x83;\xC2\xA0Given;;;", "TEL:1"},
       "Given Family"},
      {"a company card", {"N:;;;;", "ORG:Acme Works;Sales", "TEL:1"}, "Acme Works"},
      {"the organization as stored", {"ORG:  Acme  ", "TEL:1"}, "  Acme  "},
      {"a card with FN but no N names its person",
       {"FN:Jane Doe", "ORG:Acme", "TEL:1"},
       "Jane Doe"},
      {"no names: the first e-mail address",
       {"TEL:+47 1", "EMAIL:first@example.com", "EMAIL:second@example.com"},
       "first@example.com"},
      {"no names, no e-mail: the first phone", {"TEL:+47 1", "TEL:+47 2"}, "+47 1"},
  };
  for (const Case& c : cases) {
    // These cards have no VERSION line, which shows that contact_record does not need one.
    std::string text = "BEGIN:VCARD\r\n";
    for (std::string_view line : c.lines) (text += line) += "\r\n";
    // at(0) throws if parsing yields no card, so a parser regression fails loudly instead of
    // reading out of range.
    const auto contact = contact_record(parse_vcards(text + "END:VCARD\r\n").at(0));
    ASSERT_TRUE(contact) << c.what;
    EXPECT_EQ(contact->name, c.name) << c.what;
  }
  // Names alone do not make a contact reachable; empty values do not count.
  EXPECT_EQ(record({"N:Nordmann;Ola;;;", "ORG:Acme", "TEL:", "EMAIL:"}), std::nullopt);
}

TEST(ContactRecordTest, FieldsLabelsAndOtherTexts) {
  const auto contact = record({
      "N:Nordmann;Ola;;;",
      "NICKNAME:Ole,Olemann",
      "ORG:Fjord AS;Sales",
      "item1.TEL;TYPE=CELL:+47 912 34 567",
      "item1.X-ABLabel:_$!<Mobile>!$_",
      "item2.TEL:(22) 33-44 55",
      "item2.X-ABLabel:Cabin\\, summer",
      "TEL;TYPE=WORK,FAX:22 00 00 01",
      "TEL;TYPE=iPhone:+47 400",
      "TEL;VALUE=uri;TYPE=\"home,voice\":tel:+47-555",
      "TEL;TYPE=VOICE:8",
      "TEL;TYPE=pager:9",
      "EMAIL;TYPE=INTERNET;TYPE=HOME:ola@example.no",
      "item3.EMAIL;TYPE=INTERNET:ola@work.example",
      "item3.X-ABLabel:_$!<Work>!$_",
      "EMAIL:plain@example.no",
      "EMAIL;TYPE=x-custom:custom@example.no",
  });
  ASSERT_TRUE(contact);
  // A NICKNAME list comes out joined with a comma and a space, and only the first ORG component is
  // kept.
  EXPECT_EQ(contact->nickname, "Ole, Olemann");
  EXPECT_EQ(contact->organization, "Fjord AS");
  // Expected mappings: the grouped X-ABLabel overrides TYPE=CELL, and an escaped comma in a label
  // is unescaped. WORK,FAX reads "work fax", and a VALUE=uri number loses its "tel:" prefix. VOICE
  // alone gives no label.
  EXPECT_THAT(contact->phones,
              ElementsAre(ContactField{"mobile", "+47 912 34 567"},
                          ContactField{"Cabin, summer", "(22) 33-44 55"},
                          ContactField{"work fax", "22 00 00 01"},
                          ContactField{"iPhone", "+47 400"}, ContactField{"home", "+47-555"},
                          ContactField{"", "8"}, ContactField{"pager", "9"}));
  // The INTERNET type contributes no label, and an unknown x- type yields an empty label rather
  // than the raw type.
  EXPECT_THAT(
      contact->emails,
      ElementsAre(ContactField{"home", "ola@example.no"}, ContactField{"work", "ola@work.example"},
                  ContactField{"", "plain@example.no"}, ContactField{"", "custom@example.no"}));
}

TEST(ContactRecordTest, ValuesPassThroughUnchanged) {
  // Address-book values are data: shell and URL syntax comes through as written.
  const auto contact = record({
      "FN:$(touch /tmp/pwned); `id`",
      "TEL:+1 555 0100; rm -rf ~ && echo $HOME",
      "EMAIL:\"quoted\"@example.com?subject=x&body=|cat /etc/passwd",
  });
  // The name falls back to FN here because the card has no N or ORG.
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->name, "$(touch /tmp/pwned); `id`");
  EXPECT_EQ(contact->phones.at(0).value, "+1 555 0100; rm -rf ~ && echo $HOME");
  EXPECT_EQ(contact->emails.at(0).value, "\"quoted\"@example.com?subject=x&body=|cat /etc/passwd");
  // Confirms that parsing the card left no such file behind.
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST(LabelTest, LocalizedLabels) {
  struct Case {
    std::optional<std::string_view> label;
    std::string expected;
  };
  // An unknown built-in label shows its inner word unchanged, a typed label stays as typed, and
  // both nullopt and empty text give empty text.
  const Case cases[] = {
      {std::nullopt, ""},
      {"_$!<Mobile>!$_", "mobile"},
      {"_$!<HomeFAX>!$_", "home fax"},
      {"_$!<iPhone>!$_", "iPhone"},
      {"_$!<Anniversary>!$_", "Anniversary"},
      {"Hytta", "Hytta"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(localized_label(c.label), c.expected);
}

TEST(ContactsFolderTest, EnvironmentOverridesTheChoice) {
  ::unsetenv("TAVLIN_CONTACTS_DIR");
  EXPECT_EQ(contacts_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(contacts_folder(std::string("/chosen")), fs::path("/chosen"));
  ::setenv("TAVLIN_CONTACTS_DIR", "/from/env", 1);
  EXPECT_EQ(contacts_folder(std::nullopt), fs::path("/from/env"));
  ::unsetenv("TAVLIN_CONTACTS_DIR");
}

}  // namespace
}  // namespace tavlin_platform::contacts
