// Interoperation with khard, the address-book program of the vdir ecosystem:
// it reads our fixture cards as we do, and we read the cards it writes.
// Skipped where khard is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/accessories/contacts/fetch.h"
#include "platform/calendar/tests/fixture.h"

namespace tavlin::accessories::contacts {
namespace {

namespace fs = std::filesystem;
using tavlin_platform::contacts::ContactField;
using tavlin_platform::testing::find_program;
using tavlin_platform::testing::run_program;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;

// Each test gets its own temporary home holding one khard address book, contacts/family, described
// by khard.conf beside it.
class KhardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails where khard can't be found, so the suite still runs.
    if (!find_program("khard")) GTEST_SKIP() << "khard is not installed";
    book_ = dir_.path() / "contacts/family";
    fs::create_directories(book_);
    // Editor and merge editor are /bin/false, which exits at once, so no khard command can wait on
    // an interactive editor.
    write_file(dir_.path() / "khard.conf", "[addressbooks]\n[[family]]\npath = " + book_.string() +
                                               "\n[general]\ndefault_action = list\n"
                                               "editor = /bin/false\nmerge_editor = /bin/false\n");
  }

  // Runs khard with the fixture's config. HOME and XDG_CONFIG_HOME point at the temporary folder
  // so that a user's own khard setup stays out, and LC_ALL gives a UTF-8 locale.
  tavlin_platform::testing::ProgramResult khard(std::vector<std::string> args) {
    args.insert(args.begin(), {"khard", "-c", (dir_.path() / "khard.conf").string()});
    return run_program(args, {"HOME=" + dir_.path().string(), "LC_ALL=C.UTF-8",
                              "XDG_CONFIG_HOME=" + dir_.path().string()});
  }

  TempDir dir_;
  fs::path book_;
};

TEST_F(KhardTest, KhardReadsTheCardsWeRead) {
  write_file(book_ / "ola.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ola\r\nFN:Ola Nordmann\r\nN:Nordmann;Ola;;;\r\n"
             "item1.TEL;TYPE=CELL:+47 912 34 567\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
             "EMAIL;TYPE=INTERNET,HOME:ola@example.no\r\nEND:VCARD\r\n");
  // With --parsable khard prints tab-separated lines, number then name, and the substring check
  // relies on that layout.
  const auto phones = khard({"phone", "--parsable"});
  ASSERT_EQ(phones.status, 0);
  EXPECT_THAT(phones.output, ::testing::HasSubstr("+47 912 34 567\tOla Nordmann"));
  // Reading the parent folder, contacts, is expected to find the card inside its family subfolder.
  const auto contacts = fetch_contacts(dir_.path() / "contacts");
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].name, "Ola Nordmann");
  // The phone carries both TYPE=CELL and a grouped item1 label, and is expected to come out
  // labelled mobile.
  EXPECT_THAT(contacts[0].phones, ::testing::ElementsAre(ContactField{"mobile", "+47 912 34 567"}));
}

TEST_F(KhardTest, WeReadWhatKhardCreates) {
  write_file(dir_.path() / "new.yaml",
             "First name: Kari\nLast name: Hansen\nNickname: KH\nOrganisation: Fjord AS\n"
             "Phone:\n    cell: +47 400 00 000\n    work: 22 33 44 55\n"
             "Email:\n    home: kari@example.no\n");
  // khard new -i writes a card built from the YAML into the family book; status 0 means the card
  // was created.
  ASSERT_EQ(khard({"new", "-a", "family", "-i", (dir_.path() / "new.yaml").string()}).status, 0);
  const auto contacts = fetch_contacts(dir_.path() / "contacts");
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].name, "Kari Hansen");
  EXPECT_EQ(contacts[0].nickname, "KH");
  EXPECT_EQ(contacts[0].organization, "Fjord AS");
  // Unordered, because the order in which khard writes the two numbers is not pinned; cell is
  // expected to read as mobile.
  EXPECT_THAT(contacts[0].phones,
              ::testing::UnorderedElementsAre(ContactField{"mobile", "+47 400 00 000"},
                                              ContactField{"work", "22 33 44 55"}));
  EXPECT_THAT(contacts[0].emails, ::testing::ElementsAre(ContactField{"home", "kari@example.no"}));
}

}  // namespace
}  // namespace tavlin::accessories::contacts
