// A real Tavlin on an X server, installed in a folder of its own, updated through its
// Settings page from a feed on this machine, and stopped by its process id at a step of
// the update: where the file system cannot swap two folders in one step (strace refuses
// the swap), between the two renames that take its place; elsewhere just after the swap.
// What it leaves must still start, and a later start or check must tidy it.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tests/program.h"
#include "app/updates/tests/test_signing_key.h"
#include "base/files.h"
#include "platform/update/install_folder.h"
#include "platform/update/manifest.h"
#include "platform/update/tests/update_fixture.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlin::testing::eventually;
using tavlin::testing::key;
using tavlin::testing::Program;
using tavlin::testing::show_panel;
using tavlin::testing::WindowManager;
using tavlin_platform::update::bundle_version;
using tavlin_testing::Gate;
using tavlin_testing::HttpServer;
using tavlin_update_testing::SigningKey;

// The program as built, at `to`: a hard link where the file system allows one.
void place_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

// A program's bytes, read whole (an ifstream takes seconds for a program built with ASan).
std::string program_bytes(const fs::path& path) {
  auto bytes = tavlin_base::read_file(path, tavlin_base::kNoSizeLimit);
  EXPECT_TRUE(bytes) << path << ": " << bytes.error().message();
  return bytes ? std::move(*bytes) : "";
}

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class UpdateOnX11 : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path opt = temp / "opt", installed = opt / "tavlin";
  fs::path incoming = opt / ".tavlin.new", aside = opt / ".tavlin.previous";
  fs::path data = temp / "data", cache = temp / "cache", work = cache / "tavlin/update";
  SigningKey signer{tavlin::updates::testing::kTestSigningKey};
  std::unique_ptr<WindowManager> wm;
  std::string strace;

  // What the update server answers, under `answering`; an archive is held back until
  // `answer` opens.
  std::mutex answering;
  std::string feed, archive;
  std::shared_ptr<Gate> requested, answer;
  std::unique_ptr<HttpServer> server;

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const auto found = tavlin_testing::find_program("strace");
    if (!found) GTEST_SKIP() << "needs strace to stop the program at a step of the update";
    strace = *found;
    ASSERT_EQ(signer.public_base64(), tavlin::updates::testing::kTestPublicKey);
    wm = std::make_unique<WindowManager>();
    ASSERT_NO_FATAL_FAILURE(tavlin::testing::seed(data));
    install_this_build();
    server = std::make_unique<HttpServer>(
        [this](const tavlin_testing::HttpRequest& request, tavlin_testing::Connection& c) {
          std::unique_lock hold(answering);
          std::string body = feed;
          if (request.path != "/latest.json") {
            const auto [seen, released] = std::pair(requested, answer);
            hold.unlock();
            seen->open();
            released->wait(120s);
            hold.lock();
            body = archive;
          }
          hold.unlock();
          c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
        });
  }

  // Tavlin 1.3.0 as the user installed it.
  void install_this_build() {
    place_program(TAVLIN_PROGRAM, installed / "bin/Tavlin");
    place_program(TAVLIN_PANEL_TRUSTING_TEST_KEY, installed / "bin/tavlin-panel");
    tavlin_testing::write_file(installed / tavlin_platform::update::kManifestPath,
                               tavlin_update_testing::manifest_for("1.3.0", {}));
  }
  // Releases 1.4.0 holding this build, so that it can start once in place.
  void release_this_build() {
    release("1.4.0", {{"bin/Tavlin", program_bytes(TAVLIN_PROGRAM), 0755},
                      {"bin/tavlin-panel", program_bytes(TAVLIN_PANEL_TRUSTING_TEST_KEY), 0755}});
  }

  // Releases `version` with `files` (and a manifest signed with the tests' key).
  void release(const std::string& version, const std::vector<tavlin_update_testing::File>& files) {
    const fs::path stage = temp / "stage";
    fs::remove_all(stage);
    tavlin_update_testing::write_app(stage, version, files, &signer);
    std::string made = tavlin_update_testing::make_archive(
        tavlin_update_testing::entries_of(stage, "tavlin-" + version));
    fs::remove_all(stage);
    std::lock_guard hold(answering);
    archive = std::move(made);
    feed = R"({"version": ")" + version + R"(", "url": ")" + server->url() + "/tavlin-" + version +
           R"(.tar.gz"})";
  }

  int feed_requests() {
    int n = 0;
    for (const auto& r : server->requests()) n += r.path == "/latest.json";
    return n;
  }

  // Tavlin started as `command`, reading the feed above and working in a cache of its own.
  std::unique_ptr<Program> start(std::vector<std::string> command) {
    return std::make_unique<Program>(
        data, std::vector<std::string>{}, "xcb",
        std::vector<Program::EnvChange>{{"TAVLIN_UPDATE_FEED", server->url() + "/latest.json"},
                                        {"XDG_CACHE_HOME", cache.string()}},
        std::move(command));
  }

  // Enter on the Settings page's Updates row, again until `done`: a check that runs or a
  // release not found yet lets an Enter pass without effect.
  template <class F>
  void press_updates_row_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    do {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      key("Return");
    } while (!done());
  }

  // Opens the Settings page on the Updates row and checks the feed there.
  void check_on_the_settings_page(Program& tavlin) {
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
    ASSERT_FALSE(show_panel().empty()) << tavlin.err_text;
    key("ctrl+comma");
    key("Tab Tab Tab Tab Tab Tab Tab Tab Tab");  // from the hotkey row to the Updates row
    const int before = feed_requests();
    press_updates_row_until([&] { return eventually([&] { return feed_requests() > before; }); });
  }

  // Checks, then installs the release the check found, and lets its download through.
  void install_on_the_settings_page(Program& tavlin) {
    {
      std::lock_guard hold(answering);
      requested = std::make_shared<Gate>();
      answer = std::make_shared<Gate>();
    }
    ASSERT_NO_FATAL_FAILURE(check_on_the_settings_page(tavlin));
    // The archive is held back: no Enter reaches an installed update, which relaunches.
    press_updates_row_until([&] { return requested->wait(5s); });
    answer->open();
  }

  // Stops the program by its process id once `reached` holds, then the strace that holds
  // it there (which would otherwise keep its output open until the delay has passed).
  template <class F>
  void kill_when(Program& tavlin, F reached) {
    ASSERT_TRUE(eventually(reached)) << tavlin.err_text;
    const std::string status =
        tavlin_testing::read_file("/proc/" + std::to_string(tavlin.pid) + "/status");
    const size_t tracer = status.find("TracerPid:");
    ASSERT_NE(tracer, std::string::npos);
    const pid_t strace_pid = std::atoi(status.c_str() + tracer + std::strlen("TracerPid:"));
    ASSERT_EQ(::kill(tavlin.pid, SIGKILL), 0);
    if (strace_pid > 0) ::kill(strace_pid, SIGKILL);
    EXPECT_EQ(tavlin.wait_exit(), -1);
  }

  // The installed program run by strace, which changes the `traced` calls that name one of
  // `paths` (by default the renames that name the install path) as the injections say
  // (strace's own syntax).
  std::vector<std::string> under_strace(std::vector<std::string> injections,
                                        const std::string& traced = "rename,renameat,renameat2",
                                        std::vector<fs::path> paths = {}) {
    if (paths.empty()) paths = {installed};
    std::vector<std::string> command = {strace, "-D", "-f", "--seccomp-bpf", "-o", "/dev/null",
                                        "-e",   "trace=" + traced};
    for (const auto& path : paths) command.insert(command.end(), {"-P", path.string()});
    for (auto& i : injections) command.insert(command.end(), {"-e", "inject=" + i});
    command.push_back((installed / "bin/Tavlin").string());
    return command;
  }
};

