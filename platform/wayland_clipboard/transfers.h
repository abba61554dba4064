// The transfers of the Wayland clipboard's thread: reads of other programs' copies and
// writes of our own, each on a non-blocking pipe, so that none ever waits on another. Reads
// are handed back in the order they were started, each once it has ended one way or another;
// a read still running when a later one has ended is ended as Replaced once its source has
// had `replaced_grace`, so that a slow or silent source never holds back the copies made
// after it.
//
// One thread at a time, with SIGPIPE blocked on it: a reader that closes its end early
// must not end the program.
#pragma once

#include <poll.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "platform/wayland_clipboard/wayland_clipboard.h"

namespace tavlin_platform::wayland_clipboard {

class Transfers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Transfers(const Options& options) : options_(options) {}

  // Reads the copy's text from `fd` (a pipe's read end, taken over). With `own_text`, the
  // copy is ours when that is the text read. Without `fd` (-1), the copy is handed back as
  // it is, in its turn.
  void read(int fd, WaylandCopy copy, std::shared_ptr<const std::string> own_text,
            Clock::time_point now);
  // Writes `text` to `fd` (taken over) and closes it; a reader that takes nothing for
  // `transfer_timeout` is given up.
  void write(int fd, std::shared_ptr<const std::string> text, Clock::time_point now);

  // Appends the descriptors to wait on and lowers `timeout_ms` (-1: none) to the nearest
  // deadline.
  void prepare(std::vector<pollfd>& fds, int& timeout_ms, Clock::time_point now) const;
  // Moves every transfer on as far as it goes without waiting, and ends those past their
  // deadline.
  void advance(Clock::time_point now);
  // The copies whose turn has come: the ended ones before the first still running.
  std::vector<WaylandCopy> take_finished();

  bool idle() const { return reads_.empty() && writes_.empty(); }

 private:
  struct Read {
    Read(int fd, WaylandCopy copy, std::shared_ptr<const std::string> own_text,
         Clock::time_point now, const Options& options)
        : fd(fd),
          copy(std::move(copy)),
          own_text(std::move(own_text)),
          asked(now),
          quiet_until(now + options.answer_timeout),
          ends_by(now + options.transfer_timeout) {}
    tavlin_base::Descriptor fd;
    WaylandCopy copy;
    std::shared_ptr<const std::string> own_text;
    Clock::time_point asked;
    Clock::time_point quiet_until;  // the next byte is due by then
    Clock::time_point ends_by;
    bool replaced = false;  // a later read has ended: ends_by is its grace's end
    bool done = false;
  };
  struct Write {
    Write(int fd, std::shared_ptr<const std::string> text, Clock::time_point due)
        : fd(fd), text(std::move(text)), quiet_until(due) {}
    tavlin_base::Descriptor fd;
    std::shared_ptr<const std::string> text;
    size_t written = 0;
    Clock::time_point quiet_until;
  };

  void advance_read(Read& read, Clock::time_point now);
  // Ends the read when it is past its deadline.
  void end_if_late(Read& read, Clock::time_point now);
  // Closes the read's pipe; a copy not read to the end keeps no text.
  static void end_read(Read& read, WaylandCopy::Status status);
  // True when the write has ended.
  bool advance_write(Write& write, Clock::time_point now);

  Options options_;
  std::list<Read> reads_;  // in the order they were started
  std::list<Write> writes_;
};

}  // namespace tavlin_platform::wayland_clipboard
