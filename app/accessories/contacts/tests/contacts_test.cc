// The Contacts accessory on the test backend over a folder of vCards.
#include "app/accessories/contacts/contacts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/accessories/desktop_access.h"
#include "app/actions/key_bindings.h"
#include "app/panel_command/panel_command.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/mac_texts.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"

namespace tavlin::accessories::contacts {
namespace {

namespace fs = std::filesystem;
namespace platform = tavlin_platform::contacts;
using tavlin_testing::TempDir;
using tavlin_testing::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Wraps the given property lines in a vCard 3.0 envelope with CRLF line ends.
std::string card(std::initializer_list<std::string_view> lines) {
  std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text + "END:VCARD\r\n";
}

// One folder-chooser request as the view made it; the test answers later through `answer`, with a
// path or with nullopt for a cancel.
struct ChooserRequest {
  std::string title;
  fs::path start;
  std::function<void(std::optional<fs::path>)> answer;
};

// Builds an app around one ContactsView over a temporary folder of four cards: one with two
// numbers and an address, one with a number and an address, a company card with one number, and
// one with neither. With `with_folder` false no folder is stored, so the view starts on the
// permission screen.
struct ContactsFixture {
  ui::testing::TestApp t;
  TempDir dir;
  fs::path book = dir.path() / "contacts";
  ui::Entity<ContactsView> view;
  ui::Window* window = nullptr;
  std::optional<ui::Receiver<PanelCommand>> commands;
  std::vector<ChooserRequest> chooser;
  std::vector<std::string> opened;
  // What the link opener answers: true as if an application opened the link, false as if none did;
  // the URL is recorded either way.
  bool handler = true;
  // The desktop's answer for facetime: links, and who asked it on which thread.
  bool facetime_handler;
  // Guards `asked`, which the scheme query writes off the main thread and the test reads.
  std::mutex asked_lock;
  std::vector<std::pair<std::string, std::thread::id>> asked;

  explicit ContactsFixture(bool with_folder = true, ui::Size size = {1200, 480},
                           bool facetime = true)
      : facetime_handler(facetime) {
    fs::create_directories(book);
    write_file(book / "alpha.vcf",
               card({"FN:Alpha Bravo", "N:Bravo;Alpha;;;", "ORG:Acme Works",
                     "TEL;TYPE=CELL:+47 912 34 567", "TEL;TYPE=HOME:+47 22 00 00 00",
                     "EMAIL;TYPE=WORK:alpha@example.org"}));
    write_file(book / "carla.vcf", card({"FN:Carla Diaz", "N:Diaz;Carla;;;", "TEL:(555) 010-9999",
                                         "EMAIL:carla@acme.no"}));
    write_file(book / "acme.vcf", card({"FN:Acme Works", "ORG:Acme Works", "TEL:22 33 44 55"}));
    write_file(book / "nobody.vcf", card({"FN:No Way", "N:Way;No;;;"}));
    ui::App& app = t.app();
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    // Storing the path under the folder key lets the view read the folder without asking.
    if (with_folder)
      tavlin_store::put_state(db.connection, platform::kContactsFolderKey, book.string());
    app.set_global(std::move(db));
    app.set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                   tavlin_core::theme::Appearance::Light));
    auto [tx, rx] = ui::channel<PanelCommand>();
    app.set_global(PanelCommands{tx});
    commands.emplace(std::move(rx));
    app.set_global(workbench::KeepOpen{});
    // Desktop access as three callbacks: a chooser request is queued for the test, each opened URL
    // is recorded and answered with `handler`, and each scheme query is recorded with its thread
    // before answering with facetime_handler.
    app.set_global(DesktopAccess{[this](const std::string& title, const fs::path& start,
                                        std::function<void(std::optional<fs::path>)> answer) {
                                   chooser.push_back({title, start, std::move(answer)});
                                 },
                                 [this](const std::string& url, auto) {
                                   opened.push_back(url);
                                   return handler;
                                 },
                                 [this](const std::string& scheme) {
                                   std::lock_guard lock(asked_lock);
                                   asked.emplace_back(scheme, std::this_thread::get_id());
                                   return facetime_handler;
                                 }});
    install_key_bindings(app);
    view = ContactsView::create(app);
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, size}},
                            [&](ui::Window& w, ui::App&) { w.set_root(view); });
    enter();
  }
  // As the panel enters an accessory: on_enter, then at once the focus to its target.
  void enter() {
    // on_enter, then the focus, then every pending task, the fetch included, is run until nothing
    // is left.
    view.update(t.app(),
                [&](ContactsView& v, ui::Context<ContactsView>& cx) { v.on_enter(*window, cx); });
    view.read(t.app()).focus_target(t.app()).focus(*window);
    t.run_until_parked();
  }
  const ContactsView& contacts() { return view.read(t.app()); }
  void keys(std::string_view keystrokes) { t.simulate_keystrokes(*window, keystrokes); }
  void search(std::string_view text) {
    // Select all and delete clears the field, so each search starts from empty text.
    keys("cmd-a backspace");
    t.simulate_input(*window, text);
  }
  std::vector<std::string> values() {
    std::vector<std::string> out;
    for (const auto& entry : contacts().entries) out.push_back(entry.value);
    return out;
  }
  bool shows(std::string_view text) {
    t.run_until_parked();
    return !window->display_list().runs_containing(text).empty();
  }
  // Whether the screen says `text`, which may wrap over lines: spaces are left out.
  bool says(std::string_view text) {
    t.run_until_parked();
    // Spaces are removed from both the screen's text and `text`, so a path broken over lines still
    // matches.
    auto squeeze = [](std::string_view in) {
      std::string out;
      for (char c : in)
        if (c != ' ') out += c;
      return out;
    };
    std::string all;
    for (const auto& item : window->display_list().items)
      if (const auto* run = std::get_if<ui::GlyphRun>(&item)) all += squeeze(run->text);
    return all.find(squeeze(text)) != std::string::npos;
  }
  std::vector<PanelCommand::Kind> sent() {
    std::vector<PanelCommand::Kind> out;
    while (auto command = commands->try_recv()) out.push_back(command->kind);
    return out;
  }
};

