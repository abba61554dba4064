// The real program on Qt's offscreen platform: no tray, no hot key, one instance.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tests/program.h"
#include "base/files.h"
#include "store/database.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::Program;

TEST(TavlinProgram, OneInstanceAndSignalsQuitCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    tavlin_testing::TempDir dir;
    Program first(dir.path(), {});
    // Without a tray or a hot key the panel is shown at once, and the reason given.
    ASSERT_TRUE(first.wait_for_err("tavlin: neither a tray nor a global hot key is available"))
        << first.err_text;
    EXPECT_NE(first.err_text.find("tavlin: ready in "), std::string::npos) << first.err_text;

    // A second start hands its request to the first and ends, as --toggle does.
    for (std::vector<std::string> words : {std::vector<std::string>{}, {"--toggle"}}) {
      Program second(dir.path(), words);
      EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
      EXPECT_EQ(second.err_text, "");
    }

    // Under the name the desktop's tools show, though the panel program runs it.
    EXPECT_EQ(tavlin_testing::read_file("/proc/" + std::to_string(first.pid) + "/comm"),
              "Tavlin\n");

    kill(first.pid, signal);
    EXPECT_EQ(first.wait_exit(), 0) << first.err_text;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tavlin.db"));
  }
}

// A same-user process that opens connection after connection and never writes keeps no
// "Tavlin --toggle" out, while it goes on or after it stops.
TEST(TavlinProgram, AFloodOfSilentConnectionsKeepsNoSecondStartOut) {
  tavlin_testing::TempDir dir;
  Program first(dir.path(), {});
  ASSERT_TRUE(first.wait_for_err("tavlin: ready in ")) << first.err_text;
  const std::string socket = (dir / "tavlin.socket").string();

  std::atomic<bool> flooding = true;
  std::atomic<int> made = 0;
  std::thread flood([&] {
    std::deque<int> silent;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    while (flooding) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        continue;
      }
      silent.push_back(fd);
      ++made;
      if (silent.size() > 300) {
        ::close(silent.front());
        silent.pop_front();
      }
    }
    for (int fd : silent) ::close(fd);
  });
  while (made < 100) std::this_thread::yield();
  for (int round = 0; round < 2; ++round) {
    Program second(dir.path(), {"--toggle"});
    EXPECT_EQ(second.wait_exit(), 0) << round << ": " << second.err_text;
    EXPECT_EQ(second.err_text, "");
  }
  flooding = false;
  flood.join();
  Program after(dir.path(), {"--toggle"});
  EXPECT_EQ(after.wait_exit(), 0) << after.err_text;
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0) << first.err_text;
}

// The socket a killed instance leaves behind is taken over by the next one.
TEST(TavlinProgram, AfterACrashTheNextInstanceAnswersSecondStarts) {
  tavlin_testing::TempDir dir;
  {
    Program crashed(dir.path(), {});
    ASSERT_TRUE(crashed.wait_for_err("tavlin: ready in ")) << crashed.err_text;
  }  // SIGKILL
  ASSERT_TRUE(std::filesystem::is_socket(dir / "tavlin.socket"));
  Program next(dir.path(), {});
  ASSERT_TRUE(next.wait_for_err("tavlin: ready in ")) << next.err_text;
  EXPECT_EQ(next.err_text.find("can't listen"), std::string::npos) << next.err_text;
  Program second(dir.path(), {"--toggle"});
  EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
  kill(next.pid, SIGTERM);
  EXPECT_EQ(next.wait_exit(), 0) << next.err_text;
  EXPECT_FALSE(std::filesystem::exists(dir / "tavlin.socket"));
}

