// The Wayland clipboard as a clipboard manager sees it, through the compositor's
// data-control protocol (ext-data-control-v1, else wlroots' zwlr_data_control_manager_v1 from
// version 2): every new selection is reported with its MIME types and, when it offers text,
// the text; our own text is offered as the selection (and, when asked, the primary selection)
// whatever window has the focus.
//
//   auto board = WaylandClipboard::open({.max_bytes = 1 << 20, .concealed_types = {...}},
//                                       [](WaylandCopy copy) { /* on the clipboard's thread */ });
//   if (board) board->set_text("copied back", /*primary=*/false);
//
// It keeps a connection and a thread of its own. Transfers never block that thread: a source
// that never writes is given up after `answer_timeout`, one that writes without end at
// `max_bytes` or `transfer_timeout`, and the next copy is read meanwhile. Once a newer copy
// is done with (read, or found to have no text to read), an older one still being read is
// given up as soon as its source has had `replaced_grace`, so that a slow source never holds
// back the copies made after it. Idle, the thread sleeps in poll().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_platform::wayland_clipboard {

struct WaylandCopy {
  enum class Status {
    Read,       // `text` holds it
    NoText,     // no text type offered
    Concealed,  // a concealed type is offered: the text was not asked for
    TooLarge,   // more than max_bytes
    NoAnswer,   // the source did not write it in time
    Replaced,   // a newer copy was done with before the source had written it all
  };
  Status status = Status::NoText;
  std::string text;                // UTF-8, ill-formed parts replaced
  std::vector<std::string> types;  // the MIME types offered
  // When the compositor announced the selection.
  std::chrono::system_clock::time_point copied;
  // Our own set_text, still the selection when it was announced: its text is ours.
  bool own = false;
};

struct Options {
  size_t max_bytes = 1 << 20;
  // A copy offering any of these types is never read.
  std::vector<std::string> concealed_types;
  // How long a source may leave a transfer without a byte, and how long a whole transfer
  // may take.
  std::chrono::milliseconds answer_timeout{1000};
  std::chrono::milliseconds transfer_timeout{3000};
  // How long a source whose copy another has replaced may still take, counted from when it
  // was asked: long enough for a program on a busy desktop to be scheduled and write a short
  // text, so that copies made in quick succession are all kept.
  std::chrono::milliseconds replaced_grace{250};
};

// The text types read, the first one offered in this order.
inline constexpr std::string_view kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                  "text/plain", "TEXT", "STRING"};

class WaylandClipboard {
 public:
  // Called on the clipboard's thread for each selection after the one found at start, in
  // the order the compositor announced them.
  using Report = std::function<void(WaylandCopy)>;

  // Nullptr without a Wayland display (`display` nullptr: WAYLAND_DISPLAY, never a default
  // name) or when its compositor offers no data control.
  static std::unique_ptr<WaylandClipboard> open(Options options, Report report,
                                                const char* display = nullptr);
  // Stops the thread; no report runs after it returns.
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // Offers `text` as the selection, and with `primary` as the primary selection too (which
  // terminals paste on Shift+Insert), as text/plain;charset=utf-8, text/plain, UTF8_STRING and
  // TEXT. Returns at once, false when the compositor has closed the connection; the
  // selections change on the clipboard's thread.
  bool set_text(std::string text, bool primary);

  // The global bound: "ext_data_control_manager_v1" or "zwlr_data_control_manager_v1".
  std::string_view protocol() const;

  class Session;

 private:
  explicit WaylandClipboard(std::unique_ptr<Session> session);
  std::unique_ptr<Session> session_;
};

}  // namespace tavlin_platform::wayland_clipboard