// The cases run in order on one fixture. A blank search lists every row: contacts by lower-cased
// name, "acme works" before "alpha bravo" before "carla diaz", and within each contact its numbers
// before its address.
TEST(ContactsAccessory, SearchFindsNamesDigitsAndAddresses) {
  ContactsFixture f;
  struct Case {
    const char* search;
    std::vector<std::string> values;
  } cases[] = {
      {"  ",
       {"22 33 44 55", "+47 912 34 567", "+47 22 00 00 00", "alpha@example.org", "(555) 010-9999",
        "carla@acme.no"}},
      {"alpha br", {"+47 912 34 567", "+47 22 00 00 00", "alpha@example.org"}},
      {"BR alpha", {"+47 912 34 567", "+47 22 00 00 00", "alpha@example.org"}},
      {"alphab", {}},
      // The organization matches all of a contact; an address only itself.
      {"acme",
       {"22 33 44 55", "+47 912 34 567", "+47 22 00 00 00", "alpha@example.org", "carla@acme.no"}},
      // Digits split by a space in the number still find it; never an address.
      {"34567", {"+47 912 34 567"}},
      {"0109", {"(555) 010-9999"}},
      {"xyz 3344", {"22 33 44 55"}},
      // Fewer than three digits match only as text.
      {"12", {"+47 912 34 567"}},
      {"+47", {"+47 912 34 567", "+47 22 00 00 00"}},
      {"carla@", {"carla@acme.no"}},
  };
  // For "34567" the digits of "+47 912 34 567", 4791234567, contain it across the spaces; "12" is
  // found only as the text "912" of that same number.
  for (const auto& c : cases) {
    f.search(c.search);
    EXPECT_THAT(f.values(), ElementsAreArray(c.values)) << c.search;
  }
  EXPECT_FALSE(f.shows("No one matches"));
  f.search("nobody at all");
  EXPECT_TRUE(f.shows("No one matches"));
  EXPECT_EQ(f.contacts().contacts.size(), 3u);  // a card without a number or an address is left out
}

