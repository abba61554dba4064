/*
 * Tests for download_and_install. Each test serves a release archive from a local HTTP server and
 * installs it over an app folder that SetUp writes as version 1.3.0, signed with the fixture's
 * key. The result is judged by comparing the install folder with snapshots. The `install` helper
 * makes a new server on each call, so one test can install several times in a row. Refusals must
 * leave the folder, the work folder and the folder's siblings exactly as they were. Other tests
 * cover a cross-device swap, size caps, the install lock and the state behind the Settings row's
 * button.
 */
#include <sys/stat.h>

#include <future>
#include <thread>

#include "app/updates/tests/update_app_fixture.h"
#include "platform/update/manifest.h"
#include "platform/update/tests/update_fixture.h"
#include "testing/http_server.h"

namespace tavlin::updates {
namespace {

namespace fs = std::filesystem;
using namespace tavlin_update_testing;
using namespace std::chrono_literals;
using tavlin_testing::HttpServer;
using State = Updates::State;
using Type = Entry::Type;

// The fixture keeps one 1.3.0 installation per test and checks every install attempt against the
// `before` snapshot taken in SetUp.
class Install : public UpdateApp {
 protected:
  // Signs both the installed 1.3.0 and the release archives; its public key is the one the setup
  // trusts unless a test replaces it.
  SigningKey key;
  fs::path installed;
  Snapshot before;
  std::vector<File> files = app_files("1.4.0");
  std::unique_ptr<HttpServer> server;

  void SetUp() override {
    UpdateApp::SetUp();
    installed = *setup().app_folder;
    // The installed folder must hold a signed 1.3.0, because the version checks compare every
    // release against it.
    write_app(installed, "1.3.0", app_files("1.3.0"), &key);
    before = snapshot(installed);
    setup().public_key = key.public_base64();
  }

  // The entries of a release folder as `write_app` makes it.
  std::vector<Entry> release_entries(std::string_view version, const std::vector<File>& with,
                                     const SigningKey* signer) {
    // The stage folder is named by version so that a test can compare the result with
    // temp/stage/1.4.0. remove_all makes a repeated call start from an empty folder.
    const fs::path stage = temp / "stage" / std::string(version);
    fs::remove_all(stage);
    write_app(stage, version, with, signer);
    // Every entry goes under "tavlin-<version>/", which is why the refusal cases name paths such
    // as tavlin-1.4.0/bin/extra.
    return entries_of(stage, "tavlin-" + std::string(version));
  }

  // Serves `archive` and installs it as the release `version`.
  std::optional<std::string> install(const std::string& archive, Release release = {}) {
    // Assigning the new server ends the previous one, so only the current archive is served.
    server = std::make_unique<HttpServer>(serve_files({{"/tavlin.tar.gz", archive}}));
    // An empty version becomes 1.4.0; for example, release_of("", "", digest) is installed as
    // 1.4.0.
    if (release.version.empty()) release.version = "1.4.0";
    // Any URL in `release` is replaced, so cases only choose the version and digest.
    release.url = server->url() + "/tavlin.tar.gz";
    return download_and_install(release, setup());
  }

  // Checks that nothing is left behind: the folder matches `before`, the work folder is removed
  // but its parent stays, and the install's parent holds exactly one entry, so no aside or
  // incoming folder remains.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(snapshot(installed), before) << what;
    EXPECT_FALSE(fs::exists(*setup().work_folder)) << what;
    EXPECT_TRUE(fs::exists(setup().work_folder->parent_path())) << what;
    size_t siblings = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(installed.parent_path()))
      ++siblings;
    EXPECT_EQ(siblings, 1u) << what;
  }
};

