/*
 * Tests the note file helpers against real files in a temporary folder: titles and file stems from
 * text, creating the folder and its scratch note, listing and ordering notes, choosing free names,
 * creating and renaming without replacing, reading with the UTF-8 and size rules, and comparing
 * paths. `set_mtime` and `at` give a file a modification time and build the `NoteTime` the listing
 * should report for it, nanoseconds included.
 */
#include "app/notepad/note_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavlin::accessories::notepad {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using tavlin_testing::read_file;
using tavlin_testing::write_file;

// Sets access and modification time alike; flag 0 follows links, as the listing's own lookups do.
void set_mtime(const fs::path& path, int64_t seconds, long nanos = 0) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanos},
                                    {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// `at(700, 5)` and `at(700)` differ, so a case can check that nanoseconds take part in ordering.
NoteTime at(int64_t seconds, long nanos = 0) {
  return NoteTime{std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)};
}

// Only the first non-blank line counts: a line of hashes alone yields no title even when a later
// line has text. In the long case, 30 "a", one "é" and 49 "b" are 80 scalar values but 81 bytes,
// so the cut is counted in scalars.
TEST(NoteTitle, FirstNonBlankLine) {
  const std::string hundred(100, 'x');
  const struct {
    std::string text;
    std::optional<std::string> title;
  } cases[] = {
      {"\n  \n  ## Plan for May  \nbody", "Plan for May"},
      {"#Tag", "Tag"},
      {"###\nSecond line", std::nullopt},  // later lines are not consulted
      {"", std::nullopt},
      {" \t\n\r\n  \n", std::nullopt},
      {hundred, std::string(80, 'x')},
      {"Title\r\nbody", "Title"},
      {"Title\r", "Title"},
      {"\xEF\xBB\xBF# Groceries\n", "Groceries"},            // a byte order mark is not text
      {"\xE3\x80\x80\xC2\xA0 Wide \xE2\x80\x83\n", "Wide"},  // U+3000, U+00A0, U+2003
      {"\xE2\x80\x8B"
       "zero width",
       "\xE2\x80\x8B"
       "zero width"},  // U+200B is no White_Space
      {std::string(2, '#') + " " + std::string(30, 'a') + "\xC3\xA9" + std::string(60, 'b'),
       std::string(30, 'a') + "\xC3\xA9" + std::string(49, 'b')},  // 80 scalar values
      {"  # \n# real", std::nullopt},
  };
  // Printing the text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(note_title(c.text), c.title) << c.text;
}

// Forbidden characters become "-", controls (tab, DEL, U+0085) become a space, and leading dots
// and white space go; an empty result is "Untitled". Cutting to 60 then trimming: 59 "x" plus " x"
// is 61 scalars, cut to 59 "x" and a space, trimmed to 59 "x".
TEST(NoteFileStem, CleansTitles) {
  const struct {
    std::string title;
    std::string stem;
  } cases[] = {
      {"What? A/B: test", "What- A-B- test"},
      {"\"*<>|\\", "------"},
      {"..hidden", "hidden"},
      {" . ", "Untitled"},
      {"", "Untitled"},
      {"a\tb", "a b"},
      {"a\x7f"
       "b\xC2\x85"
       "c\xC2\xA0"
       "d",
       "a b c\xC2\xA0"
       "d"},  // C1 controls, not NBSP
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(59, 'x') + " x", std::string(59, 'x')},
      // A dot uncovered by trimming must go too, or the note would be hidden.
      {". .x", "x"},
      {" .\t. . name. ", "name."},
      {"\n.", "Untitled"},
  };
  for (const auto& c : cases) EXPECT_EQ(note_file_stem(c.title), c.stem) << c.title;
  // 70 "é" are 140 bytes; 60 scalar values of them are 120 bytes.
  std::string accents;  // 60 scalar values, not 60 bytes
  for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(note_file_stem(accents), accents.substr(0, 120));
}

// Success is an empty error code, hence ASSERT_FALSE; the second call must keep the scratch note's
// text.
TEST(EnsureNotesFolder, CreatesFolderAndScratchOnce) {
  tavlin_testing::TempDir temp;
  const fs::path folder = temp / "a/b/Notes";
  ASSERT_FALSE(ensure_notes_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(folder / "Scratch.md"));
  EXPECT_EQ(read_file(folder / "Scratch.md"), "");

  write_file(folder / "Scratch.md", "# Groceries\nmilk");
  ASSERT_FALSE(ensure_notes_folder(folder));
  EXPECT_EQ(read_file(folder / "Scratch.md"), "# Groceries\nmilk");
}