// Gathers every text mac_texts picks out of the display list in each state, tagged with the state,
// and expects none, so a failure names where it appeared.
TEST(ContactsAccessory, NoTextSpeaksToAMacUser) {
  std::vector<std::string> found;
  auto look = [&](ContactsFixture& f, const std::string& state) {
    f.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(f.window->display_list()))
      found.push_back(state + ": " + text);
  };
  {
    ContactsFixture f(false);
    look(f, "before a folder is chosen");
    // Points the stored folder at a path that does not exist and enters again, for the screen
    // about a folder that cannot be read.
    tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                            platform::kContactsFolderKey, (f.dir.path() / "gone").string());
    f.enter();
    look(f, "a folder that no longer opens");
  }
  ContactsFixture f;
  f.search("alpha");
  look(f, "a number");
  f.keys("down down");
  look(f, "an address");
  f.keys("enter");
  look(f, "copied");
  f.handler = false;
  f.keys("cmd-shift-enter");
  look(f, "no program for the link");
  f.search("nobody at all");
  look(f, "no one found");
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(ContactsAccessory, TheCardFollowsTheSelectionAndEnterCopies) {
  ContactsFixture f;
  f.search("alpha");
  EXPECT_TRUE(f.shows("Alpha Bravo"));
  EXPECT_TRUE(f.shows("Acme Works"));  // the organization under the name
  EXPECT_TRUE(f.shows("Enter copies \u00b7 Ctrl+Enter calls \u00b7 Ctrl+Shift+Enter FaceTime"));
  // The first card's three rows end at index 2, its address, so a third Down stays there.
  f.keys("down down down");
  EXPECT_EQ(f.contacts().selected, 2u);
  EXPECT_TRUE(f.shows("Ctrl+Enter writes"));
  f.keys("up");
  EXPECT_EQ(f.contacts().selected, 1u);
  f.keys("enter");
  EXPECT_EQ(f.t.app().read_from_clipboard(), "+47 22 00 00 00");
  EXPECT_TRUE(f.shows("Copied +47 22 00 00 00"));
  // Each copy restarts the status: 1500 ms after the second copy the message is still shown, and
  // 500 ms later it is gone.
  f.t.advance_clock(std::chrono::milliseconds(1500));
  f.keys("enter");
  f.t.advance_clock(std::chrono::milliseconds(1500));
  EXPECT_EQ(f.contacts().status, "Copied +47 22 00 00 00");
  f.t.advance_clock(std::chrono::milliseconds(500));
  EXPECT_FALSE(f.contacts().status);
  EXPECT_THAT(f.sent(), IsEmpty());  // copying keeps the panel

  // A company card names itself once; a number without a label reads "phone".
  f.search("22 33");
  // The company's name appears twice, in its row and as the card's title, and not a third time as
  // the organization.
  EXPECT_EQ(f.window->display_list().runs_containing("Acme Works").size(), 2u);  // row and card
  EXPECT_TRUE(f.shows("phone \u00b7 22 33 44 55"));
  ASSERT_TRUE(f.t.click_on(*f.window, "entry0"));
  EXPECT_EQ(f.contacts().selected, 0u);
}

