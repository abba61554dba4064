#include "platform/update/install.h"

#include <gtest/gtest.h>

#include "platform/update/tests/update_fixture.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::update {
namespace {

namespace fs = std::filesystem;
using tavlin_update_testing::app_files;
using tavlin_update_testing::snapshot;
using tavlin_update_testing::write_app;

class InstallApp : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path installed = temp / "opt/tavlin";
  fs::path new_app = temp / "cache/unpacked/tavlin-1.4.0";
  tavlin_update_testing::Snapshot old_files, new_files;

  void SetUp() override {
    write_app(installed, "1.3.0", app_files("1.3.0"), nullptr);
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    old_files = snapshot(installed);
    new_files = snapshot(new_app);
  }
  // Only the installed folder is in its parent: no aside or half-made sibling is left.
  void expect_only(const tavlin_update_testing::Snapshot& files) {
    EXPECT_EQ(snapshot(installed), files);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tavlin"});
  }
  // The system's operations, with the rename of `from` failing with `error`.
  SwapOps failing_rename(const fs::path& from, std::errc error) {
    SwapOps ops = system_swap_ops();
    ops.rename = [from, error, real = ops.rename](const fs::path& a, const fs::path& b) {
      if (a == from) return std::make_error_code(error);
      return real(a, b);
    };
    return ops;
  }
};

TEST_F(InstallApp, RenamesTheNewFolderIntoPlaceAndRemovesTheOld) {
  EXPECT_EQ(install_app(new_app, installed), std::nullopt);
  expect_only(new_files);
  EXPECT_FALSE(fs::exists(new_app));
}

TEST_F(InstallApp, CopiesAcrossFileSystems) {
  EXPECT_EQ(install_app(new_app, installed, failing_rename(new_app, std::errc::cross_device_link)),
            std::nullopt);
  expect_only(new_files);
  EXPECT_FALSE(fs::exists(new_app));
}

TEST_F(InstallApp, AFailedCopyLeavesTheInstallationAsItWas) {
  SwapOps ops = failing_rename(new_app, std::errc::cross_device_link);
  ops.copy_folder = [real = ops.copy_folder](const fs::path& from, const fs::path& to) {
    real(from, to);  // a copy that got as far as it could, then failed
    return std::make_error_code(std::errc::no_space_on_device);
  };
  EXPECT_EQ(install_app(new_app, installed, ops),
            "Could not put the new Tavlin in place: No space left on device");
  expect_only(old_files);
}

TEST_F(InstallApp, AFailedSwapPutsTheOldFolderBack) {
  const fs::path incoming = temp / "opt/.tavlin.new";
  EXPECT_EQ(install_app(new_app, installed, failing_rename(incoming, std::errc::io_error)),
            "Could not put the new Tavlin in place: Input/output error");
  expect_only(old_files);
}

TEST_F(InstallApp, AnInstallationThatCannotMoveAsideStays) {
  EXPECT_EQ(
      install_app(new_app, installed, failing_rename(installed, std::errc::permission_denied)),
      "Could not move the old Tavlin aside: permission denied");
  expect_only(old_files);
}

TEST_F(InstallApp, AFolderWithoutAParentIsRefused) {
  EXPECT_EQ(install_app(new_app, "/"), "The app has no folder");
}

}  // namespace
}  // namespace tavlin_platform::update