TEST(EnsureNotesFolder, NeverReplacesAScratchItCannotLookUp) {
  tavlin_testing::TempDir temp;
  // A link loop fails the lookup with ELOOP, not "not found": it stays as it is.
  fs::create_symlink("Scratch.md", temp / "Scratch.md");
  EXPECT_FALSE(ensure_notes_folder(temp.path()));
  EXPECT_TRUE(fs::is_symlink(temp / "Scratch.md"));
  EXPECT_EQ(fs::read_symlink(temp / "Scratch.md"), "Scratch.md");
}

// A file where the folder or one of its parents should be gives `not_a_directory`; a directory
// named Scratch.md counts as present and is left alone.
TEST(EnsureNotesFolder, ReportsFailures) {
  tavlin_testing::TempDir temp;
  write_file(temp / "file", "x");
  EXPECT_EQ(ensure_notes_folder(temp / "file"), std::errc::not_a_directory);
  EXPECT_EQ(ensure_notes_folder(temp / "file/Notes"), std::errc::not_a_directory);
  fs::create_directory(temp / "Notes");
  fs::create_directory(temp / "Notes/Scratch.md");  // not a file, but present
  EXPECT_FALSE(ensure_notes_folder(temp / "Notes"));
  EXPECT_TRUE(fs::is_directory(temp / "Notes/Scratch.md"));
}

TEST(EnsureNotesFolder, NewFoldersAndNotesArePrivate) {
  tavlin_testing::TempDir temp;
  auto mode = [](const fs::path& path) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  };
  // With umask 022 defaults would come out 0755 and 0644, so 0700 and 0600 below can only come
  // from the modes the code asks for. The umask is process-wide, hence restored before the checks.
  const mode_t saved = umask(022);
  ASSERT_FALSE(ensure_notes_folder(temp / "a/b/Notes"));
  ASSERT_FALSE(create_note_file(temp / "a/b/Notes/New.md"));
  // An existing folder and scratch note keep their modes.
  fs::create_directory(temp / "Open");
  chmod((temp / "Open").c_str(), 0755);
  write_file(temp / "Open/Scratch.md", "");
  chmod((temp / "Open/Scratch.md").c_str(), 0644);
  ASSERT_FALSE(ensure_notes_folder(temp / "Open"));
  umask(saved);

  for (const char* folder : {"a", "a/b", "a/b/Notes"}) EXPECT_EQ(mode(temp / folder), 0700u);
  EXPECT_EQ(mode(temp / "a/b/Notes/Scratch.md"), 0600u);
  EXPECT_EQ(mode(temp / "a/b/Notes/New.md"), 0600u);
  EXPECT_EQ(mode(temp / "Open"), 0755u);
  EXPECT_EQ(mode(temp / "Open/Scratch.md"), 0644u);
}

// Kept: regular files, or links to them, whose extension is "md" in any case and whose name does
// not begin with a dot. Left out: ".md", other extensions, a directory, a dangling link, a link to
// a directory and a FIFO.
TEST(ListNotes, KeepsOnlyMarkdownFiles) {
  tavlin_testing::TempDir temp;
  for (const char* name :
       {"a.md", "b.MD", "c.Md", ".hidden.md", ".md", "d.markdown", "e.md.txt", "noext", "x.mdd"})
    write_file(temp / name, "");
  fs::create_directory(temp / "f.md");
  fs::create_symlink("a.md", temp / "link.md");
  fs::create_symlink("missing.md", temp / "g.md");
  fs::create_symlink("f.md", temp / "dir-link.md");
  ASSERT_EQ(mkfifo((temp / "pipe.md").c_str(), 0600), 0);

  std::vector<std::string> names;
  for (const NoteEntry& note : list_notes(temp.path())) {
    EXPECT_EQ(note.path.parent_path(), temp.path());
    names.push_back(note.path.filename());
  }
  EXPECT_THAT(names, UnorderedElementsAre("a.md", "b.MD", "c.Md", "link.md"));
}