// A 90-character address, as long as a research institute's: whole in the card, where it is
// read, on rows cut after its "@" and its dots where they fall in a row; after Enter, a footer
// of one line that leaves the list its rows.
TEST(ContactsAccessory, ALongAddressIsWholeInTheCardAndTheFooterStaysOneLine) {
  const std::string address =
      "alexandra.konstantinopoulou-fitzgerald@forskning.nordisk-forskningsinstituttet.example.org";
  ASSERT_EQ(address.size(), 90u);
  ContactsFixture f(true, {544, 480});  // what the panel leaves the accessory
  write_file(f.book / "long.vcf",
             card({"FN:Alexandra K", "TEL:+47 400 00 001", "EMAIL;TYPE=WORK:" + address}));
  f.enter();
  f.search("alexandra");
  f.keys("down");
  ASSERT_EQ(f.contacts().entries[f.contacts().selected].value, address);
  // The footer and the second row are measured before Enter, so the checks after it can show the
  // copied status moved neither.
  const ui::Bounds footer = *f.window->element_bounds("footer");
  const ui::Bounds row = *f.window->element_bounds("entry1");
  // Where a run's last character ends (10 px each here).
  auto right_of = [](const ui::GlyphRun& run) { return run.origin.x + run.xs.back() + 10; };
  auto runs_starting = [&](std::string_view start) {
    std::vector<const ui::GlyphRun*> out;
    for (const auto* run : f.window->display_list().runs_containing(start))
      if (run->text.starts_with(start)) out.push_back(run);
    return out;
  };

  // The list row keeps its one line, ended in "…".
  auto listed = runs_starting("work \u00b7 alexandra.");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]->text.ends_with("\u2026")) << listed[0]->text;

  // The card's rows, top to bottom, each inside the card.
  const ui::Bounds card = *f.window->element_bounds("contact");
  std::vector<std::string> rows;
  float last_y = 0;
  // Keeps the runs right of the card's left edge that are pieces of the address at least two
  // characters long, which leaves out the list row and single glyphs; each must sit lower than the
  // one before and end 16 px inside the card's right edge.
  for (const auto* run : f.window->display_list().runs_containing("")) {
    if (run->origin.x < card.left() || address.find(run->text) == std::string::npos || run->text.size() < 2)
      continue;
    EXPECT_GT(run->origin.y, last_y) << run->text;
    last_y = run->origin.y;
    EXPECT_LE(right_of(*run), card.right() - 16) << run->text;
    rows.push_back(run->text);
  }
  // The card value gets roughly what is left of 544 px after the 250 px list, 16 px padding on
  // each side, the 70 px label and the 10 px gap: room for 18 glyphs of 10 px, which is why
  // "nordisk-forsknings" is cut inside a word.
  EXPECT_EQ(rows, (std::vector<std::string>{"alexandra.", "konstantinopoulou-", "fitzgerald@",
                                            "forskning.", "nordisk-forsknings", "instituttet.",
                                            "example.org"}));

  f.keys("enter");
  EXPECT_EQ(f.t.app().read_from_clipboard(), address);
  auto copied = runs_starting("Copied alexandra.");
  ASSERT_EQ(copied.size(), 1u);  // one row
  EXPECT_TRUE(copied[0]->text.ends_with("\u2026")) << copied[0]->text;
  EXPECT_LE(right_of(*copied[0]), footer.right() - 16);
  EXPECT_EQ(*f.window->element_bounds("footer"), footer);
  EXPECT_EQ(*f.window->element_bounds("entry1"), row);
  EXPECT_LE(row.bottom(), footer.top());
}

// This card's address carries "?", "=" and "&": the expected links show them encoded while "@" and
// "." stay, and the number keeps only "+" and digits. Each opened link sends one Hide.
TEST(ContactsAccessory, LinksCallWriteAndFaceTimeThenHideThePanel) {
  ContactsFixture f;
  write_file(f.book / "odd.vcf", card({"FN:Odd Person", "EMAIL:odd@example.org?cc=x@y.z&body=hi",
                                       "TEL:+1 (555) 010-99 99"}));
  f.enter();
  f.search("odd");
  f.keys("cmd-enter");
  f.keys("cmd-shift-enter");
  f.keys("down cmd-enter");
  f.keys("cmd-shift-enter");
  EXPECT_THAT(f.opened, ElementsAre("tel:+15550109999", "facetime:+15550109999",
                                    "mailto:odd@example.org%3Fcc%3Dx@y.z%26body%3Dhi",
                                    "facetime:odd@example.org%3Fcc%3Dx@y.z%26body%3Dhi"));
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::Kind::Hide, PanelCommand::Kind::Hide,
                                    PanelCommand::Kind::Hide, PanelCommand::Kind::Hide));

  // Without a handler the panel stays and says so.
  f.handler = false;
  // Up selects the number again; with handler false the opener still records the URL, the fifth,
  // but no Hide is sent and the status names the scheme.
  f.keys("up cmd-enter");
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.contacts().status, "No application here opens tel: links");
  // Nothing selected: nothing opens.
  f.search("nobody at all");
  f.keys("cmd-enter cmd-shift-enter enter");
  // With no row selected neither key opens a link, so the count stays at five.
  EXPECT_EQ(f.opened.size(), 5u);
}

