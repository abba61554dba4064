// A headless Wayland session for tests and benchmarks: sway (wlroots) with XWayland, on a
// runtime folder of its own, and programs run in it. sway refuses to run as root, so when
// the tests run as root the session and everything in it run as the user nobody.
//
//   tavlin::testing::SwaySession sway;
//   if (!sway.running()) GTEST_SKIP() << sway.failure();
//   sway.run("wl-copy hello");
//   pid_t pid = sway.start({"wl-paste", "--watch", "cat"}, {}, sway.dir() / "pasted");
//
// Needs no test framework, so the benchmarks use it too.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavlin::testing {

class SwaySession {
 public:
  SwaySession() {
    namespace fs = std::filesystem;
    char templ[] = "/tmp/tavlin-sway-XXXXXX";
    if (!::mkdtemp(templ)) {
      failure_ = "no temporary folder for the session";
      return;
    }
    dir_ = templ;
    if (!on_path("sway")) {
      failure_ = "sway is not installed (scripts/install-deps installs it)";
      return;
    }
    if (::geteuid() == 0) {
      passwd* nobody = ::getpwnam("nobody");
      if (!nobody) {
        failure_ = "the tests run as root and there is no user nobody to run sway as";
        return;
      }
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
    } else {
      uid_ = ::geteuid();
      gid_ = ::getegid();
    }
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "home");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    give(dir_);
    // Where programs in the session start from and what they see of it.
    std::ofstream(dir_ / "config")
        << "xwayland enable\n"
        << "exec sh -c 'printf \"%s\\n%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" "
           "> "
        << (dir_ / "session.new").string() << " && mv " << (dir_ / "session.new").string() << " "
        << (dir_ / "session").string() << "'\n";
    sway_ = start({"sway", "-c", (dir_ / "config").string()},
                  {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                  dir_ / "sway.log", /*in_session=*/false);
    // A wait for sway's first program, bounded so that a sway that never gets there is
    // reported, not waited for.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir_ / "session")) {
      int status = 0;
      if (sway_ < 0 || ::waitpid(sway_, &status, WNOHANG) == sway_) {
        sway_ = -1;
        failure_ = "sway did not start: " + tail(dir_ / "sway.log");
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        failure_ = "sway started no session within 30 s: " + tail(dir_ / "sway.log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream session(dir_ / "session");
    std::getline(session, wayland_display_);
    std::getline(session, x_display_);
    std::getline(session, sway_socket_);
    if (wayland_display_.empty() || x_display_.empty())
      failure_ = "sway's session names no Wayland or X display";
  }

  ~SwaySession() {
    for (pid_t pid : started_) stop(pid);
    if (sway_ > 0) stop(sway_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Starts a session bus of the session's user at $XDG_RUNTIME_DIR/bus, where programs sway
  // starts (swaybar) find it; the programs started after it are told its address. Like every
  // test bus it starts no service installed on the machine. False when it did not come up
  // within 30 s.
  bool start_session_bus() {
    const std::filesystem::path socket = dir_ / "run" / "bus";
    const std::string address = "unix:path=" + socket.string();
    start({"dbus-daemon", "--config-file=" + reachable(TAVLIN_TEST_BUS_CONFIG),
           "--address=" + address, "--nofork", "--nopidfile"},
          {}, dir_ / "dbus.log");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(socket)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bus_address_ = address;
    return true;
  }

  // `program` with its arguments, on a session bus of its own that starts no service
  // installed on the machine, as the X tests run it.
  std::vector<std::string> on_private_bus(std::vector<std::string> program) {
    std::vector<std::string> argv{"dbus-run-session",
                                  "--config-file=" + reachable(TAVLIN_TEST_BUS_CONFIG), "--"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
  }

  // Adds a bar with a tray to sway's configuration and has sway read it again: swaybar starts,
  // and on the session bus it is the tray's StatusNotifierWatcher and host.
  bool add_bar_with_tray() {
    std::ofstream(dir_ / "config", std::ios::app)
        << "bar {\n  id tray\n  position top\n  tray_output *\n}\n";
    return run("swaymsg reload") == 0;
  }

  bool running() const { return failure_.empty(); }
  // Why the session does not run.
  const std::string& failure() const { return failure_; }
  // The session's own folder, owned by its user.
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& wayland_display() const { return wayland_display_; }
  // The Wayland display's socket, for a client in this process (WAYLAND_DISPLAY as a path).
  std::filesystem::path wayland_socket() const { return dir_ / "run" / wayland_display_; }
  const std::string& x_display() const { return x_display_; }

  // Hands a file or folder (and what is in it) to the session's user.
  void give(const std::filesystem::path& path) const {
    if (::geteuid() != 0) return;
    (void)::chown(path.c_str(), uid_, gid_);
    if (std::filesystem::is_directory(path))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        (void)::lchown(entry.path().c_str(), uid_, gid_);
  }

  // The path by which the session's user reaches a file of ours: the file itself when every
  // folder above it lets others through, else a copy in the session's folder.
  std::string reachable(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0 || others_reach(file)) return file.string();
    fs::create_directories(dir_ / "files");
    fs::path copy = dir_ / "files" / file.filename();
    std::error_code error;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    give(dir_ / "files");
    return copy.string();
  }

  // Starts a program (looked up in PATH) in the session as its user, with the session's
  // environment and `env` ("NAME=value") added; standard output and error go to `log`, or
  // nowhere. It is ended (SIGTERM) with the session, unless waited for before.
  pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::optional<std::filesystem::path>& log = std::nullopt,
              bool in_session = true) {
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "LANG=C.UTF-8",
    };
    if (!bus_address_.empty()) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    if (in_session) {
      environment.push_back("WAYLAND_DISPLAY=" + wayland_display_);
      environment.push_back("DISPLAY=" + x_display_);
      environment.push_back("SWAYSOCK=" + sway_socket_);
    }
    // The sanitizers' settings reach the programs built with them, the leak checker's
    // suppressions where the session's user can read them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name))
        environment.push_back(std::string(name) + "=" + value);
    if (const char* value = std::getenv("LSAN_OPTIONS")) {
      std::string options = value;
      const std::string key = "suppressions=";
      if (auto at = options.find(key); at != std::string::npos) {
        size_t begin = at + key.size(), end = options.find(':', begin);
        std::string file = options.substr(begin, end == std::string::npos ? end : end - begin);
        options.replace(begin, file.size(), reachable(file));
      }
      environment.push_back("LSAN_OPTIONS=" + options);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string out = log ? log->string() : "/dev/null";
    const bool drop = ::geteuid() == 0;
    const uid_t uid = uid_;
    const gid_t gid = gid_;

    pid_t pid = ::fork();
    if (pid == 0) {
      // Only system calls from here: another thread may hold a lock the copy would keep.
      ::setpgid(0, 0);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0 || null < 0) ::_exit(126);
      if (drop && (::fchown(fd, uid, gid) != 0 || ::setgroups(0, nullptr) != 0 ||
                   ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0))
        ::_exit(126);
      ::dup2(null, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (pid > 0 && in_session) started_.push_back(pid);
    return pid;
  }

  // Runs a shell command in the session as its user; its exit status (-1 when a signal ended
  // it, -2 when it ran longer than `limit`, and was killed). Output goes to `log`, or
  // nowhere. A program that stays behind (wl-copy serving its copy) must not keep the log's
  // descriptor: redirect its output in the command.
  int run(const std::string& command,
          const std::optional<std::filesystem::path>& log = std::nullopt,
          std::chrono::seconds limit = std::chrono::seconds(30)) {
    pid_t pid = start({"sh", "-c", command}, {}, log);
    int status = wait(pid, limit);
    std::erase(started_, pid);
    return status;
  }

  // The command's standard output, trailing line feeds dropped.
  std::string output(const std::string& command) {
    auto file = dir_ / ("output-" + std::to_string(++outputs_));
    run(command, file);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Waits until the file holds `text`; false when `limit` passes first.
  static bool wait_for_text(const std::filesystem::path& file, const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::ifstream in(file);
      std::stringstream all;
      all << in.rdbuf();
      if (all.str().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits for the program to end: its exit status, -1 for a signal, -2 when `limit` passed
  // (it is killed then).
  static int wait(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Ends the program's whole group (what it started too), by force after 10 s.
  static void stop(pid_t pid) {
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    if (wait(pid, std::chrono::seconds(10)) == -2) ::kill(-pid, SIGKILL);
  }

  static bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
      if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
  }

  // Whether a user who is neither its owner nor in its group can read the file (and run it
  // when it is a program).
  static bool others_reach(const std::filesystem::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !(st.st_mode & S_IROTH)) return false;
    if ((st.st_mode & S_IXUSR) && !(st.st_mode & S_IXOTH)) return false;
    for (auto dir = std::filesystem::absolute(file).parent_path();; dir = dir.parent_path()) {
      if (::stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
      if (dir == dir.root_path()) return true;
    }
  }

  static std::string tail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
  }

  std::filesystem::path dir_;
  std::string failure_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t sway_ = -1;
  std::string wayland_display_, x_display_, sway_socket_;
  std::string bus_address_;  // once the session has a bus of its own
  std::vector<pid_t> started_;
  int outputs_ = 0;
};

}  // namespace tavlin::testing