// Scratch comes first whatever its time; the rest go newest first, equal times by title (x1, x3,
// x2 here). A note without a title line, or whose prefix is not UTF-8, takes its file stem, and an
// invalid byte in the stem shows as the replacement character. A time before the epoch is kept.
TEST(ListNotes, TitlesAndOrder) {
  tavlin_testing::TempDir temp;
  const struct {
    std::string name;
    std::string text;
    int64_t mtime;
  } files[] = {
      {"Scratch.md", "# Groceries", 10},  // oldest, still first and "Scratch"
      {"x1.md", "Apple", 500},
      {"x2.md", "apples", 500},
      {"x3.md", "apple", 500},
      {"Newest.md", "\n\n# Newest title\n", 900},
      {"Blank.md", "  \n", 700},
      {"Hashes.md", "###\nSecond", 700},
      {"Latin1.md", "caf\xE9", 600},  // not UTF-8: the stem is the title
      {"Bom.md", "\xEF\xBB\xBFTitle", 50},
      {std::string("Bad\xFF.md"), "", 40},
      {"Early.md", "early", -86400},
  };
  for (const auto& f : files) {
    write_file(temp / f.name, f.text);
    // Five nanoseconds put Blank.md just ahead of Hashes.md within the same second.
    set_mtime(temp / f.name, f.mtime, f.name == "Blank.md" ? 5 : 0);
  }
  std::vector<std::pair<std::string, NoteTime>> got;
  for (const NoteEntry& note : list_notes(temp.path())) {
    got.emplace_back(note.title, note.modified);
    EXPECT_EQ(note.is_scratch, note.path.filename() == "Scratch.md");
  }
  using P = std::pair<std::string, NoteTime>;
  EXPECT_THAT(got,
              ElementsAre(P{"Scratch", at(10)}, P{"Newest title", at(900)}, P{"Blank", at(700, 5)},
                          P{"Hashes", at(700)}, P{"Latin1", at(600)}, P{"Apple", at(500)},
                          P{"apple", at(500)}, P{"apples", at(500)}, P{"Title", at(50)},
                          P{"Bad\xEF\xBF\xBD", at(40)}, P{"early", at(-86400)}));
}

// 13e9 seconds are 1.3e19 nanoseconds, beyond the largest 64-bit value (about 9.2e18), so the note
// is given time 0 and sorts after Old.md at 1.
TEST(ListNotes, TimesBeyondTheClockRangeTakeTheEpoch) {
  tavlin_testing::TempDir temp;
  constexpr int64_t kYear2400 = 13'000'000'000;  // beyond nanoseconds in 64 bits
  write_file(temp / "Scratch.md", "");
  write_file(temp / "Far.md", "far");
  write_file(temp / "Old.md", "old");
  set_mtime(temp / "Scratch.md", 5);
  set_mtime(temp / "Far.md", kYear2400);
  set_mtime(temp / "Old.md", 1);
  struct stat status;
  ASSERT_EQ(stat((temp / "Far.md").c_str(), &status), 0);
  // Some file systems cannot hold such a time; the test then proves nothing.
  if (status.st_mtim.tv_sec != kYear2400) GTEST_SKIP() << "the file system does not keep the time";
  std::vector<std::pair<std::string, NoteTime>> got;
  for (const NoteEntry& note : list_notes(temp.path())) got.emplace_back(note.title, note.modified);
  using P = std::pair<std::string, NoteTime>;
  EXPECT_THAT(got, ElementsAre(P{"Scratch", at(5)}, P{"old", at(1)}, P{"far", at(0)}));
}

// Both a missing folder and a path naming a file list nothing.
TEST(ListNotes, MissingFolderIsEmpty) {
  tavlin_testing::TempDir temp;
  EXPECT_TRUE(list_notes(temp / "missing").empty());
  write_file(temp / "file.md", "");
  EXPECT_TRUE(list_notes(temp / "file.md").empty());
}