// FaceTime is offered, and its key opens a link, only where an application here opens
// facetime: links; the desktop is asked once, off the main thread.
TEST(ContactsAccessory, FaceTimeOnlyWhereSomethingOpensItsLinks) {
  // Runs once with an application for facetime: links and once without; the constructor's enter
  // asks the desktop, and two more enters must not ask again.
  for (bool handler : {true, false}) {
    SCOPED_TRACE(handler);
    ContactsFixture f(true, {1200, 480}, handler);
    f.search("carla");
    EXPECT_EQ(f.shows("Ctrl+Shift+Enter FaceTime"), handler);
    EXPECT_TRUE(f.shows("Enter copies \u00b7 Ctrl+Enter calls"));
    f.keys("cmd-shift-enter");
    if (handler) {
      // The number in carla.vcf, "(555) 010-9999", has no "+", so the link is facetime:5550109999.
      EXPECT_THAT(f.opened, ElementsAre("facetime:5550109999"));
      EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::Kind::Hide));
    } else {
      EXPECT_THAT(f.opened, IsEmpty());
      EXPECT_THAT(f.sent(), IsEmpty());
      EXPECT_TRUE(f.shows("No application here opens facetime: links"));
      // Two seconds on the status is gone and the hint line returns, still without FaceTime.
      f.t.advance_clock(std::chrono::seconds(2));
      EXPECT_TRUE(f.shows("Enter copies \u00b7 Ctrl+Enter calls"));
      EXPECT_FALSE(f.shows("FaceTime"));
    }
    f.enter();
    f.enter();
    std::lock_guard lock(f.asked_lock);
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].first, "facetime");
    // The single query ran on a thread other than the test's.
    EXPECT_NE(f.asked[0].second, std::this_thread::get_id());
  }
}

TEST(ContactsAccessory, MailLinksEncodeEveryByteThatCouldEndTheAddress) {
  struct Case {
    const char* value;
    const char* link;
  } cases[] = {
      {"a@b.no", "mailto:a@b.no"},
      {"a+tag@b.no", "mailto:a%2Btag@b.no"},
      {"a@b.no?subject=x", "mailto:a@b.no%3Fsubject%3Dx"},
      {"\"Ola N\" <ola@b.no>", "mailto:%22Ola%20N%22%20%3Cola@b.no%3E"},
      {"a@b.no\r\nBcc: c@d.no", "mailto:a@b.no%0D%0ABcc%3A%20c@d.no"},
      {"\u00e6@b.no#x", "mailto:%C3%A6@b.no%23x"},
  };
  // The label and contact index play no part in the link; a "\r\n" is encoded too, so no line
  // break reaches the link.
  for (const auto& c : cases)
    EXPECT_EQ(call_link({"", c.value, 0, EntryKind::Email}), c.link) << c.value;
  EXPECT_EQ(call_link({"", "(0) 12-3", 0, EntryKind::Phone}), "tel:0123");
  // A phone value without a digit gives a bare "tel:".
  EXPECT_EQ(call_link({"", "none", 0, EntryKind::Phone}), "tel:");
}

TEST(ContactsAccessory, TheAccessScreenHandsTheChooserOverAndLoadsAfterwards) {
  ContactsFixture f(false);
  EXPECT_EQ(f.contacts().access, Access::Ask);
  EXPECT_TRUE(f.shows("Choose the contacts folder"));
  EXPECT_TRUE(f.contacts().focus_handle.is_focused(*f.window));
  // The screen's button has the id "permission". While the chooser is open KeepOpen is 1;
  // answering brings it back to 0 and sends Show, then Refocus.
  ASSERT_TRUE(f.t.click_on(*f.window, "permission"));
  ASSERT_EQ(f.chooser.size(), 1u);
  EXPECT_EQ(f.chooser[0].title, "Choose the contacts folder");
  // With no folder chosen yet, the chooser opens at platform::chooser_start_folder().
  EXPECT_EQ(f.chooser[0].start, platform::chooser_start_folder());
  EXPECT_EQ(f.t.app().global<workbench::KeepOpen>().value, 1u);
  f.chooser[0].answer(f.book);
  f.t.run_until_parked();
  EXPECT_EQ(f.t.app().global<workbench::KeepOpen>().value, 0u);
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::Kind::Show, PanelCommand::Kind::Refocus));
  EXPECT_EQ(f.contacts().access, Access::Allowed);
  EXPECT_TRUE(field_focus(f.t.app(), f.contacts().search).is_focused(*f.window));
  // After the answer the chosen folder is loaded, six rows, and its path is stored under the
  // folder key.
  EXPECT_EQ(f.values().size(), 6u);
  EXPECT_EQ(tavlin_store::get_state(tavlin_core::settings::global_database(f.t.app()).connection,
                                    platform::kContactsFolderKey),
            f.book.string());
}