// An update that has taken the old folder away but not yet put the new one in its place,
// and a user who starts the copy set aside.
TEST_F(UpdateOnX11, TheCopySetAsideByAStoppedUpdateGoesBackAndTheNextUpdateInstallsInPlace) {
  release("1.4.0", tavlin_update_testing::app_files("1.4.0"));
  {
    // No swap in one step, and the old folder stays aside until the kill.
    auto tavlin =
        start(under_strace({"renameat2:error=EINVAL", "rename,renameat:delay_exit=600s"}));
    ASSERT_NO_FATAL_FAILURE(install_on_the_settings_page(*tavlin));
    kill_when(*tavlin, [&] {
      return !fs::exists(installed) && bundle_version(aside) == "1.3.0" &&
             bundle_version(incoming) == "1.4.0";
    });
  }

  auto tavlin = start({(aside / "bin/Tavlin").string()});
  ASSERT_TRUE(tavlin->wait_for_err("tavlin: ready in ")) << tavlin->err_text;
  EXPECT_EQ(bundle_version(installed), "1.3.0");
  EXPECT_FALSE(fs::exists(aside));
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(tavlin->pid) + "/exe", ec),
            installed / "bin/tavlin-panel");

  ASSERT_NO_FATAL_FAILURE(install_on_the_settings_page(*tavlin));
  ASSERT_TRUE(eventually([&] { return bundle_version(installed) == "1.4.0"; }))
      << testing::PrintToString(names_in(opt));
  EXPECT_TRUE(eventually([&] { return names_in(opt) == std::vector<std::string>{"tavlin"}; }))
      << testing::PrintToString(names_in(opt));
  EXPECT_EQ(tavlin_testing::run_program({(installed / "bin/Tavlin").string()}).output,
            "Tavlin 1.4.0\n");
}