TEST_F(Install, AGoodSignedUpdateReplacesTheInstallFolder) {
  const std::string archive = make_archive(release_entries("1.4.0", files, &key));
  // The feed digest is given in upper case, with two leading spaces and a trailing newline. The
  // install succeeds only if the digest comparison ignores case and surrounding whitespace.
  Release release = release_of(
      "", "", "  " + [&] {
        std::string upper = tavlin_platform::update::sha256_hex(archive);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return upper;
      }() + "\n");
  EXPECT_EQ(install(archive, release), std::nullopt);
  EXPECT_EQ(snapshot(installed), snapshot(temp / "stage/1.4.0"));
  EXPECT_FALSE(fs::exists(*setup().work_folder));
  size_t siblings = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(installed.parent_path())) ++siblings;
  EXPECT_EQ(siblings, 1u);  // the old folder is gone
}

TEST_F(Install, AZipWorksAsWellAndASwapAcrossFileSystemsCopies) {
  const std::string archive = make_archive(release_entries("1.4.0", files, &key), Format::Zip);
  std::vector<std::pair<fs::path, fs::path>> renames;
  // Wraps the swap's rename, keeping the previous function by value. Each rename is recorded, and
  // a rename out of a folder named "unpacked" fails with EXDEV, which forces the install to copy
  // across instead.
  setup().swap.rename = [&, real = setup().swap.rename](const fs::path& from, const fs::path& to) {
    renames.emplace_back(from, to);
    if (from.parent_path().filename() == "unpacked")
      return std::make_error_code(std::errc::cross_device_link);
    return real(from, to);
  };
  EXPECT_EQ(install(archive), std::nullopt);
  EXPECT_EQ(snapshot(installed), snapshot(temp / "stage/1.4.0"));
  ASSERT_EQ(renames.size(), 1u);  // the refused one; then the copy swaps with the old folder
  EXPECT_FALSE(fs::exists(*setup().work_folder));
}

TEST_F(Install, EachRefusalLeavesTheInstallationAsItWas) {
  SigningKey other;
  // Each changed archive starts from correctly signed entries and alters them afterwards, so the
  // signature covers the unchanged files.
  const auto changed = [&](std::function<void(std::vector<Entry>&)> change) {
    std::vector<Entry> entries = release_entries("1.4.0", files, &key);
    change(entries);
    return make_archive(entries);
  };
  // Returns the first entry whose path ends with `name`. When none matches, it records a failure
  // and returns the front entry so the caller still gets a reference; this needs a non-empty list.
  const auto entry_named = [](std::vector<Entry>& entries, std::string_view name) -> Entry& {
    for (Entry& e : entries)
      if (e.path.ends_with(name)) return e;
    ADD_FAILURE() << name;
    return entries.front();
  };
  const std::string good = make_archive(release_entries("1.4.0", files, &key));
  const struct {
    const char* what;
    std::string archive;
    Release release;
    std::string message;
  } cases[] = {
      {"unsigned",
       make_archive(release_entries("1.4.0", files, nullptr)),
       {},
       "The download isn't signed"},
      {"signed by another key",
       make_archive(release_entries("1.4.0", files, &other)),
       {},
       "The download is signed, but not by Tavlin's developer"},
      {"a changed file",
       changed([&](auto& e) { entry_named(e, "bin/Tavlin").bytes += "rm -rf ~\n"; }),
       {},
       "The download's signature doesn't check out"},
      {"an extra file",
       changed([](auto& e) {
         // An extra file is a valid archive entry, but the signature does not cover it.
         e.push_back({"tavlin-1.4.0/bin/extra", Type::File, "x"});
       }),
       {},
       "The download's signature doesn't check out"},
      {"a symlink leaving the folder",
       changed([](auto& e) {
         // The link target climbs out of the release folder, so the archive is refused as invalid
         // before any signature check.
         e.push_back({"tavlin-1.4.0/bin/out", Type::Symlink, "", "../../../.."});
       }),
       {},
       "The download isn't a valid archive"},
      {"a link inside the folder",
       changed([](auto& e) {
         // A link that stays inside the folder passes as an archive entry, so this case fails only
         // on the signature.
         e.push_back({"tavlin-1.4.0/bin/again", Type::Symlink, "", "Tavlin"});
       }),
       {},
       "The download's signature doesn't check out"},
      {"a ../ entry",
       changed([](auto& e) {
         // The path leaves the folder through "..", so the archive is refused as invalid.
         e.push_back({"tavlin-1.4.0/../../escaped", Type::File, "x"});
       }),
       {},
       "The download isn't a valid archive"},
      {"an absolute path",
       changed([](auto& e) {
         e.push_back({"/tmp/tavlin-escaped", Type::File, "x"});
       }),
       {},
       "The download isn't a valid archive"},
      {"a digest mismatch", good, release_of("", "", std::string(64, '0')),
       "The download doesn't match what the feed said it would be"},
      {"a version mismatch", good, release_of("1.5.0"),
       "The feed said 1.5.0 but the download is 1.4.0"},
      {"an older version", make_archive(release_entries("1.2.0", app_files("1.2.0"), &key)),
       release_of("1.2.0"), "Tavlin 1.2.0 isn't newer than this Tavlin 1.3.0"},
      {"the same version", make_archive(release_entries("1.3.0", app_files("1.3.0"), &key)),
       release_of("1.3.0"), "Tavlin 1.3.0 isn't newer than this Tavlin 1.3.0"},
      {"no app",
       make_archive({{"other/", Type::Folder, "", "", 0755}, {"other/a", Type::File, "x"}}),
       {},
       "There is no app in the download"},
      {"not an archive", "<html>not found</html>", {}, "The download isn't a valid archive"},
  };
  // Every case runs against the same installed folder, so each refusal must restore it for the
  // next case. The /tmp check shows that the absolute-path entry was never written.
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.archive, c.release), c.message) << c.what;
    expect_untouched(c.what);
    EXPECT_FALSE(fs::exists("/tmp/tavlin-escaped")) << c.what;
  }
}

