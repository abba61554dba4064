#include "app/launch/panel_requests.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/launch/tests/test_panel.h"
#include "testing/temp_dir.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Kind = PanelRequest::Kind;
using testing::kinds;
using testing::Panel;

TEST(PanelRequests, OnlyTheFixedWordsAndAStrictStartupIdAreTaken) {
  const std::string longest(kMaxStartupIdBytes, 'a');
  struct Case {
    std::string line;
    std::optional<PanelRequest> want;
  };
  const Case cases[] = {
      {"show", PanelRequest{Kind::Show, ""}},
      {"toggle", PanelRequest{Kind::Toggle, ""}},
      {"toggle gnome-shell/Tavlin/4521-0-host_TIME87654",
       {{Kind::Toggle, "gnome-shell/Tavlin/4521-0-host_TIME87654"}}},
      {"show host;1;2;3_TIME4", {{Kind::Show, "host;1;2;3_TIME4"}}},
      {"show " + longest, {{Kind::Show, longest}}},
      {"show " + longest + "a", std::nullopt},  // id too long
      {"", std::nullopt},
      {"Show", std::nullopt},
      {"showtoggle", std::nullopt},
      {"quit", std::nullopt},
      {"show ", std::nullopt},     // an empty id
      {"show  id", std::nullopt},  // two spaces
      {"show id more", std::nullopt},
      {"toggle\r", std::nullopt},
      {"show i\"d", std::nullopt},
      {"show i\\d", std::nullopt},
      {"show i\td", std::nullopt},
      {"show id\x1b[2J", std::nullopt},
      {"show \xc3\xa5", std::nullopt},  // not ASCII
      {std::string("show\0", 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_panel_request(c.line), c.want);
  }
}

TEST(PanelRequests, TheSecondStartSendsWhatTheListenerTakes) {
  struct Case {
    PanelRequest request;
    std::string line;
  };
  const Case cases[] = {
      {{Kind::Show, ""}, "show\n"},
      {{Kind::Toggle, "launcher-1_TIME5"}, "toggle launcher-1_TIME5\n"},
      // A launcher's id that the listener would refuse: the request goes without it.
      {{Kind::Toggle, "has space_TIME5"}, "toggle\n"},
      {{Kind::Show, std::string(kMaxStartupIdBytes + 1, 'x')}, "show\n"},
  };
  for (const auto& c : cases) {
    std::string line = panel_request_line(c.request);
    EXPECT_EQ(line, c.line);
    ASSERT_LE(line.size(), kMaxRequestBytes);
    auto parsed = parse_panel_request(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->kind, c.request.kind);
  }
}

TEST(PanelRequests, RequestsCarriedOutTogetherLeaveThePanelAsOneByOne) {
  using Change = PanelChange::Kind;
  // Each change applied to a hidden and to a shown panel; Show also takes the keyboard.
  auto apply = [](Change change, bool shown) {
    switch (change) {
      case Change::None:
        return shown;
      case Change::Toggle:
        return !shown;
      case Change::Show:
        return true;
      case Change::Hide:
        return false;
    }
    return shown;
  };
  const Change changes[] = {Change::None, Change::Toggle, Change::Show, Change::Hide};
  for (Change change : changes) {
    for (Kind next : {Kind::Show, Kind::Toggle}) {
      Change both = then(change, next);
      for (bool shown : {false, true}) {
        bool one_by_one = next == Kind::Show ? true : !apply(change, shown);
        EXPECT_EQ(apply(both, shown), one_by_one)
            << int(change) << " then " << int(next) << " on a " << (shown ? "shown" : "hidden")
            << " panel";
      }
    }
  }
  // A change that ends in a show gives the keyboard back; one that only toggles does not.
  EXPECT_EQ(then(Change::Hide, Kind::Toggle), Change::Show);
  EXPECT_EQ(then(Change::None, Kind::Toggle), Change::Toggle);
  EXPECT_EQ(then(Change::Toggle, Kind::Toggle), Change::None);
}

std::unique_ptr<PanelRequestListener> listen_at(const std::filesystem::path& socket) {
  auto listener = PanelRequestListener::listen(socket);
  EXPECT_TRUE(listener) << (listener ? "" : listener.error());
  return listener ? std::move(*listener) : nullptr;
}

// A connection to the socket; -1 when it was not taken.
int connect_to(const std::filesystem::path& socket, int flags = 0) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What came back before the listener closed the connection (at most 10 s).
std::string answer_on(int fd) {
  std::string answer;
  char buffer[64];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, size_t(n));
  }
  return answer;
}