TEST(ContactsAccessory, EnterOnTheAccessScreenPressesItsButton) {
  ContactsFixture f(false);
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 1u);
  f.chooser[0].answer(std::nullopt);  // cancelled: the button has the focus again
  f.t.run_until_parked();
  // Enter works again on the same screen and makes a second request.
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 2u);
  f.chooser[1].answer(f.book);
  f.t.run_until_parked();
  EXPECT_EQ(f.contacts().access, Access::Allowed);
  EXPECT_EQ(f.values().size(), 6u);
}

// Each fetch waits on a oneshot, so the test decides the finishing order: the second enter's fetch
// finishes first, then the first's, whose older generation apply_contacts drops, so only "2"
// remains.
TEST(ContactsAccessory, AnOlderLoadFinishingLastNeverReplacesANewerOne) {
  ContactsFixture f;
  std::vector<ui::OneshotSender<AddressBook>> pending;
  f.view.update(f.t.app(), [&](ContactsView& v, ui::Context<ContactsView>&) {
    v.fetch = [&pending](ui::App&, std::optional<fs::path>) -> ui::Task<AddressBook> {
      auto [tx, rx] = ui::oneshot<AddressBook>();
      pending.push_back(std::move(tx));
      return [](ui::OneshotReceiver<AddressBook> rx) -> ui::Task<AddressBook> {
        auto got = co_await rx;
        co_return got.value_or(AddressBook{});
      }(std::move(rx));
    };
  });
  f.enter();
  f.enter();
  ASSERT_EQ(pending.size(), 2u);
  // Contacts built in place, each with one unlabelled number.
  Contact newer{"Newer", "", "", {{"", "2"}}, {}};
  Contact older{"Older", "", "", {{"", "1"}}, {}};
  pending[1].send({{newer}});
  f.t.run_until_parked();
  pending[0].send({{older}});
  f.t.run_until_parked();
  EXPECT_THAT(f.values(), ElementsAre("2"));
}

// The folder in use is named under the list, and its button, reached with Tab from the
// search field, opens the chooser in that folder; another folder replaces it.
TEST(ContactsAccessory, AnotherFolderCanBeChosenLater) {
  ContactsFixture f;
  const fs::path other = f.dir.path() / "other";
  // This card lies one folder down, in work/, and is still found.
  write_file(other / "work" / "dana.vcf", card({"FN:Dana Eng", "TEL:+47 400 00 000"}));
  EXPECT_TRUE(f.says(f.book.string()));
  EXPECT_TRUE(f.shows("Change folder"));
  // Tab leaves the search field for the folder button, whose tab index is 2.
  f.keys("tab");
  EXPECT_TRUE(f.contacts().folder_focus.is_focused(*f.window));
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 1u);
  EXPECT_EQ(f.chooser[0].title, "Choose the contacts folder");
  // With a folder chosen, the chooser opens in it.
  EXPECT_EQ(f.chooser[0].start, f.book);
  f.chooser[0].answer(other);
  f.t.run_until_parked();
  EXPECT_THAT(f.values(), ElementsAre("+47 400 00 000"));
  EXPECT_TRUE(field_focus(f.t.app(), f.contacts().search).is_focused(*f.window));
  EXPECT_EQ(tavlin_store::get_state(tavlin_core::settings::global_database(f.t.app()).connection,
                                    platform::kContactsFolderKey),
            other.string());
}