// Names go "base.md", "base 2.md", "base 3.md" and on; the note's own current path counts as free,
// compared by components so "./Foo 2.md" matches, and any existing entry, even a dangling link, is
// taken.
TEST(NewNotePath, FirstFreeName) {
  tavlin_testing::TempDir temp;
  const fs::path f = temp.path();
  for (const char* name : {"Untitled.md", "Untitled 2.md", "Foo.md", "Foo 2.md"})
    write_file(f / name, "");
  fs::create_symlink("nowhere", f / "Dangling.md");
  const struct {
    std::string base;
    std::optional<fs::path> current;
    fs::path expected;
  } cases[] = {
      {"Untitled", std::nullopt, f / "Untitled 3.md"},
      {"Foo", f / "Foo 2.md", f / "Foo 2.md"},  // a note's own path is free for itself
      {"Foo", f / "." / "Foo 2.md", f / "Foo 2.md"},
      {"Foo", f / "Foo.md", f / "Foo.md"},
      {"Foo", f / "Other.md", f / "Foo 3.md"},
      {"Hello", std::nullopt, f / "Hello.md"},
      {"Dangling", std::nullopt, f / "Dangling 2.md"},  // a dangling link still occupies
  };
  for (const auto& c : cases) EXPECT_EQ(new_note_path(f, c.base, c.current), c.expected) << c.base;
}

// Both calls fail with `file_exists` instead of overwriting, and leave both files' contents as
// they were.
TEST(NoteFile, CreateAndRenameNeverReplace) {
  tavlin_testing::TempDir temp;
  write_file(temp / "Taken.md", "keep");
  EXPECT_EQ(create_note_file(temp / "Taken.md"), std::errc::file_exists);
  EXPECT_EQ(read_file(temp / "Taken.md"), "keep");
  ASSERT_FALSE(create_note_file(temp / "New.md"));
  EXPECT_EQ(read_file(temp / "New.md"), "");

  write_file(temp / "New.md", "new");
  EXPECT_EQ(rename_note_file(temp / "New.md", temp / "Taken.md"), std::errc::file_exists);
  EXPECT_EQ(read_file(temp / "Taken.md"), "keep");
  EXPECT_EQ(read_file(temp / "New.md"), "new");
  ASSERT_FALSE(rename_note_file(temp / "New.md", temp / "Hello.md"));
  EXPECT_FALSE(fs::exists(temp / "New.md"));
  EXPECT_EQ(read_file(temp / "Hello.md"), "new");
  EXPECT_EQ(rename_note_file(temp / "Gone.md", temp / "Else.md"),
            std::errc::no_such_file_or_directory);
}