// An update stopped just after the swap, while it removes the old folder (once its manifest
// is gone), or while it copies the new folder across file systems: what it leaves beside the
// install, with or without a manifest, and the download stay until the next check, which
// finds nothing newer and removes them. A copy of the install that the user keeps under the
// name of the aside folder stays.
TEST_F(UpdateOnX11, WhatAStoppedUpdateLeavesGoesAtTheNextCheck) {
  const fs::path kOtherFileSystem = "/dev/shm";
  if (!fs::is_directory(kOtherFileSystem) || device_of(kOtherFileSystem) == device_of(temp.path()))
    GTEST_SKIP() << "needs " << kOtherFileSystem << " on another file system than " << temp.path();
  release_this_build();
  const auto half_made = [&] {
    return fs::is_directory(incoming) && !tavlin_platform::update::holds_install(incoming);
  };
  const struct {
    const char* what;
    std::vector<std::string> injections;
    std::string traced;
    std::vector<fs::path> paths;
    std::function<bool()> reached;
    const char* installed_version;
    bool cache_elsewhere = false;  // on another file system than the install
  } cases[] = {
      // The swap is done, and the thread that did it waits there until the kill.
      {"just after the swap",
       {"renameat2:delay_exit=600s"},
       "rename,renameat,renameat2",
       {installed},
       [&] { return bundle_version(installed) == "1.4.0" && bundle_version(incoming) == "1.3.0"; },
       "1.4.0"},
      {"the old folder's removal, its manifest removed",
       {"unlinkat:delay_exit=600s"},
       "unlinkat",
       {incoming / "share/tavlin"},
       [&] { return bundle_version(installed) == "1.4.0" && half_made(); },
       "1.4.0"},
      // The cache on another file system: the new folder is copied beside the install,
      // and stopped as the first program file is made there.
      {"the copy across file systems",
       {"fchmod:delay_exit=600s"},
       "fchmod",
       {incoming / "bin/Tavlin", incoming / "bin/tavlin-panel"},
       [&] {
         return fs::exists(incoming / "bin/Tavlin") || fs::exists(incoming / "bin/tavlin-panel");
       },
       "1.3.0",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<tavlin_testing::TempDir> other_file_system;
    if (c.cache_elsewhere) {
      other_file_system.emplace(kOtherFileSystem);
      cache = other_file_system->path() / "cache";
      work = cache / "tavlin/update";
    }
    {
      auto tavlin = start(under_strace(c.injections, c.traced, c.paths));
      ASSERT_NO_FATAL_FAILURE(install_on_the_settings_page(*tavlin));
      kill_when(*tavlin, c.reached);
    }
    ASSERT_TRUE(fs::exists(work));
    const fs::path users_copy = opt / ".tavlin.previous";
    fs::copy(installed, users_copy, fs::copy_options::recursive);

    {
      std::lock_guard hold(answering);
      feed = R"({"version": ")" TAVLIN_VERSION R"(", "url": "http://127.0.0.1/unused.tar.gz"})";
    }
    auto tavlin = start({(installed / "bin/Tavlin").string()});
    ASSERT_NO_FATAL_FAILURE(check_on_the_settings_page(*tavlin));
    EXPECT_TRUE(eventually([&] { return !fs::exists(incoming) && !fs::exists(work); }))
        << testing::PrintToString(names_in(opt));
    EXPECT_EQ(names_in(opt), (std::vector<std::string>{".tavlin.previous", "tavlin"}));
    EXPECT_EQ(bundle_version(installed), c.installed_version);
    EXPECT_EQ(bundle_version(users_copy), c.installed_version);

    // As the user installed it, for the next case.
    ::kill(tavlin->pid, SIGTERM);
    EXPECT_EQ(tavlin->wait_exit(), 0) << tavlin->err_text;
    fs::remove_all(users_copy);
    fs::remove_all(installed);
    install_this_build();
    release_this_build();
    cache = temp / "cache";
    work = cache / "tavlin/update";
  }
}

// Another Tavlin of this user is installing, or was stopped while it did, and holds the
// install lock: an install from the Updates row stops at once, downloads nothing, and its
// "Try again" checks the feed again rather than the row staying at "Installing".
TEST_F(UpdateOnX11, AnInstallWhileAnotherTavlinInstallsStopsAtOnce) {
  release("1.4.0", tavlin_update_testing::app_files("1.4.0"));
  const auto another = tavlin_platform::update::try_lock_install(work);
  ASSERT_TRUE(another);
  {
    std::lock_guard hold(answering);
    requested = std::make_shared<Gate>();
    answer = std::make_shared<Gate>();
  }
  answer->open();
  auto tavlin = start({(installed / "bin/Tavlin").string()});
  ASSERT_NO_FATAL_FAILURE(check_on_the_settings_page(*tavlin));
  const int checked = feed_requests();
  // Enter on the release found installs it; Enter on the failure checks again.
  press_updates_row_until([&] {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (feed_requests() == checked && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return feed_requests() > checked;
  });
  EXPECT_FALSE(requested->wait(0ms));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(bundle_version(installed), "1.3.0");
}

}  // namespace