// A folder without a single .vcf file says so and offers another; one with cards that
// reach no one is an address book, only an empty one.
TEST(ContactsAccessory, AFolderWithoutAnAddressBookSaysSoAndOffersAnother) {
  // The folder holds only a subfolder and a text file, so the fetch finds no .vcf file and
  // found_files is false.
  ContactsFixture f(false);
  const fs::path documents = f.dir.path() / "Documents";
  fs::create_directories(documents / "Letters");
  write_file(documents / "notes.txt", "not a card");
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 1u);
  f.chooser[0].answer(documents);
  f.t.run_until_parked();
  EXPECT_EQ(f.contacts().access, Access::Allowed);
  EXPECT_TRUE(f.says(documents.string() + " holds no address book"));
  EXPECT_TRUE(f.shows("Choose another folder"));
  EXPECT_FALSE(f.shows("No contacts with a number or an address."));
  // Its button has the focus: Enter asks again, in that folder.
  EXPECT_TRUE(f.contacts().focus_handle.is_focused(*f.window));
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 2u);
  EXPECT_EQ(f.chooser[1].start, documents);
  f.chooser[1].answer(f.book);
  f.t.run_until_parked();
  EXPECT_EQ(f.values().size(), 6u);
  EXPECT_TRUE(field_focus(f.t.app(), f.contacts().search).is_focused(*f.window));

  // The same folder, its cards gone: the screen comes back when the accessory is entered.
  for (const char* name : {"alpha.vcf", "carla.vcf", "acme.vcf", "nobody.vcf"})
    fs::remove(f.book / name);
  // Entering again fetches again; with every file removed found_files turns false, and the screen
  // and its focus come back.
  f.enter();
  EXPECT_TRUE(f.says("holds no address book"));
  EXPECT_TRUE(f.contacts().focus_handle.is_focused(*f.window));
}

// A folder that TAVLIN_CONTACTS_DIR names is that variable's: no chooser is offered for it.
TEST(ContactsAccessory, AFolderTheEnvironmentNamesIsNamedWithItsVariable) {
  ContactsFixture f;
  {
    // The variable names the fixture's folder: the footer adds the variable's name in parentheses
    // and offers no Change folder button.
    tavlin_testing::ScopedEnv env("TAVLIN_CONTACTS_DIR", f.book.c_str());
    f.enter();
    EXPECT_TRUE(f.says(f.book.string() + " (TAVLIN_CONTACTS_DIR)"));
    EXPECT_FALSE(f.shows("Change folder"));
    const fs::path empty = f.dir.path() / "empty";
    fs::create_directories(empty);
    // Pointed at an empty folder, the variable gives the empty-folder screen, which names the
    // variable and offers no button to choose another.
    tavlin_testing::ScopedEnv elsewhere("TAVLIN_CONTACTS_DIR", empty.c_str());
    f.enter();
    EXPECT_TRUE(f.says("holds no address book"));
    EXPECT_TRUE(f.says("TAVLIN_CONTACTS_DIR names it."));
    EXPECT_FALSE(f.shows("Choose another folder"));
  }
}

TEST(ContactsAccessory, PlaceholdersBeforeAndAfterTheFirstLoad) {
  ContactsFixture f(false);
  // Access forced to Allowed with no fetch run leaves loaded false, so the card shows its reading
  // placeholder.
  f.view.update(f.t.app(), [&](ContactsView& v, ui::Context<ContactsView>& cx) {
    v.access = Access::Allowed;
    cx.notify();
  });
  EXPECT_TRUE(f.shows("Reading your contacts\u2026"));
  // Only nobody.vcf remains: a .vcf file is found, so there is no screen, but it yields no
  // contact, so the card says no one has a number or an address.
  for (const char* name : {"alpha.vcf", "carla.vcf", "acme.vcf"}) fs::remove(f.book / name);
  tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                          platform::kContactsFolderKey, f.book.string());
  f.enter();
  EXPECT_TRUE(f.shows("No contacts with a number or an address."));
}

}  // namespace
}  // namespace tavlin::accessories::contacts