// A client that sends raw bytes and reports what came back before the listener closed.
std::string talk(const std::filesystem::path& socket, std::string_view bytes) {
  int fd = connect_to(socket);
  EXPECT_GE(fd, 0);
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer = answer_on(fd);
  ::close(fd);
  return answer;
}

// Writes a request and leaves the connection open for its answer.
int request_on_the_way(const std::filesystem::path& socket, std::string_view line) {
  int fd = connect_to(socket);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
  return fd;
}

TEST(PanelRequests, ARequestReachesTheHandlerAndIsAnswered) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Made before start: it waits in the queue for its answer.
  int early = request_on_the_way(socket, "show\n");
  Panel panel;
  listener->start(panel.handler());
  EXPECT_EQ(answer_on(early), "ok\n");
  ::close(early);
  EXPECT_EQ(send_panel_request(socket, {Kind::Toggle, "launcher-7_TIME99"}), SendResult::Answered);
  auto changes = panel.all();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, PanelChange::Kind::Show);
  EXPECT_TRUE(changes[0].startup_ids.empty());
  EXPECT_EQ(changes[1].kind, PanelChange::Kind::Toggle);
  EXPECT_EQ(changes[1].startup_ids, std::vector<std::string>{"launcher-7_TIME99"});
  EXPECT_LE(changes[1].requested, std::chrono::steady_clock::now());

  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
  // A launcher that runs the program when nothing listens does not wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_panel_request(socket, {Kind::Show, ""}), SendResult::NoListener);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kConnectPatience);
}

TEST(PanelRequests, AnythingElseIsDroppedUnansweredAndTheNextRequestStillServed) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Panel panel;
  listener->start(panel.handler());

  const std::string dropped[] = {
      "hello\n",
      "show",                              // no line feed: cut off by the read time
      "show\nshow\n",                      // one line, and nothing after it
      std::string(kMaxRequestBytes, 's'),  // too long, with no line feed in reach
      "toggle " + std::string(kMaxRequestBytes, 'a') + "\n",
      "show bad\"id\n",
      "",  // says nothing: cut off too
  };
  for (const auto& bytes : dropped) {
    SCOPED_TRACE(bytes.substr(0, 20));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(talk(socket, bytes), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRequestReadTime + 2s);
  }
  EXPECT_TRUE(panel.all().empty());
  EXPECT_EQ(talk(socket, "toggle\n"), "ok\n");
  EXPECT_EQ(kinds(panel.all()), std::vector<PanelChange::Kind>{PanelChange::Kind::Toggle});
}

// While one change is being carried out, the requests that come wait, and are then
// carried out as the one change they come to, with every launcher's id; each is answered
// only once that change is done.
TEST(PanelRequests, RequestsThatComeWhileAChangeIsCarriedOutWaitAsOne) {
  using Change = PanelChange::Kind;
  struct Case {
    std::vector<std::string> lines;
    Change want;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {{"toggle\n", "toggle\n"}, Change::None, {}},
      {{"toggle\n", "toggle a_TIME1\n", "toggle\n"}, Change::Toggle, {"a_TIME1"}},
      {{"show\n", "toggle\n"}, Change::Hide, {}},
      {{"toggle b_TIME2\n", "show c_TIME3\n"}, Change::Show, {"b_TIME2", "c_TIME3"}},
      {{"show\n", "show\n", "show\n"}, Change::Show, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    tavlin_testing::TempDir dir;
    auto socket = dir / "tavlin.socket";
    auto listener = listen_at(socket);
    ASSERT_TRUE(listener);
    Panel panel;
    panel.hold = true;
    listener->start(panel.handler());

    int first = request_on_the_way(socket, "show\n");
    ASSERT_TRUE(panel.wait_for(1));
    std::vector<int> waiting;
    for (const auto& line : c.lines) waiting.push_back(request_on_the_way(socket, line));
    panel.let_go();
    EXPECT_EQ(answer_on(first), "ok\n");
    ::close(first);
    ASSERT_TRUE(panel.wait_for(2));
    // Not answered while their change is still being carried out.
    for (int fd : waiting) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 0);
    }
    panel.let_go();
    for (int fd : waiting) {
      EXPECT_EQ(answer_on(fd), "ok\n");
      ::close(fd);
    }
    auto changes = panel.all();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, c.want);
    EXPECT_EQ(changes[1].startup_ids, c.ids);
    EXPECT_FALSE(panel.overlapped);
  }
}

