/*
 * Tests unpack_archive by writing archive bytes from make_archive to a temporary file, unpacking
 * them, and checking the folder it fills or the error text it returns. The fixture's unpack helper
 * empties the target before each call, so one test can unpack several archives in a row. The tests
 * cover contents, permission bits and link targets in both formats, refusal of entries that reach
 * outside or write through a link, the entry and byte caps, and input that is not an archive.
 */
#include "platform/update/unpack.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/update/tests/update_fixture.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::update {
namespace {

namespace fs = std::filesystem;
using tavlin_update_testing::Entry;
using tavlin_update_testing::Format;
using tavlin_update_testing::make_archive;
using Type = Entry::Type;

// These must match the texts unpack_archive returns word for word, because the tests compare the
// whole string.
constexpr const char* kInvalid = "The download isn't a valid archive";
constexpr const char* kTooLarge = "The download is too large to unpack";

class Unpack : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  // Removes the earlier result first, because the disk writer refuses to overwrite, and truncates
  // the archive file so shorter bytes leave no tail from an earlier call.
  std::optional<std::string> unpack(const std::string& bytes, UnpackLimits limits = {}) {
    fs::remove_all(temp / "unpacked");
    std::ofstream(temp / "update.archive", std::ios::binary | std::ios::trunc) << bytes;
    return unpack_archive(temp / "update.archive", temp / "unpacked", limits);
  }
};

TEST_F(Unpack, MakesFoldersFilesModesAndInnerLinksFromTarGzAndZip) {
  // bin is packed as 0777 so the test can check that folders lose group and other write and come
  // out 0755.
  const std::vector<Entry> entries = {
      {"tavlin/", Type::Folder, "", "", 0755},
      {"tavlin/bin/", Type::Folder, "", "", 0777},
      {"tavlin/bin/Tavlin", Type::File, "program", "", 0755},
      {"tavlin/notes.txt", Type::File, "notes", "", 0600},
      {"tavlin/bin/again", Type::Symlink, "", "../notes.txt", 0777},
  };
  // The same entries are packed in each format, and each pass unpacks into a freshly emptied
  // folder.
  for (Format format : {Format::TarGz, Format::Zip}) {
    ASSERT_EQ(unpack(make_archive(entries, format)), std::nullopt);
    const fs::path root = temp / "unpacked/tavlin";
    std::ifstream program(root / "bin/Tavlin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(program), {}), "program");
    // Masking with perms::all leaves set-id and sticky bits out of the comparison.
    EXPECT_EQ(fs::status(root / "bin/Tavlin").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(root / "notes.txt").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(root / "bin").permissions() & fs::perms::all, fs::perms(0755));
    // The link is read back as written, not resolved, so its relative target must survive
    // unchanged.
    EXPECT_EQ(fs::read_symlink(root / "bin/again"), "../notes.txt");
  }
}

TEST_F(Unpack, RefusesEntriesThatReachOutside) {
  const struct {
    const char* what;
    Entry entry;
  } cases[] = {
      {"a ../ entry", {"tavlin/../../escaped", Type::File, "x"}},
      {"an absolute path", {"/tmp/tavlin-escaped", Type::File, "x"}},
      {"a link leaving the folder", {"tavlin/out", Type::Symlink, "", "../../.."}},
      {"a link to an absolute path", {"tavlin/out", Type::Symlink, "", "/etc"}},
      {"a hard link", {"tavlin/hard", Type::Hardlink, "", "/etc/passwd"}},
      {"a pipe", {"tavlin/pipe", Type::Fifo}},
  };
  for (const auto& c : cases) {
    // Each case follows a top folder, so the bad entry is the only reason for a refusal.
    const std::vector<Entry> entries = {{"tavlin/", Type::Folder, "", "", 0755}, c.entry};
    EXPECT_EQ(unpack(make_archive(entries)), kInvalid) << c.what;
    // An entry named tavlin/../../escaped, unpacked under unpacked/, would land at temp/escaped.
    EXPECT_FALSE(fs::exists(temp / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/tavlin-escaped")) << c.what;
  }
}

TEST_F(Unpack, RefusesALinkThenAWriteThroughIt) {
  // The link stays inside, but a later entry must not be written through it.
  const std::vector<Entry> entries = {
      {"tavlin/", Type::Folder, "", "", 0755},
      {"tavlin/inner", Type::Symlink, "", "."},
      {"tavlin/inner/file", Type::File, "x"},
  };
  // link_stays_inside accepts "." because it resolves to tavlin itself. The refusal comes only
  // when the file is written through the link.
  EXPECT_EQ(unpack(make_archive(entries)), kInvalid);
}

TEST_F(Unpack, StopsAtTheCaps) {
  // The archive holds six entries: the folder plus five files of 1000 bytes each, 5000 bytes in
  // all.
  std::vector<Entry> entries = {{"tavlin/", Type::Folder, "", "", 0755}};
  for (int i = 0; i < 5; ++i)
    entries.push_back({"tavlin/f" + std::to_string(i), Type::File, std::string(1000, 'x')});
  const std::string archive = make_archive(entries);
  // Exactly at both caps passes. With one entry fewer allowed, the sixth entry goes over. With one
  // byte less, the fifth file's 1000 bytes exceed the 999 that remain.
  EXPECT_EQ(unpack(archive, {.max_entries = 6, .max_bytes = 5000}), std::nullopt);
  EXPECT_EQ(unpack(archive, {.max_entries = 5, .max_bytes = 5000}), kTooLarge);
  EXPECT_EQ(unpack(archive, {.max_entries = 6, .max_bytes = 4999}), kTooLarge);
}

TEST_F(Unpack, RefusesWhatIsNoArchive) {
  EXPECT_EQ(unpack("this is not an archive"), kInvalid);
  // The first 40 bytes of a gzip stream break off mid-stream, so reading fails partway rather than
  // at the start.
  EXPECT_EQ(unpack(make_archive({{"tavlin/a", Type::File, "abc"}}).substr(0, 40)), kInvalid);
}

}  // namespace
}  // namespace tavlin_platform::update