TEST_F(Install, ArchivesOverTheCapsAreRefused) {
  const std::string archive = make_archive(release_entries("1.4.0", files, &key));
  // A cap one byte below the archive's size makes the download itself fail.
  setup().download_cap = archive.size() - 1;
  EXPECT_EQ(install(archive), "Could not download the update");
  expect_untouched("download cap");

  // With the cap equal to the size, the download passes, and the 10-byte unpack limit refuses the
  // archive instead.
  setup().download_cap = archive.size();
  setup().unpack.max_bytes = 10;
  EXPECT_EQ(install(archive), "The download is too large to unpack");
  expect_untouched("unpacked size");
}

TEST_F(Install, WithoutAnInstallFolderOrAHomeNothingIsTouched) {
  // With only the work folder missing, the result is "No home folder". With both the work folder
  // and the app folder missing, the app folder's message wins, so the app folder is checked first.
  setup().work_folder = std::nullopt;
  EXPECT_EQ(install("x"), "No home folder");
  setup().app_folder =
      tavlin_base::unexpected(std::string("This Tavlin runs from a build, not an installed app"));
  EXPECT_EQ(install("x"), "This Tavlin runs from a build, not an installed app");
  EXPECT_EQ(snapshot(installed), before);
}

// A check in another Tavlin of this user, meanwhile, finds the install running and leaves
// its download alone.
TEST_F(Install, AnInstallHoldsOffTheRemovalOfLeftoversUntilItEnds) {
  const std::string archive = make_archive(release_entries("1.4.0", files, &key));
  // `requested` opens when the download starts. The server then holds its answer until `answer`
  // opens, which keeps the install in progress for the leftover check.
  tavlin_testing::Gate requested, answer;
  server = std::make_unique<HttpServer>(
      [&](const tavlin_testing::HttpRequest&, tavlin_testing::Connection& c) {
        requested.open();
        answer.wait(60s);
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                "\r\nConnection: close\r\n\r\n" + archive);
      });
  const Release release = release_of("1.4.0", server->url() + "/tavlin.tar.gz");
  std::optional<std::string> outcome = "not run";
  // The thread writes `outcome`, which is only read after the join.
  std::thread installing([&] { outcome = download_and_install(release, setup()); });
  ASSERT_TRUE(requested.wait(60s));
  ASSERT_TRUE(fs::is_directory(*setup().work_folder));
  // Runs while the install holds its lock; the work folder must survive it.
  tavlin_platform::update::remove_update_leftovers(installed, *setup().work_folder);
  EXPECT_TRUE(fs::is_directory(*setup().work_folder));
  answer.open();
  installing.join();
  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_EQ(tavlin_platform::update::bundle_version(installed), "1.4.0");
  // Succeeds only if the finished install released its lock.
  EXPECT_TRUE(tavlin_platform::update::try_lock_install(*setup().work_folder));
}