// A sender that hung up (it gave up waiting, or never meant to wait) is not carried out:
// a user who retried would otherwise get both.
TEST(PanelRequests, ARequestWhoseSenderHungUpIsDropped) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Panel panel;
  panel.hold = true;
  listener->start(panel.handler());

  int first = request_on_the_way(socket, "show\n");
  ASSERT_TRUE(panel.wait_for(1));
  ::close(request_on_the_way(socket, "toggle gone_TIME1\n"));
  int retried = request_on_the_way(socket, "toggle\n");
  panel.let_go();
  ::close(first);
  ASSERT_TRUE(panel.wait_for(2));
  panel.let_go();
  EXPECT_EQ(answer_on(retried), "ok\n");
  ::close(retried);
  auto changes = panel.all();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].kind, PanelChange::Kind::Toggle);
  EXPECT_TRUE(changes[1].startup_ids.empty());
}

// A sender that hangs up while its change is being carried out leaves the listener
// asleep until the change is done: the hang-up, which poll reports whatever it is asked,
// must not wake it over and over. Nothing happens meanwhile, so there is no event to wait
// for: the process's processor time over a while shows a listener that spins.
TEST(PanelRequests, ASenderThatHangsUpDuringItsChangeLeavesTheListenerAsleep) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Panel panel;
  panel.hold = true;
  listener->start(panel.handler());

  int sender = request_on_the_way(socket, "show\n");
  ASSERT_TRUE(panel.wait_for(1));
  ::close(sender);
  const auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto before = cpu();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(cpu() - before, 250ms);
  panel.stop_holding();

  // Still serving.
  EXPECT_EQ(send_panel_request(socket, {Kind::Toggle, ""}), SendResult::Answered);
}

// Connections that say nothing, made as fast as they can be and kept open, neither keep a
// second start out nor delay the one after the flood.
TEST(PanelRequests, AFloodOfSilentConnectionsHoldsUpNoRequest) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Panel panel;
  listener->start(panel.handler());

  std::atomic<bool> flooding = true;
  std::atomic<size_t> made = 0;
  std::thread flood([&] {
    std::deque<int> silent;
    while (flooding) {
      int fd = connect_to(socket, SOCK_NONBLOCK);
      if (fd < 0) continue;  // the queue is full for a moment
      silent.push_back(fd);
      ++made;
      // Kept open well past what the listener holds, within this process's descriptors.
      if (silent.size() > 8 * kMaxSilent) {
        ::close(silent.front());
        silent.pop_front();
      }
    }
    for (int fd : silent) ::close(fd);
  });
  while (made < 4 * kMaxSilent) std::this_thread::yield();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(send_panel_request(socket, {Kind::Toggle, ""}), SendResult::Answered) << i;
  flooding = false;
  flood.join();
  EXPECT_EQ(send_panel_request(socket, {Kind::Show, ""}), SendResult::Answered);
  EXPECT_EQ(panel.all().size(), 6u);
}

