#include "platform/contacts/contacts_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/calendar/tests/fixture.h"
#include "platform/contacts/fetch.h"

namespace tavlin_platform::contacts {

void PrintTo(const ContactField& f, std::ostream* out) { *out << f.label << ": " << f.value; }

namespace {

namespace fs = std::filesystem;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;
using ::testing::ElementsAre;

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
    std::string text = "BEGIN:VCARD\r\n";
    for (std::string_view line : c.lines) (text += line) += "\r\n";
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
  EXPECT_EQ(contact->nickname, "Ole, Olemann");
  EXPECT_EQ(contact->organization, "Fjord AS");
  EXPECT_THAT(contact->phones,
              ElementsAre(ContactField{"mobile", "+47 912 34 567"},
                          ContactField{"Cabin, summer", "(22) 33-44 55"},
                          ContactField{"work fax", "22 00 00 01"},
                          ContactField{"iPhone", "+47 400"}, ContactField{"home", "+47-555"},
                          ContactField{"", "8"}, ContactField{"pager", "9"}));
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
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->name, "$(touch /tmp/pwned); `id`");
  EXPECT_EQ(contact->phones.at(0).value, "+1 555 0100; rm -rf ~ && echo $HOME");
  EXPECT_EQ(contact->emails.at(0).value, "\"quoted\"@example.com?subject=x&body=|cat /etc/passwd");
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST(LabelTest, LocalizedLabels) {
  struct Case {
    std::optional<std::string_view> label;
    std::string expected;
  };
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

Contact named(std::string name, std::string tag = "") {
  return Contact{std::move(name), std::move(tag), "", {{"", "1"}}, {}};
}

std::vector<std::string> names_and_tags(const std::vector<Contact>& contacts) {
  std::vector<std::string> out;
  for (const Contact& c : contacts) out.push_back(c.name + c.nickname);
  return out;
}

TEST(SortTest, FullLowerCaseByCodePointAndStable) {
  using tavlin::accessories::contacts::sort_contacts;
  std::vector<Contact> contacts = {
      named("beta"), named("Alpha"),           named("Élan"),
      named("Zulu"), named("Same Name", "#1"), named("same name", "#2"),
      named("Alph")};
  sort_contacts(contacts);
  EXPECT_THAT(names_and_tags(contacts),
              ElementsAre("Alph", "Alpha", "beta", "Same Name#1", "same name#2", "Zulu", "Élan"));
  // A final capital sigma lowers to ς (U+03C2), which sorts before σ (U+03C3);
  // a letter-by-letter lowering would make the two names equal.
  contacts = {named("σασ"), named("ΣΑΣ")};
  sort_contacts(contacts);
  EXPECT_THAT(names_and_tags(contacts), ElementsAre("ΣΑΣ", "σασ"));
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path();
    write_file(root / "b.vcf",
               "BEGIN:VCARD\r\nFN:Root B\r\nTEL:2\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN:Unreachable\r\nEND:VCARD\r\n");
    write_file(root / "a.VCF", "BEGIN:VCARD\r\nFN:Root A\r\nEMAIL:a@example.com\r\nEND:VCARD\r\n");
    write_file(root / "work/x.vcf",
               "BEGIN:VCARD\r\nFN:Same\r\nTEL:work\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN:same\r\nTEL:work 2\r\nEND:VCARD\r\n");
    write_file(root / "family/y.vcf", "BEGIN:VCARD\r\nFN:same\r\nTEL:family\r\nEND:VCARD\r\n");
    write_file(root / ".hidden/z.vcf", "BEGIN:VCARD\r\nFN:Hidden\r\nTEL:0\r\nEND:VCARD\r\n");
    write_file(root / "family/.tmp.vcf", "BEGIN:VCARD\r\nFN:Temp\r\nTEL:0\r\nEND:VCARD\r\n");
    write_file(root / "family/notes.txt", "BEGIN:VCARD\r\nFN:Text\r\nTEL:0\r\nEND:VCARD\r\n");
    // A FIFO would block a reader that opened it.
    ASSERT_EQ(::mkfifo((root / "family/fifo.vcf").c_str(), 0600), 0);
  }
  TempDir dir_;
};

TEST_F(FetchTest, ReadsEveryAddressBookInAFixedOrder) {
  using tavlin::accessories::contacts::fetch_contacts;
  std::vector<std::string> seen;
  for (const Contact& c : fetch_contacts(dir_.path())) {
    seen.push_back(c.name + " " + (c.phones.empty() ? c.emails : c.phones).at(0).value);
  }
  // Equal names keep the enumeration order: root files, then subfolders by
  // name (family before work), then file order.
  EXPECT_THAT(seen, ElementsAre("Root A a@example.com", "Root B 2", "same family", "Same work",
                                "same work 2"));
}

TEST_F(FetchTest, NothingWithoutAccess) {
  using tavlin::accessories::contacts::Access;
  using tavlin::accessories::contacts::fetch_contacts;
  EXPECT_TRUE(fetch_contacts(std::nullopt).empty());
  EXPECT_TRUE(fetch_contacts(dir_.path() / "missing").empty());
  EXPECT_TRUE(fetch_contacts(dir_.path() / "b.vcf").empty());

  struct Case {
    int status;
    Access access;
  };
  const Case cases[] = {{0, Access::Ask},     {1, Access::Denied},  {2, Access::Denied},
                        {3, Access::Allowed}, {4, Access::Allowed}, {5, Access::Denied},
                        {-1, Access::Denied}};
  for (const Case& c : cases) EXPECT_EQ(Access::from_status(c.status), c.access) << c.status;
  EXPECT_EQ(authorization_status(std::nullopt), 0);
  EXPECT_EQ(authorization_status(dir_.path() / "missing"), 2);
  EXPECT_EQ(authorization_status(dir_.path()), 3);
  EXPECT_FALSE(request_access(std::nullopt));
  EXPECT_FALSE(request_access(dir_.path() / "missing"));
  EXPECT_TRUE(request_access(dir_.path()));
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