// Another Tavlin of this user is installing, or was stopped while it did: this one says so
// at once, and leaves that one's download alone.
TEST_F(Install, WhileAnotherTavlinInstallsThisOneSaysSo) {
  server = std::make_unique<HttpServer>(
      serve_files({{"/tavlin.tar.gz", make_archive(release_entries("1.4.0", files, &key))}}));
  const Release release = release_of("1.4.0", server->url() + "/tavlin.tar.gz");
  const fs::path download = *setup().work_folder / "update.archive";
  // Made before the other's lock, so that it is waited for only once that is let go.
  std::future<std::optional<std::string>> outcome;
  // Holds the lock as another Tavlin would and puts that Tavlin's download in the work folder. The
  // install must refuse without waiting and without overwriting the download.
  auto another = tavlin_platform::update::try_lock_install(*setup().work_folder);
  ASSERT_TRUE(another);
  tavlin_testing::write_file(download, "the other's download");
  outcome = std::async(std::launch::async, [&] { return download_and_install(release, setup()); });
  // The 60-second bound makes the test fail, rather than hang, if the install waits on the lock.
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "Another Tavlin is installing an update");
  EXPECT_EQ(tavlin_testing::read_file(download), "the other's download");
  EXPECT_EQ(snapshot(installed), before);

  // On the Settings row.
  Updates::set(app, Updates::with(State::Available, release));
  on_update_button(app);
  wait_while(State::Installing);
  EXPECT_EQ(row_subtitle(state(), setup()), "Another Tavlin is installing an update");
  EXPECT_EQ(row_button(state(), setup()), "Try again");
}

TEST_F(Install, TheButtonInstallsAndTheStateFollows) {
  server = std::make_unique<HttpServer>(
      serve_files({{"/tavlin.tar.gz", make_archive(release_entries("1.4.0", files, &key))}}));
  const Release release = release_of("1.4.0", server->url() + "/tavlin.tar.gz");
  Updates::set(app, Updates::with(State::Available, release));
  on_update_button(app);
  // The state is already Installing when the button returns, before the background work ends.
  EXPECT_EQ(state().state, State::Installing);
  EXPECT_EQ(state().release->version, "1.4.0");
  wait_while(State::Installing);
  EXPECT_EQ(state().state, State::Installed);
  EXPECT_EQ(state().release->version, "1.4.0");
  EXPECT_EQ(tavlin_platform::update::bundle_version(installed), "1.4.0");

  // A failed one ends in Failed, and its button checks the feed again.
  fs::remove_all(installed);
  // A fresh 1.3.0 is needed so that the version check passes again and the install reaches the
  // signature check.
  write_app(installed, "1.3.0", app_files("1.3.0"), &key);
  Updates::set(app, Updates::with(State::Available, release));
  SigningKey other;
  // Trusting a new key makes the archive signed by `key` fail as signed by someone else.
  setup().public_key = other.public_base64();
  on_update_button(app);
  wait_while(State::Installing);
  EXPECT_EQ(state().state, State::Failed);
  EXPECT_EQ(state().message, "The download is signed, but not by Tavlin's developer");
  EXPECT_EQ(row_button(state(), setup()), "Try again");
}

}  // namespace
}  // namespace tavlin::updates