// Whether the program at `path` asks for the system's loader, i.e. loads shared libraries.
bool dynamically_linked(const char* path) {
  std::string elf = tavlin_testing::read_file(path);
  if (elf.size() < sizeof(Elf64_Ehdr)) return true;
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  for (size_t i = 0; i < header.e_phnum; ++i) {
    const size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof(Elf64_Phdr) > elf.size()) return true;
    Elf64_Phdr segment;
    std::memcpy(&segment, elf.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// What a second start runs reaches the running instance before any library of the
// toolkit, the desktop or the database is loaded: linked on its own (a release build), or
// loading only what the system's loader lists here (a sanitized build).
TEST(TavlinProgram, ASecondStartLoadsNoToolkitLibrary) {
  if (!dynamically_linked(TAVLIN_PROGRAM)) return;
  tavlin_testing::TempDir dir;
  Program loader(dir / "data", {"--toggle"}, "offscreen", {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  EXPECT_EQ(loader.wait_exit(), 0) << loader.err_text;
  ASSERT_NE(loader.out_text.find("libc.so"), std::string::npos) << loader.out_text;
  for (const char* library : {"libQt", "libxcb", "libX11", "libicu", "libsqlite", "libdbus",
                              "libfontconfig", "libcurl", "libssl", "libcrypto"})
    EXPECT_EQ(loader.out_text.find(library), std::string::npos) << library << " in\n"
                                                                << loader.out_text;
}

// "--help" and "--version" print and end, with nothing started and nothing made on disk,
// also without a display.
TEST(TavlinProgram, HelpAndVersionPrintAndEnd) {
  tavlin_testing::TempDir dir;
  for (const char* word : {"--help", "--version"}) {
    Program program(dir / "data", {word}, nullptr, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(program.wait_exit(), 0) << word;
    EXPECT_EQ(program.err_text, "") << word;
    if (std::string_view(word) == "--version") {
      EXPECT_EQ(program.out_text, "Tavlin " TAVLIN_VERSION "\n");
    } else {
      EXPECT_EQ(program.out_text.rfind("Usage: Tavlin [--toggle | --bench [RUNS] | --help | "
                                       "--version]\n",
                                       0),
                0u)
          << program.out_text;
      for (const char* named : {"--toggle", "--bench [RUNS]", "TAVLIN_DATA_DIR", "DISPLAY"})
        EXPECT_NE(program.out_text.find(named), std::string::npos) << named;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

// A running instance that does not answer (here: a lock held without a socket, by a holder
// that does not name itself) keeps the second start out, with the reason.
TEST(TavlinProgram, AnInstanceThatCannotBeReachedStillKeepsASecondOneOut) {
  tavlin_testing::TempDir dir;
  std::filesystem::create_directories(dir / "data");
  int lock = ::open((dir / "data" / "tavlin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Program second(dir / "data", {"--toggle"});
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_EQ(second.err_text, "tavlin: Tavlin is running with the data folder " +
                                 (dir / "data").string() + " but is not answering\n");
  ::close(lock);
}

// Qt would abort on its own; the program says what it needs, in one line, before Qt starts,
// and before it makes anything on disk.
TEST(TavlinProgram, WithoutAnXDisplayItSaysSoInOneLineAndEnds) {
  tavlin_testing::TempDir dir;
  // A folder that was used before keeps its lock file: it is left as it is too.
  std::filesystem::create_directories(dir / "used");
  tavlin_testing::write_file(dir / "used" / "tavlin.lock", "");
  for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
    for (const char* folder : {"data", "used"}) {
      SCOPED_TRACE(std::string(display ? display : "no DISPLAY") + " " + folder);
      Program program(dir / folder, {}, nullptr,
                      {{"DISPLAY", display ? std::optional<std::string>(display) : std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt}});
      EXPECT_EQ(program.wait_exit(), 1);
      EXPECT_EQ(
          program.err_text,
          std::string("tavlin: ") +
              (display ? "can't open the X display :4711" : "no X display (DISPLAY is not set)") +
              ": Tavlin needs an X11 session, or XWayland in a Wayland session\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  std::vector<std::string> used;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "used"))
    used.push_back(entry.path().filename().string());
  EXPECT_EQ(used, std::vector<std::string>{"tavlin.lock"});

  // A running instance still takes a second start that has no display.
  Program running(dir / "used", {}, "offscreen", {{"DISPLAY", std::nullopt}});
  ASSERT_TRUE(running.wait_for_err("tavlin: ready in ")) << running.err_text;
  for (std::vector<std::string> words : {std::vector<std::string>{}, {"--toggle"}}) {
    Program second(dir / "used", words, nullptr,
                   {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
    EXPECT_EQ(second.err_text, "");
  }
  kill(running.pid, SIGTERM);
  EXPECT_EQ(running.wait_exit(), 0) << running.err_text;

  // A platform the user chose needs no X display.
  Program offscreen(dir / "other", {}, "offscreen", {{"DISPLAY", std::nullopt}});
  EXPECT_TRUE(offscreen.wait_for_err("tavlin: ready in ")) << offscreen.err_text;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The clip history inside was readable by every user. The notes folder lies inside the data
// folder here (the default with TAVLIN_DATA_DIR), and its files keep their modes.
TEST(TavlinProgram, AnOpenDataFolderIsMadePrivateAtStart) {
  tavlin_testing::TempDir dir;
  auto data = dir / "data";
  std::filesystem::create_directories(data / "Notes");
  tavlin_testing::write_file(data / "Notes" / "Open.md", "# Open\n");
  ::chmod((data / "Notes").c_str(), 0755);
  ::chmod((data / "Notes" / "Open.md").c_str(), 0666);
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm"}) {
    tavlin_testing::write_file(data / name, "");
    ::chmod((data / name).c_str(), 0666);
  }
  ::chmod(data.c_str(), 0777);

  Program program(data, {});
  ASSERT_TRUE(program.wait_for_err("tavlin: ready in ")) << program.err_text;
  const std::string said = "tavlin: the data folder " + data.string() +
                           " was open to other users; it is closed to them now\n";
  EXPECT_NE(program.err_text.find(said), std::string::npos) << program.err_text;
  EXPECT_EQ(program.err_text.find("open to other users"),
            program.err_text.rfind("open to other users"));
  EXPECT_EQ(mode_of(data), 0700u);
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm", "tavlin.lock"})
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(data / "Notes"), 0755u);
  EXPECT_EQ(mode_of(data / "Notes" / "Open.md"), 0666u);
  kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text;
  EXPECT_EQ(program.err_text.find("open to other users"),
            program.err_text.rfind("open to other users"));
}

// A font configuration that never finishes loading holds launch up: fontconfig reads it
// from a pipe whose writer sends nothing.
TEST(TavlinProgram, ASignalDuringASlowLaunchEndsItAtOnce) {
  for (int signal : {SIGTERM, SIGINT}) {
    tavlin_testing::TempDir dir;
    auto fifo = dir / "fonts.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    tavlin_testing::ScopedEnv fonts("FONTCONFIG_FILE", fifo.c_str());
    Program slow(dir / "data", {});
    // The writer's end opens once the program has opened the reader's.
    int writer = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(writer, 0) << "the program never read its font configuration";

    kill(slow.pid, signal);
    EXPECT_EQ(slow.wait_exit_within(std::chrono::seconds(20)), 128 + signal) << slow.err_text;
    EXPECT_EQ(slow.err_text.find("tavlin: ready in "), std::string::npos) << slow.err_text;
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(dir / "data" / "tavlin.socket")));
    ::close(writer);
  }
}

TEST(TavlinProgram, ALockThatCannotBeTakenStopsBeforeTheDatabase) {
  tavlin_testing::TempDir dir;
  // A name that would break the line, were it printed raw.
  auto data = dir / "Tavlin\n\x1b[2J";
  std::filesystem::create_directories(data / "tavlin.lock");
  ::chmod(data.c_str(), 0700);
  Program program(data, {});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.err_text, "tavlin: can't lock " + dir.path().string() +
                                  "/Tavlin\\n\\x1b[2J/tavlin.lock: Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(data / "tavlin.db"));
}

// No lock is needed when the database cannot be in the folder either.
TEST(TavlinProgram, ADataFolderThatCannotBeMadeRunsOnAMemoryDatabase) {
  tavlin_testing::TempDir dir;
  tavlin_testing::write_file(dir / "file", "a file where the folder should be");
  Program program(dir / "file" / "Tavlin", {});
  ASSERT_TRUE(program.wait_for_err("tavlin: ready in ")) << program.err_text;
  EXPECT_NE(program.err_text.find("tavlin: can't open the database in "), std::string::npos)
      << program.err_text;
  kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text;
}

// Downloads, updates, the Hash tool and the Calendar open their libraries when first used:
// a start maps none of them (nor what they link: TLS, Kerberos, LDAP, compressors), also
// once the panel is up. A stale exchange rate would fetch at once, so fetches are off.
TEST(TavlinProgram, StartsWithoutTheLibrariesOfDownloadsUpdatesDigestsAndCalendars) {
  tavlin_testing::TempDir dir;
  ASSERT_TRUE(tavlin_store::open(dir.path())
                  .execute_batch("INSERT INTO settings VALUES ('fetch_rates', '0');"));
  Program program(dir.path(), {});
  ASSERT_TRUE(program.wait_for_err("tavlin: ready in ")) << program.err_text;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto maps = tavlin_base::read_file("/proc/" + std::to_string(program.pid) + "/maps", 1 << 24);
  ASSERT_TRUE(maps);
  for (const char* library :
       {"libcurl", "libssl", "libcrypto", "libgnutls", "libarchive", "libical"})
    EXPECT_EQ(maps->find(library), std::string::npos) << library << " is mapped at start";
  kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text;
}

// The bench ends the process itself; its socket goes with it, as on a quit.
TEST(TavlinProgram, BenchWithZeroRunsPrintsNothingAndFails) {
  tavlin_testing::TempDir dir;
  Program bench(dir.path(), {"--bench", "0"});
  EXPECT_EQ(bench.wait_exit(), 1);
  EXPECT_EQ(bench.out_text, "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tavlin.socket")));
}

TEST(TavlinProgram, BenchReportsItsRuns) {
  tavlin_testing::TempDir dir;
  Program bench(dir.path(), {"--bench", "3"});
  int status = bench.wait_exit();
  EXPECT_TRUE(status == 0 || status == 1) << status;
  EXPECT_EQ(bench.out_text.rfind("hotkey to first frame, 3 runs: p50 ", 0), 0u) << bench.out_text;
  EXPECT_NE(bench.out_text.find(" of 3 under 50 ms\n"), std::string::npos) << bench.out_text;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tavlin.socket")));
}

}  // namespace