TEST(PanelRequests, ASocketLeftByACrashedInstanceIsReplacedAndNothingElse) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  {
    // Bound and never removed, as a crash leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Panel panel;
  listener->start(panel.handler());
  EXPECT_EQ(send_panel_request(socket, {Kind::Show, ""}), SendResult::Answered);

  // A later holder of the lock replaced it: ending the first leaves the new one's file.
  auto later = listen_at(socket);
  ASSERT_TRUE(later);
  later->start(panel.handler());
  listener.reset();
  EXPECT_EQ(send_panel_request(socket, {Kind::Toggle, ""}), SendResult::Answered);
  later.reset();

  // Not a socket: not ours to remove. The diagnostic says what is there and what to do.
  std::filesystem::create_directory(dir / "folder");
  tavlin_testing::write_file(dir / "file", "keep");
  std::filesystem::create_symlink(dir / "nowhere", dir / "link");
  const std::pair<std::string, std::string> others[] = {
      {"file", "a file"}, {"folder", "a folder"}, {"link", "a link"}};
  for (const auto& [name, what] : others) {
    auto other = dir / name;
    auto refused = PanelRequestListener::listen(other);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "can't listen at " + other.string() + ": " + what +
                                   " is there, not a socket; remove it so that a second start "
                                   "can reach this Tavlin");
  }
  EXPECT_EQ(tavlin_testing::read_file(dir / "file"), "keep");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(PanelRequests, TheSocketIsInTheDataFolderOrUnderAPrivateRuntimeFolder) {
  tavlin_testing::TempDir dir;
  using tavlin_testing::ScopedEnv;
  auto runtime = dir / "runtime";
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  auto open_runtime = dir / "open";
  std::filesystem::create_directory(open_runtime);
  ::chmod(open_runtime.c_str(), 0755);

  auto short_folder = dir / "data";
  std::filesystem::create_directory(short_folder);
  auto long_folder = dir / std::string(100, 'd');
  std::filesystem::create_directory(long_folder);
  struct stat st {};
  ASSERT_EQ(::stat(long_folder.c_str(), &st), 0);
  char name[64];
  std::snprintf(name, sizeof name, "tavlin-%llx-%llx.socket",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));

  struct Case {
    std::filesystem::path folder;
    const char* runtime;
    std::optional<std::filesystem::path> want;
  };
  const Case cases[] = {
      {short_folder, runtime.c_str(), short_folder / "tavlin.socket"},
      {"", runtime.c_str(), "./tavlin.socket"},
      {long_folder, runtime.c_str(), runtime / name},
      {long_folder, open_runtime.c_str(), std::nullopt},  // others may enter it
      {long_folder, "relative", std::nullopt},
      {long_folder, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string() + " " + (c.runtime ? c.runtime : "-"));
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(panel_request_socket(c.folder), c.want);
  }
}

// Runs `body` in a child process as the user nobody; its exit status.
template <class F>
int as_nobody(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!tavlin_testing::become_nobody()) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Within the private folder another user cannot reach the socket at all; these open it up
// to show that the listener does not rely on that.
TEST(PanelRequests, AnotherUsersRequestIsNeverRead) {
  if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root to become nobody";
  tavlin_testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0711);
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  ::chmod(socket.c_str(), 0666);
  Panel panel;
  listener->start(panel.handler());

  int status = as_nobody([&] {
    std::string answer = talk(socket, "toggle\n");
    return answer.empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(panel.all().empty());
  // The owner still gets through.
  EXPECT_EQ(send_panel_request(socket, {Kind::Show, ""}), SendResult::Answered);
}

TEST(PanelRequests, ASecondStartSendsNothingToAnotherUsersSocket) {
  if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root to become nobody";
  tavlin_testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0711);
  auto theirs = dir / "theirs";
  std::filesystem::create_directory(theirs);
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto socket = theirs / "tavlin.socket";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    // Listens as nobody and exits 0 only when a connection brought no bytes at all.
    ::close(ready[0]);
    if (!tavlin_testing::become_nobody()) ::_exit(100);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0666) != 0 || ::listen(fd, 1) != 0)
      ::_exit(101);
    (void)!::write(ready[1], "r", 1);
    int connection = ::accept(fd, nullptr, nullptr);
    if (connection < 0) ::_exit(102);
    char byte;
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) ::_exit(103);
    ::_exit(::recv(connection, &byte, 1, 0) == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(send_panel_request(socket, {Kind::Toggle, "secret-launch_TIME1"}),
            SendResult::NoListener);
  int status = 0;
  ::waitpid(squatter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavlin
