#include "app/launch/panel_requests.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "testing/temp_dir.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Kind = PanelRequest::Kind;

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

// Collects what the listener hands over, from its thread.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PanelRequest> requests;

  PanelRequestListener::Handler handler() {
    return [this](const PanelRequest& r) {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      changed.notify_all();
    };
  }
  std::vector<PanelRequest> all() {
    std::lock_guard lock(mutex);
    return requests;
  }
};

std::unique_ptr<PanelRequestListener> listen_at(const std::filesystem::path& socket) {
  auto listener = PanelRequestListener::listen(socket);
  EXPECT_TRUE(listener) << (listener ? "" : listener.error());
  return listener ? std::move(*listener) : nullptr;
}

// A client that sends raw bytes and reports what came back before the listener closed.
std::string talk(const std::filesystem::path& socket, std::string_view bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[64];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, size_t(n));
  }
  ::close(fd);
  return answer;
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

  // Made before start: it waits in the queue, and the second start waits for its answer.
  Received received;
  std::thread early([&] { EXPECT_TRUE(send_panel_request(socket, {Kind::Show, ""})); });
  std::this_thread::sleep_for(100ms);
  listener->start(received.handler());
  early.join();
  EXPECT_TRUE(send_panel_request(socket, {Kind::Toggle, "launcher-7_TIME99"}));
  EXPECT_EQ(received.all(),
            (std::vector<PanelRequest>{{Kind::Show, ""}, {Kind::Toggle, "launcher-7_TIME99"}}));

  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(send_panel_request(socket, {Kind::Show, ""}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kConnectPatience);
}

TEST(PanelRequests, AnythingElseIsDroppedUnansweredAndTheNextRequestStillServed) {
  tavlin_testing::TempDir dir;
  auto socket = dir / "tavlin.socket";
  auto listener = listen_at(socket);
  ASSERT_TRUE(listener);
  Received received;
  listener->start(received.handler());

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
  EXPECT_TRUE(received.all().empty());
  EXPECT_EQ(talk(socket, "toggle\n"), "ok\n");
  EXPECT_EQ(received.all().back(), (PanelRequest{Kind::Toggle, ""}));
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
  Received received;
  listener->start(received.handler());
  EXPECT_TRUE(send_panel_request(socket, {Kind::Show, ""}));

  // A later holder of the lock replaced it: ending the first leaves the new one's file.
  auto later = listen_at(socket);
  ASSERT_TRUE(later);
  later->start(received.handler());
  listener.reset();
  EXPECT_TRUE(send_panel_request(socket, {Kind::Toggle, ""}));
  later.reset();

  // Not a socket: not ours to remove.
  for (const auto& other : {dir / "file", dir / "link"}) {
    if (other.filename() == "file")
      tavlin_testing::write_file(other, "keep");
    else
      std::filesystem::create_symlink(dir / "nowhere", other);
    auto refused = PanelRequestListener::listen(other);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(other.string()), std::string::npos) << refused.error();
    EXPECT_TRUE(std::filesystem::is_symlink(other) || tavlin_testing::read_file(other) == "keep");
  }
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
  Received received;
  listener->start(received.handler());

  int status = as_nobody([&] {
    std::string answer = talk(socket, "toggle\n");
    return answer.empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(received.all().empty());
  EXPECT_TRUE(send_panel_request(socket, {Kind::Show, ""}));  // the owner still gets through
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
  EXPECT_FALSE(send_panel_request(socket, {Kind::Toggle, "secret-launch_TIME1"}));
  int status = 0;
  ::waitpid(squatter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavlin
