#include "platform/update/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/update/made_folders.h"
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
  fs::path work = temp / "cache/tavlin/update";
  tavlin_update_testing::Snapshot old_files, new_files;

  void SetUp() override {
    write_app(installed, "1.3.0", app_files("1.3.0"), nullptr);
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    old_files = snapshot(installed);
    new_files = snapshot(new_app);
  }
  // The names in the install path's folder, sorted.
  std::vector<std::string> names_beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Only the installed folder is in its parent: no aside or half-made sibling is left.
  void expect_only(const tavlin_update_testing::Snapshot& files) {
    EXPECT_EQ(snapshot(installed), files);
    EXPECT_EQ(names_beside(), std::vector<std::string>{"tavlin"});
  }
  // The system's operations, with the rename of `from` failing with `error`.
  SwapOps failing_rename(const fs::path& from, std::errc error, SwapOps ops = system_swap_ops()) {
    ops.rename = [from, error, real = ops.rename](const fs::path& a, const fs::path& b) {
      if (a == from) return std::make_error_code(error);
      return real(a, b);
    };
    return ops;
  }
  // As on a file system that cannot swap two folders in one step.
  static SwapOps without_exchange(SwapOps ops = system_swap_ops()) {
    ops.exchange = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::invalid_argument);
    };
    return ops;
  }
  // What the installed program prints when it runs; empty when it cannot run.
  std::string installed_program_says() {
    return tavlin_testing::run_program({(installed / "bin/Tavlin").string()}).output;
  }
};

TEST_F(InstallApp, RenamesTheNewFolderIntoPlaceAndRemovesTheOld) {
  EXPECT_EQ(install_app(new_app, installed, work), std::nullopt);
  expect_only(new_files);
  EXPECT_FALSE(fs::exists(new_app));
}

TEST_F(InstallApp, TheSystemSwapsTwoFoldersInOneStep) {
  const fs::path a = temp / "a", b = temp / "b";
  fs::create_directories(a / "one");
  fs::create_directories(b / "two");
  const std::error_code swapped = system_swap_ops().exchange(a, b);
  if (swapped == std::errc::invalid_argument) GTEST_SKIP() << "this file system cannot";
  EXPECT_FALSE(swapped) << swapped.message();
  EXPECT_TRUE(fs::is_directory(a / "two"));
  EXPECT_TRUE(fs::is_directory(b / "one"));
}