// Text comes back only from a regular file whose whole content is valid UTF-8; a 200000-byte file
// is read whole.
TEST(ReadNoteText, RequiresValidUtf8) {
  tavlin_testing::TempDir temp;
  write_file(temp / "ok.md", "caf\xC3\xA9\n");
  write_file(temp / "latin1.md", "caf\xE9");
  write_file(temp / "empty.md", "");
  std::string big(200000, 'z');
  write_file(temp / "big.md", big);
  fs::create_directory(temp / "dir.md");
  ASSERT_EQ(mkfifo((temp / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(read_note_text(temp / "ok.md"), "caf\xC3\xA9\n");
  EXPECT_EQ(read_note_text(temp / "empty.md"), "");
  EXPECT_EQ(read_note_text(temp / "big.md"), big);
  EXPECT_EQ(read_note_text(temp / "latin1.md"), std::nullopt);
  EXPECT_EQ(read_note_text(temp / "missing.md"), std::nullopt);
  EXPECT_EQ(read_note_text(temp / "dir.md"), std::nullopt);
  EXPECT_EQ(read_note_text(temp / "pipe.md"), std::nullopt);  // and does not block
}

// A file of `size` bytes that begins with `start`; the rest is a hole.
void write_sparse(const fs::path& path, std::string_view start, off_t size) {
  write_file(path, start);
  // Extending with truncate leaves a hole, so a 1 GiB note costs almost no disk.
  ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// The bound is inclusive: exactly `kLargestNote` bytes are read, one more is refused with a status
// message. A missing file gives no status at all.
TEST(ReadNote, RefusesNotesLargerThanTheBound) {
  tavlin_testing::TempDir temp;
  write_sparse(temp / "Huge.md", "# Huge\n", off_t{1} << 30);
  write_sparse(temp / "Limit.md", "# Limit\n", kLargestNote);
  write_sparse(temp / "Over.md", "# Over\n", kLargestNote + 1);

  const NoteRead huge = read_note(temp / "Huge.md");
  EXPECT_TRUE(huge.too_large);
  EXPECT_EQ(huge.text, std::nullopt);
  EXPECT_EQ(huge.status,
            "Can't open " + (temp / "Huge.md").string() + ": it is larger than 16 MiB");
  EXPECT_TRUE(read_note(temp / "Over.md").too_large);
  const NoteRead limit = read_note(temp / "Limit.md");
  EXPECT_FALSE(limit.too_large);
  EXPECT_EQ(limit.status, std::nullopt);
  ASSERT_TRUE(limit.text);
  EXPECT_EQ(limit.text->size(), kLargestNote);
  EXPECT_EQ(read_note(temp / "missing.md").status, std::nullopt);

  // Listing reads only the start of each note.
  std::vector<std::string> titles;
  // Listing still titles the oversized notes, since it reads only their start.
  for (const NoteEntry& note : list_notes(temp.path())) titles.push_back(note.title);
  EXPECT_THAT(titles, UnorderedElementsAre("Huge", "Limit", "Over"));
}

// Cut.md: "Cut\n" is 4 bytes plus `kTitlePrefix - 5` spaces, so the first byte of "é" is the
// prefix's last and its second lies beyond. Late.md's prefix is all newlines, so its stem is the
// title; Bad.md's invalid first byte likewise gives its stem.
TEST(ListNotes, TitlesComeFromAPrefix) {
  tavlin_testing::TempDir temp;
  // The prefix ends inside "é": the cut sequence is no reason to drop the title.
  write_file(temp / "Cut.md",
             "Cut\n" + std::string(kTitlePrefix - 5, ' ') + "\xC3\xA9" + std::string(10, 'x'));
  // Bytes after the prefix are not read, valid or not.
  write_file(temp / "Tail.md", "Tail\n" + std::string(kTitlePrefix, 'x') + "\xFF");
  // A title line that begins after the prefix is not found.
  write_file(temp / "Late.md", std::string(kTitlePrefix, '\n') + "Late title");
  write_file(temp / "Bad.md", "\xFF" + std::string(kTitlePrefix, 'x'));
  std::vector<std::string> titles;
  for (const NoteEntry& note : list_notes(temp.path())) titles.push_back(note.title);
  EXPECT_THAT(titles, UnorderedElementsAre("Cut", "Tail", "Late", "Bad"));
  EXPECT_EQ(read_note_text(temp / "Tail.md"), std::nullopt);  // opening checks it all
}

// A FIFO as Scratch.md counts as present, so the folder setup succeeds without replacing it; links
// to devices and FIFOs are neither listed nor read, and are not reported as too large.
TEST(ReadNote, SpecialFilesNeitherBlockNorCount) {
  tavlin_testing::TempDir temp;
  ASSERT_EQ(mkfifo((temp / "Scratch.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", temp / "zero.md");
  fs::create_symlink("/dev/tty", temp / "tty.md");
  ASSERT_EQ(mkfifo((temp / "pipe.md").c_str(), 0600), 0);
  EXPECT_FALSE(ensure_notes_folder(temp.path()));
  EXPECT_TRUE(list_notes(temp.path()).empty());
  for (const char* name : {"Scratch.md", "zero.md", "tty.md", "pipe.md"}) {
    const NoteRead read = read_note(temp / name);
    EXPECT_EQ(read.text, std::nullopt) << name;
    EXPECT_FALSE(read.too_large) << name;
  }
}

// Trailing slashes, doubled slashes and "." do not matter; case does, a relative path never
// matches an absolute one, and "Notes2" is not inside "Notes" although its name begins the same.
// Each pair is checked both ways for `same_path`.
TEST(Paths, ComparedByComponents) {
  const struct {
    fs::path a, b;
    bool same, inside;  // a same as b; a inside b
  } cases[] = {
      {"/n/Notes/a.md", "/n/Notes", false, true},
      {"/n/Notes2/a.md", "/n/Notes", false, false},
      {"/n/Notes", "/n/Notes/", true, true},
      {"/n//Notes/./a.md", "/n/Notes/a.md", true, true},
      {"/n/Notes", "/n/Notes/a.md", false, false},
      {"n/Notes/a.md", "/n/Notes", false, false},
      {"/n/notes/a.md", "/n/Notes", false, false},
      {"./a.md", "a.md", false, false},
      {"/", "/", true, true},
      {"/a.md", "/", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " " << c.a;
    EXPECT_EQ(path_is_inside(c.a, c.b), c.inside) << c.a << " in " << c.b;
  }
}

}  // namespace
}  // namespace tavlin::accessories::notepad
