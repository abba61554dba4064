/*
 * Tests read_manifest on hand-written JSON, both well-formed and broken in one way at a time. It
 * also checks verify_signature on a folder that write_app builds and signs with a SigningKey. Each
 * tampering of that folder is mapped to one of the three messages the verifier returns. sha256_hex
 * is checked to give lower-case hex.
 */
#include "platform/update/manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/update/tests/update_fixture.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::update {
namespace {

namespace fs = std::filesystem;
using tavlin_update_testing::app_files;
using tavlin_update_testing::SigningKey;
using tavlin_update_testing::write_app;

constexpr const char* kNotSigned = "The download isn't signed";
constexpr const char* kOtherSigner = "The download is signed, but not by Tavlin's developer";
constexpr const char* kMismatch = "The download's signature doesn't check out";

// Lower-case hex of the right length, so it passes read_manifest's shape check without being the
// digest of any file.
const std::string kDigest(64, 'a');

TEST(ReadManifest, ReadsVersionAndFiles) {
  auto manifest = read_manifest(R"({"version": "1.4.0", "files": [
      {"path": "bin/Tavlin", "size": 12, "mode": "755", "sha256": ")" +
                                kDigest + R"("}]})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "1.4.0");
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].path, "bin/Tavlin");
  EXPECT_EQ(manifest->files[0].size, 12u);
  // The mode string "755" is read as octal, giving 0755 (493 decimal).
  EXPECT_EQ(manifest->files[0].mode, 0755u);
}

TEST(ReadManifest, RefusesWhatIsNotOne) {
  // entry takes each value already written as JSON, so a case can put a number where a string
  // belongs or quote a path.
  const auto with_file = [](std::string fields) {
    return R"({"version": "1.4.0", "files": [{)" + fields + "}]}";
  };
  const auto entry = [&](std::string path, std::string size, std::string mode, std::string digest) {
    return with_file(R"("path": )" + path + R"(, "size": )" + size + R"(, "mode": )" + mode +
                     R"(, "sha256": )" + digest);
  };
  const std::string digest = "\"" + kDigest + "\"";
  // Each text breaks one rule: the mode 420 is a JSON number (the decimal form of 0644) rather
  // than an octal string, 4755 exceeds 0777, and the last text lists the path x twice.
  const std::string cases[] = {
      "",
      "[]",
      R"({"files": []})",
      R"({"version": "one", "files": []})",
      R"({"version": "1.4.0"})",
      R"({"version": "1.4.0", "files": [1]})",
      entry(R"("/etc/passwd")", "1", R"("644")", digest),
      entry(R"("../x")", "1", R"("644")", digest),
      entry(R"("bin//x")", "1", R"("644")", digest),
      entry(R"("bin/./x")", "1", R"("644")", digest),
      entry(R"("share/tavlin/manifest.json")", "1", R"("644")", digest),
      entry(R"("x")", "-1", R"("644")", digest),
      entry(R"("x")", "1", R"("4755")", digest),
      entry(R"("x")", "1", R"("rw")", digest),
      entry(R"("x")", "1", "420", digest),
      entry(R"("x")", "1", R"("644")", "\"" + std::string(64, 'A') + "\""),
      entry(R"("x")", "1", R"("644")", "\"abc\""),
      R"({"version": "1.4.0", "files": [{"path": "x", "size": 1, "mode": "644", "sha256": )" +
          digest + R"(}, {"path": "x", "size": 1, "mode": "644", "sha256": )" + digest + "}]}",
  };
  for (const std::string& text : cases) EXPECT_FALSE(read_manifest(text)) << text;
}

class VerifySignature : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  SigningKey key;
  fs::path app = temp / "tavlin-1.4.0";

  // Passing &key makes write_app sign the manifest, so each test starts from a folder that
  // verifies.
  void SetUp() override { write_app(app, "1.4.0", app_files("1.4.0"), &key); }
  std::optional<std::string> verify() { return verify_signature(app, key.public_base64()); }
};

TEST_F(VerifySignature, PassesASignedFolderThatMatchesItsManifest) {
  EXPECT_EQ(verify(), std::nullopt);
  EXPECT_EQ(bundle_version(app), "1.4.0");
}

TEST_F(VerifySignature, EachWayOfFailingHasItsMessage) {
  // Rewriting the folder with this key signs the same manifest with a key that verify does not
  // expect.
  SigningKey other;
  const struct {
    const char* what;
    std::function<void()> change;
    const char* message;
  } cases[] = {
      {"no signature", [&] { fs::remove(app / kSignaturePath); }, kNotSigned},
      {"signed by another key", [&] { write_app(app, "1.4.0", app_files("1.4.0"), &other); },
       kOtherSigner},
      {"a signature that is not one",
       [&] { std::ofstream(app / kSignaturePath) << "not 64 bytes"; }, kOtherSigner},
      {"a changed manifest", [&] { std::ofstream(app / kManifestPath, std::ios::app) << " "; },
       kOtherSigner},
      {"a changed file", [&] { std::ofstream(app / "bin/Tavlin", std::ios::app) << "x"; },
       kMismatch},
      {"a file of the same size changed",
       [&] { std::ofstream(app / "bin/tavlin-ai", std::ios::in | std::ios::out) << "X"; },
       kMismatch},
      {"a changed mode", [&] { fs::permissions(app / "bin/tavlin-ai", fs::perms(0777)); },
       kMismatch},
      {"an extra file", [&] { std::ofstream(app / "bin/extra") << "x"; }, kMismatch},
      {"a missing file", [&] { fs::remove(app / "share/tavlin/README"); }, kMismatch},
      {"a file replaced by a link",
       [&] {
         // The link replaces a listed file, so the file is no longer a regular file and the folder
         // fails whatever the link points to.
         fs::remove(app / "share/tavlin/README");
         fs::create_symlink("/etc/hostname", app / "share/tavlin/README");
       },
       kMismatch},
      {"an extra link", [&] { fs::create_symlink("/", app / "bin/root"); }, kMismatch},
      {"a folder others may write", [&] { fs::permissions(app / "bin", fs::perms(0777)); },
       kMismatch},
  };
  // Each case rebuilds a freshly signed folder, so one case's change cannot carry into the next.
  for (const auto& c : cases) {
    fs::remove_all(app);
    write_app(app, "1.4.0", app_files("1.4.0"), &key);
    c.change();
    EXPECT_EQ(verify(), c.message) << c.what;
  }
}

TEST_F(VerifySignature, ANewTavlinWithoutAKeyTrustsNothing) {
  // An empty or malformed key fails like a wrong signer, so no folder verifies without a usable
  // key.
  EXPECT_EQ(verify_signature(app, ""), kOtherSigner);
  EXPECT_EQ(verify_signature(app, "not base64"), kOtherSigner);
}

TEST(Sha256Hex, IsLowerCaseHex) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavlin_platform::update
