#include "app/ai/helper_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "model-helper/protocol.h"
#include "platform/spawn/spawn.h"
#include "store/connection.h"

namespace tavlin::ai {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for the process to end for at most `timeout`; true once it was reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(1000);
  }
}

AiReply to_reply(tavlin_ai::ReceivedReply received) {
  switch (received.kind) {
    case tavlin_ai::ReplyKind::Text:
      return {AiReply::Kind::Text, std::move(received.text)};
    case tavlin_ai::ReplyKind::Done:
      return {AiReply::Kind::Done, std::move(received.text)};
    case tavlin_ai::ReplyKind::Error:
      break;
  }
  return {AiReply::Kind::Error, std::move(received.text)};
}

}  // namespace

SpawnResult spawn_with_pipes(const std::filesystem::path& program) {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  int null_fd = -1;
  auto close_all = [&] {
    for (int* fd : {&to_child[0], &to_child[1], &from_child[0], &from_child[1], &null_fd})
      close_fd(*fd);
  };
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0 ||
      (null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
    const int error = errno;
    close_all();
    return {{}, error};
  }

  // A path without a slash names a file in the working folder, not one on PATH.
  std::string path = program.string();
  if (path.find('/') == std::string::npos) path = "./" + path;
  const std::string argv[] = {path};
  // dup2 clears close-on-exec on the child's copies; every other end closes at exec.
  const tavlin_platform::Redirect redirects[] = {
      {to_child[0], 0}, {from_child[1], 1}, {null_fd, 2}};
  auto spawned = tavlin_platform::spawn(argv, redirects);
  close_fd(to_child[0]);
  close_fd(from_child[1]);
  close_fd(null_fd);
  if (!spawned) {
    close_all();
    return {{}, spawned.error().value()};
  }
  const pid_t pid = *spawned;
  // Writes must never block the user interface: a full pipe is waited on with poll.
  int flags = ::fcntl(to_child[1], F_GETFL);
  ::fcntl(to_child[1], F_SETFL, flags | O_NONBLOCK);
  return {{pid, to_child[1], from_child[0]}, 0};
}

HelperChild::HelperChild(SpawnedChild child, uint64_t serial, std::shared_ptr<Pending> pending,
                         int stop)
    : pid_(child.pid),
      input_(child.input),
      output_(child.output),
      stop_(stop),
      serial_(serial),
      pending_(std::move(pending)) {}

std::unique_ptr<HelperChild> HelperChild::attach(SpawnedChild child, uint64_t serial,
                                                 std::shared_ptr<Pending> pending,
                                                 std::string& error) {
  auto give_up = [&](int code) {
    error = std::strerror(code);
    close_fd(child.input);
    close_fd(child.output);
    // Without its pipes the helper ends at once.
    reap_within(child.pid, std::chrono::seconds(1));
    return nullptr;
  };
  int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) return give_up(errno);
  std::unique_ptr<HelperChild> helper(new HelperChild(child, serial, pending, stop));
  {
    std::lock_guard lock(pending->lock);
    pending->reading_child = serial;
  }
  try {
    helper->reader_ = std::thread([raw = helper.get()] { raw->read_replies(); });
  } catch (const std::system_error& failure) {
    {
      std::lock_guard lock(pending->lock);
      pending->reading_child = 0;
    }
    helper->input_ = helper->output_ = -1;
    helper->finished_ = true;
    helper.reset();
    error = failure.code().message();
    close_fd(child.input);
    close_fd(child.output);
    reap_within(child.pid, std::chrono::seconds(1));
    return nullptr;
  }
  return helper;
}

HelperChild::~HelperChild() {
  close_input();
  if (reader_.joinable()) {
    // The helper ends once its input is closed; give its reader a moment to see the end
    // of its output and reap it before cutting the wait short.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!finished_.load() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stop_, &one, sizeof one);
    reader_.join();
  }
  if (!reaped_ && pid_ > 0) reap_within(pid_, std::chrono::milliseconds(0));
  close_fd(stop_);
}

bool HelperChild::write_all(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (input_ < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(input_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{input_, POLLOUT, 0};
      int ready = ::poll(&room, 1, static_cast<int>(timeout.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;  // a helper that does not read counts as failed
      continue;                      // room, or a closed pipe that the write reports
    }
    return false;  // EPIPE and the like: the helper is gone
  }
  return true;
}

void HelperChild::close_input() { close_fd(input_); }

void HelperChild::read_replies() {
  pthread_setname_np(pthread_self(), "tavlin-ai");
  std::string buffer;
  char chunk[8192];
  bool reading = true;
  while (reading) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {stop_, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) break;
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      // A last line without its line feed still counts.
      if (got == 0 && !buffer.empty()) {
        if (tavlin_store::is_valid_utf8(buffer)) route(buffer);
      }
      break;
    }
    size_t scanned = buffer.size();
    buffer.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', scanned)) != std::string::npos;) {
      std::string_view line(buffer.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = scanned = end + 1;
      if (!tavlin_store::is_valid_utf8(line)) {
        reading = false;
        break;
      }
      route(line);
    }
    buffer.erase(0, start);
  }
  close_fd(output_);
  fail_waiting();
  reap();
  finished_ = true;
}

void HelperChild::route(std::string_view line) {
  auto received = tavlin_ai::decode_reply(line);
  if (!received) return;
  uint64_t id = received->id;
  AiReply reply = to_reply(std::move(*received));
  std::lock_guard lock(pending_->lock);
  auto entry = pending_->replies.find(id);
  if (entry == pending_->replies.end() || entry->second.child != serial_) return;
  bool last = reply.kind != AiReply::Kind::Text;
  entry->second.sender.send(std::move(reply));
  if (last) pending_->replies.erase(entry);
}

void HelperChild::fail_waiting() {
  std::lock_guard lock(pending_->lock);
  if (pending_->reading_child == serial_) pending_->reading_child = 0;
  for (auto entry = pending_->replies.begin(); entry != pending_->replies.end();) {
    if (entry->second.child != serial_) {
      ++entry;
      continue;
    }
    entry->second.sender.send(AiReply::error(std::string(kStopped)));
    entry = pending_->replies.erase(entry);
  }
}

void HelperChild::reap() {
  // The output has ended, so the helper is ending (or its input is about to be closed):
  // wait for its exit, or for the owner to stop us.
  // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno != EINTR)) {
      reaped_ = true;
      break;
    }
    pollfd fds[2] = {{stop_, POLLIN, 0}, {exited, POLLIN, 0}};
    // Without a pidfd, look again every 20 ms.
    int ready = ::poll(fds, exited >= 0 ? 2 : 1, exited >= 0 ? -1 : 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
      break;
    }
  }
  close_fd(exited);
}

}  // namespace tavlin::ai
