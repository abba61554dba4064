// The fetch of the address-book folder and the accessory's order of its contacts.
#include "app/accessories/contacts/fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/calendar/tests/fixture.h"

namespace tavlin::accessories::contacts {
namespace {

namespace fs = std::filesystem;
using tavlin_platform::contacts::authorization_status;
using tavlin_platform::contacts::request_access;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;
using ::testing::ElementsAre;

// The tag goes into the second member, which names_and_tags reads back as nickname, so contacts
// with the same name can be told apart after sorting.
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
  // Lowered, "alph" is a prefix of "alpha" and sorts first, and the two "same name" entries tie
  // and keep their input order (#1 before #2). "élan" starts with U+00E9, which is above "z", so
  // it comes last.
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
  // Only root files and plain subfolders are expected. The dot-folder, the dot-file, the .txt file
  // and the FIFO all hold cards with a phone, so any of them in a result would show up, and a.VCF
  // is expected to be read despite its upper-case extension.
  void SetUp() override {
    const fs::path root = dir_.path();
    // Unreachable has neither TEL nor EMAIL, and the expected list leaves it out.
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
    // at(0) takes the first phone, or the first email when there is no phone; each expected
    // contact has one or the other.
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
  // No folder, a missing folder and a plain file all yield an empty list rather than an error.
  EXPECT_TRUE(fetch_contacts(std::nullopt).empty());
  EXPECT_TRUE(fetch_contacts(dir_.path() / "missing").empty());
  EXPECT_TRUE(fetch_contacts(dir_.path() / "b.vcf").empty());

  struct Case {
    int status;
    Access access;
  };
  // Statuses 3 and 4 allow and only 0 asks, while 1, 2, 5 and -1 deny.
  const Case cases[] = {{0, Access::Ask},     {1, Access::Denied},  {2, Access::Denied},
                        {3, Access::Allowed}, {4, Access::Allowed}, {5, Access::Denied},
                        {-1, Access::Denied}};
  for (const Case& c : cases) EXPECT_EQ(Access::from_status(c.status), c.access) << c.status;
  // Traced together: no folder gives 0, which is Ask; a missing folder gives 2, which is Denied;
  // an existing folder gives 3, which is Allowed.
  EXPECT_EQ(authorization_status(std::nullopt), 0);
  EXPECT_EQ(authorization_status(dir_.path() / "missing"), 2);
  EXPECT_EQ(authorization_status(dir_.path()), 3);
  EXPECT_FALSE(request_access(std::nullopt));
  EXPECT_FALSE(request_access(dir_.path() / "missing"));
  EXPECT_TRUE(request_access(dir_.path()));
}

}  // namespace
}  // namespace tavlin::accessories::contacts
