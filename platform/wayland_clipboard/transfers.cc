#include "platform/wayland_clipboard/transfers.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/utf8.h"

namespace tavlin_platform::wayland_clipboard {

namespace {

int millis_until(Transfers::Clock::time_point deadline, Transfers::Clock::time_point now) {
  if (deadline <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

void lower(int& timeout_ms, int ms) {
  if (timeout_ms < 0 || ms < timeout_ms) timeout_ms = ms;
}

// A write to a pipe whose reader is gone raises SIGPIPE, held pending while it is blocked;
// taken here so that it never reaches the program once unblocked.
void drop_pending_sigpipe() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  timespec zero{};
  while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
  }
}

}  // namespace

void Transfers::read(int fd, WaylandCopy copy, std::shared_ptr<const std::string> own_text,
                     Clock::time_point now) {
  Read& read = reads_.emplace_back(fd, std::move(copy), std::move(own_text), now, options_);
  if (fd < 0) read.done = true;
}

void Transfers::write(int fd, std::shared_ptr<const std::string> text, Clock::time_point now) {
  writes_.emplace_back(fd, std::move(text), now + options_.transfer_timeout);
}

void Transfers::prepare(std::vector<pollfd>& fds, int& timeout_ms, Clock::time_point now) const {
  for (const Read& read : reads_) {
    if (read.done) continue;
    fds.push_back({read.fd.get(), POLLIN, 0});
    lower(timeout_ms, millis_until(std::min(read.quiet_until, read.ends_by), now));
  }
  for (const Write& write : writes_) {
    fds.push_back({write.fd.get(), POLLOUT, 0});
    lower(timeout_ms, millis_until(write.quiet_until, now));
  }
}

void Transfers::advance(Clock::time_point now) {
  for (Read& read : reads_)
    if (!read.done) advance_read(read, now);
  // The reads before the newest one that has ended are of copies the compositor replaced.
  auto newest_done =
      std::find_if(reads_.rbegin(), reads_.rend(), [](const Read& r) { return r.done; });
  for (auto read = reads_.begin(); read != newest_done.base(); ++read) {
    if (read->done || read->replaced) continue;
    read->replaced = true;
    read->ends_by = std::min(read->ends_by, read->asked + options_.replaced_grace);
    end_if_late(*read, now);
  }
  writes_.remove_if([&](Write& write) { return advance_write(write, now); });
}

void Transfers::advance_read(Read& read, Clock::time_point now) {
  WaylandCopy& copy = read.copy;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(read.fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // Refused as soon as it is known to be too long; closing stops the source.
      if (copy.text.size() + static_cast<size_t>(n) > options_.max_bytes)
        return end_read(read, WaylandCopy::Status::TooLarge);
      copy.text.append(buffer, static_cast<size_t>(n));
      read.quiet_until = now + options_.answer_timeout;
      continue;
    }
    if (n == 0) {
      if (!tavlin_base::is_valid_utf8(copy.text)) copy.text = tavlin_base::to_valid_utf8(copy.text);
      copy.own = read.own_text && *read.own_text == copy.text;
      return end_read(read, WaylandCopy::Status::Read);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return end_read(read, WaylandCopy::Status::NoAnswer);
    break;
  }
  end_if_late(read, now);
}

void Transfers::end_if_late(Read& read, Clock::time_point now) {
  if (now >= read.quiet_until || now >= read.ends_by)
    end_read(read, read.replaced ? WaylandCopy::Status::Replaced : WaylandCopy::Status::NoAnswer);
}

void Transfers::end_read(Read& read, WaylandCopy::Status status) {
  read.copy.status = status;
  if (status != WaylandCopy::Status::Read) {
    read.copy.text.clear();
    read.copy.text.shrink_to_fit();
  }
  read.done = true;
  (void)read.fd.close();
}

bool Transfers::advance_write(Write& write, Clock::time_point now) {
  const std::string& text = *write.text;
  while (write.written < text.size()) {
    ssize_t n = ::write(write.fd.get(), text.data() + write.written, text.size() - write.written);
    if (n > 0) {
      write.written += static_cast<size_t>(n);
      write.quiet_until = now + options_.transfer_timeout;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return now >= write.quiet_until;
    if (n < 0 && errno == EPIPE) drop_pending_sigpipe();
    return true;
  }
  return true;
}

std::vector<WaylandCopy> Transfers::take_finished() {
  std::vector<WaylandCopy> out;
  while (!reads_.empty() && reads_.front().done) {
    out.push_back(std::move(reads_.front().copy));
    reads_.pop_front();
  }
  return out;
}

}  // namespace tavlin_platform::wayland_clipboard