TEST_F(InstallApp, CopiesAcrossFileSystems) {
  EXPECT_EQ(install_app(new_app, installed, work, failing_rename(new_app, std::errc::cross_device_link)),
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
  EXPECT_EQ(install_app(new_app, installed, work, ops),
            "Could not put the new Tavlin in place: No space left on device");
  expect_only(old_files);
}

TEST_F(InstallApp, AFailedSwapLeavesTheInstallationAsItWas) {
  const fs::path incoming = temp / "opt/.tavlin.new";
  SwapOps refused_exchange = system_swap_ops();
  refused_exchange.exchange = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  const struct {
    const char* what;
    SwapOps ops;
    const char* message;
  } cases[] = {
      {"the swap refused", refused_exchange,
       "Could not put the new Tavlin in place: permission denied"},
      {"no swap in one step, and the old folder stays",
       failing_rename(installed, std::errc::permission_denied, without_exchange()),
       "Could not move the old Tavlin aside: permission denied"},
      {"no swap in one step, and the new folder cannot follow",
       failing_rename(incoming, std::errc::io_error, without_exchange()),
       "Could not put the new Tavlin in place: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(new_app);
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    EXPECT_EQ(install_app(new_app, installed, work, c.ops), c.message);
    expect_only(old_files);
  }
}

// A crash or a power cut at any step: a program stays at the install path, or, where the
// file system cannot swap in one step, is put back there when the next update starts or
// when the program set aside is started; the next check then leaves nothing else beside it.
TEST_F(InstallApp, AnUpdateThatStopsAtAnyStepLeavesAProgramToStart) {
  struct Stopped {};
  enum class Mend { None, NextUpdate, StartTheCopy };
  for (Mend mend : {Mend::None, Mend::NextUpdate, Mend::StartTheCopy}) {
    const bool in_one_step = mend == Mend::None;
    for (int stop_at = 0;; ++stop_at) {
      SCOPED_TRACE(std::string(in_one_step                ? "swap"
                               : mend == Mend::NextUpdate ? "two renames, then an update"
                                                          : "two renames, then a start") +
                   ", stopped at step " + std::to_string(stop_at));
      fs::remove_all(temp / "opt");
      fs::remove_all(temp / "cache");
      write_app(installed, "1.3.0", app_files("1.3.0"), nullptr);
      write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
      SwapOps ops = in_one_step ? system_swap_ops() : without_exchange();
      int step = 0;
      const auto stopping = [&](auto real) {
        return [&, real](const fs::path& a, const fs::path& b) {
          if (step++ == stop_at) throw Stopped{};
          return real(a, b);
        };
      };
      ops.rename = stopping(ops.rename);
      ops.exchange = stopping(ops.exchange);
      bool stopped = false;
      try {
        install_app(new_app, installed, work, ops);
      } catch (const Stopped&) {
        stopped = true;
      }
      if (!stopped) break;  // every step has had its turn

      if (mend == Mend::NextUpdate && !fs::exists(installed)) {
        // The next update puts the old folder back first, whatever becomes of it then.
        EXPECT_EQ(install_app(temp / "cache/unpacked/missing", installed, work),
                  "Could not put the new Tavlin in place: No such file or directory");
        expect_only(old_files);
      }
      if (mend == Mend::StartTheCopy && !fs::exists(installed)) {
        const fs::path aside = temp / "opt/.tavlin.previous";
        const auto moved =
            put_back_aside_install(aside / "bin/Tavlin", temp / "cache/tavlin/update");
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, installed / "bin/Tavlin");
        EXPECT_EQ(snapshot(installed), old_files);
      }
      const std::string says = installed_program_says();
      EXPECT_TRUE(says == "Tavlin 1.3.0\n" || says == "Tavlin 1.4.0\n") << says;
      remove_update_leftovers(installed, work);
      EXPECT_EQ(names_beside(), std::vector<std::string>{"tavlin"});
      EXPECT_EQ(installed_program_says(), says);
    }
  }
}

// The old folder's removal stopped after its share/ went, or the copy across file systems
// stopped halfway: what is left holds no manifest, and the next check removes it all the
// same.
TEST_F(InstallApp, AFolderLeftHalfRemovedOrHalfCopiedIsRemovedByTheNextCheck) {
  struct Stopped {};
  const fs::path incoming = temp / "opt/.tavlin.new";
  SwapOps removal_stopped = system_swap_ops();
  removal_stopped.exchange = [real = removal_stopped.exchange](const fs::path& a,
                                                               const fs::path& b) {
    const std::error_code swapped = real(a, b);
    EXPECT_FALSE(swapped) << swapped.message();
    fs::remove_all(a / "share");  // the removal of the old folder, this far
    throw Stopped{};
    return swapped;
  };
  SwapOps copy_stopped = failing_rename(new_app, std::errc::cross_device_link);
  copy_stopped.copy_folder = [](const fs::path& from, const fs::path& to) {
    fs::copy(from / "bin", to / "bin", fs::copy_options::recursive);
    throw Stopped{};
    return std::error_code();
  };
  const struct {
    const char* what;
    SwapOps ops;
    const char* installed_says;
  } cases[] = {
      {"the old folder half removed", removal_stopped, "Tavlin 1.4.0\n"},
      {"the new folder half copied", copy_stopped, "Tavlin 1.3.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp / "opt");
    fs::remove_all(temp / "cache");
    write_app(installed, "1.3.0", app_files("1.3.0"), nullptr);
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    EXPECT_THROW(install_app(new_app, installed, work, c.ops), Stopped);
    ASSERT_TRUE(fs::is_directory(incoming / "bin"));
    ASSERT_FALSE(holds_install(incoming));
    remove_update_leftovers(installed, work);
    EXPECT_EQ(names_beside(), std::vector<std::string>{"tavlin"});
    EXPECT_EQ(installed_program_says(), c.installed_says);
    EXPECT_FALSE(fs::exists(made_folders_record(work)));
  }
}

// Installed there, the install path would stay missing or old, and the next update would
// install into the copy again.
TEST_F(InstallApp, AHiddenFolderOfAnUpdateIsNeverInstalledInto) {
  for (const char* name : {".tavlin.previous", ".tavlin.new"}) {
    SCOPED_TRACE(name);
    fs::remove_all(temp / "opt");
    const fs::path copy = temp / "opt" / name;
    write_app(copy, "1.3.0", app_files("1.3.0"), nullptr);
    EXPECT_EQ(install_app(new_app, copy, work), "This Tavlin runs from " + std::string(name) +
                                              ", a copy an update set aside, not from tavlin");
    EXPECT_EQ(snapshot(copy), old_files);
    EXPECT_EQ(snapshot(new_app), new_files);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp / "opt"))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

// The program Tavlin starts with this: only its own folder set aside, beside nothing, moves,
// and never while an update installs.
TEST_F(InstallApp, AProgramStartedFromTheFolderSetAsideMovesItBack) {
  const fs::path opt = temp / "opt", aside = opt / ".tavlin.previous";
  const auto refused = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  // Another start of the same program puts the folder back just before this one does.
  const auto beaten = [](const fs::path& from, const fs::path& to) {
    EXPECT_FALSE(system_rename(from, to));
    return std::make_error_code(std::errc::no_such_file_or_directory);
  };
  InstallLock installing;
  const struct {
    const char* what;
    std::function<void()> make;  // beside the folder set aside, which holds 1.3.0
    fs::path program;
    std::optional<fs::path> moved_to;  // where the program is then; none: nothing moves
    RenameOp rename = system_rename;
    std::string error = "";
    bool home = true;  // a home folder, for the install lock
  } cases[] = {
      {"nothing at the install path", [] {}, aside / "bin/Tavlin", installed / "bin/Tavlin"},
      {"while an update installs",
       [&] {
         auto locked = try_lock_install(work);
         ASSERT_TRUE(locked);
         installing = std::move(*locked);
       },
       aside / "bin/Tavlin", std::nullopt},
      {"nothing at the install path, and no home folder for the lock", [] {}, aside / "bin/Tavlin",
       installed / "bin/Tavlin", system_rename, "", false},
      {"put back by another start already", [&] { fs::rename(aside, installed); },
       aside / "bin/Tavlin", installed / "bin/Tavlin"},
      {"put back by another start meanwhile", [] {}, aside / "bin/Tavlin", installed / "bin/Tavlin",
       beaten},
      {"any program of the folder", [] {}, aside / "bin/tavlin-ai", installed / "bin/tavlin-ai"},
      {"an install at the install path",
       [&] { write_app(installed, "1.4.0", app_files("1.4.0"), nullptr); }, aside / "bin/Tavlin",
       std::nullopt},
      {"a link at the install path, even one to nothing",
       [&] { fs::create_directory_symlink(opt / "gone", installed); }, aside / "bin/Tavlin",
       std::nullopt},
      {"no install of Tavlin set aside", [&] { fs::remove(aside / "share/tavlin/manifest.json"); },
       aside / "bin/Tavlin", std::nullopt},
      {"the folder swapped out, not set aside", [&] { fs::rename(aside, opt / ".tavlin.new"); },
       opt / ".tavlin.new/bin/Tavlin", std::nullopt},
      {"a folder of another name", [&] { fs::rename(aside, opt / ".tavlin.old"); },
       opt / ".tavlin.old/bin/Tavlin", std::nullopt},
      {"a rename the system refuses", [] {}, aside / "bin/Tavlin", std::nullopt, refused,
       "can't put " + aside.string() + " back as " + installed.string() + ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(opt);
    installing.reset();
    write_app(aside, "1.3.0", app_files("1.3.0"), nullptr);
    c.make();
    const auto before = snapshot(opt);
    const auto moved =
        put_back_aside_install(c.program, c.home ? std::optional(work) : std::nullopt, c.rename);
    if (!c.error.empty()) {
      EXPECT_EQ(moved.error(), c.error);
    } else {
      ASSERT_TRUE(moved) << moved.error();
      EXPECT_EQ(*moved, c.moved_to);
    }
    if (c.moved_to) {
      expect_only(old_files);
      EXPECT_EQ(installed_program_says(), "Tavlin 1.3.0\n");
    } else {
      EXPECT_EQ(snapshot(opt), before);
    }
  }
}

// Folders of the names an update uses that no update made: a copy of the install the user
// made there, a folder of letters, a link to an install, a folder made in place of one an
// update had recorded. A check removes only the download, and an install stops at once,
// changing nothing.
TEST_F(InstallApp, AFolderNamedLikeALeftoverThatNoUpdateMadeIsKept) {
  struct Stopped {};
  const fs::path opt = temp / "opt";
  const fs::path incoming = opt / ".tavlin.new", aside = opt / ".tavlin.previous";
  const auto old_install = [](const fs::path& folder) {
    return [folder] { write_app(folder, "1.2.0", app_files("1.2.0"), nullptr); };
  };
  const struct {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> left;  // in the install path's folder afterwards
  } cases[] = {
      {"a copy of an install, at the new folder's name", old_install(incoming),
       {".tavlin.new", "tavlin"}},
      {"a copy of an install, at the aside folder's name", old_install(aside),
       {".tavlin.previous", "tavlin"}},
      {"a folder that holds no install",
       [&] { tavlin_testing::write_file(incoming / "letter.txt", "Dear …"); },
       {".tavlin.new", "tavlin"}},
      {"a link to an install",
       [&] {
         old_install(temp / "elsewhere")();
         fs::create_directory_symlink(temp / "elsewhere", incoming);
       },
       {".tavlin.new", "tavlin"}},
      {"a folder in place of the one an update recorded there",
       [&] {
         // An update stopped once its new folder was beside the install; that folder was
         // then replaced by the user's.
         SwapOps ops = system_swap_ops();
         ops.exchange = [](const fs::path&, const fs::path&) -> std::error_code {
           throw Stopped{};
         };
         EXPECT_THROW(install_app(new_app, installed, work, ops), Stopped);
         fs::remove_all(incoming);
         tavlin_testing::write_file(incoming / "letter.txt", "Dear …");
       },
       {".tavlin.new", "tavlin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(opt);
    fs::remove_all(temp / "cache");
    fs::remove_all(temp / "elsewhere");
    write_app(installed, "1.3.0", app_files("1.3.0"), nullptr);
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    c.make();
    tavlin_testing::write_file(work / "update.archive", "half a download");
    const auto before = snapshot(opt);
    remove_update_leftovers(installed, work);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(names_beside(), c.left);
    EXPECT_EQ(snapshot(opt), before);
    if (fs::exists(temp / "elsewhere")) {
      EXPECT_TRUE(holds_install(temp / "elsewhere"));
    }
    write_app(new_app, "1.4.0", app_files("1.4.0"), nullptr);
    EXPECT_EQ(install_app(new_app, installed, work),
              "Could not put the new Tavlin in place: File exists");
    EXPECT_EQ(snapshot(opt), before);
  }
}

// Where nothing is at the install path, the install set aside stays for the program Tavlin
// to put back, also when an update recorded it as its own.
TEST_F(InstallApp, TheInstallSetAsideWithNothingInItsPlaceIsKept) {
  struct Stopped {};
  const fs::path aside = temp / "opt/.tavlin.previous";
  SwapOps ops = without_exchange();
  ops.rename = [real = ops.rename, this](const fs::path& a, const fs::path& b) {
    if (a == incoming_folder(installed)) throw Stopped{};  // between the two renames
    return real(a, b);
  };
  EXPECT_THROW(install_app(new_app, installed, work, ops), Stopped);
  ASSERT_FALSE(fs::exists(installed));
  remove_update_leftovers(installed, work);
  EXPECT_EQ(snapshot(aside), old_files);
  // Put back by a start from it, it is the install again, and no leftover.
  ASSERT_TRUE(put_back_aside_install(aside / "bin/Tavlin", work));
  remove_update_leftovers(installed, work);
  expect_only(old_files);
}

// Another Tavlin may be installing: its download and its new folder stay until it is done.
TEST_F(InstallApp, NoLeftoverIsRemovedWhileAnInstallRuns) {
  const fs::path incoming = temp / "opt/.tavlin.new";
  // Its new folder, beside the install already.
  ASSERT_FALSE(record_made_folder(work, new_app, incoming));
  fs::rename(new_app, incoming);
  tavlin_testing::write_file(work / "update.archive", "the download");
  {
    auto installing = try_lock_install(work);
    ASSERT_TRUE(installing) << installing.error().message();
    const auto another = try_lock_install(work);
    ASSERT_FALSE(another);
    EXPECT_EQ(another.error(), std::errc::operation_would_block);
    remove_update_leftovers(installed, work);
    EXPECT_TRUE(fs::exists(work / "update.archive"));
    EXPECT_TRUE(holds_install(incoming));
  }
  remove_update_leftovers(installed, work);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(incoming));
}

TEST_F(InstallApp, AFolderWithoutAParentIsRefused) {
  EXPECT_EQ(install_app(new_app, "/", work), "The app has no folder");
}

}  // namespace
}  // namespace tavlin_platform::update
