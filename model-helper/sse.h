// Server-sent events, as an OpenAI-compatible server streams its answer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavlin_ai {

struct SseEvent {
  std::string name;  // "message" unless the event says otherwise
  std::string data;  // the data lines joined with line feeds
};

// Splits a byte stream into events. Lines end at LF, CRLF or CR; a blank line ends an
// event; lines starting with ":" are comments. Besides the standard fields, a line
// "error: ..." (as llama.cpp's server writes it) gives an event named "error".
// A line or an event's data longer than `kLongestEvent` bytes stops the parser,
// so a runaway stream cannot grow it without bound.
class SseParser {
 public:
  static constexpr std::size_t kLongestEvent = 1 << 20;

  // Returns false to stop; the parser then ignores everything after.
  using OnEvent = std::function<bool(const SseEvent&)>;

  // Feeds the next bytes; calls `on_event` for each complete event. False once stopped.
  bool feed(std::string_view bytes, const OnEvent& on_event);
  // The stream ended: an event without its closing blank line still counts.
  bool finish(const OnEvent& on_event);
  // Whether a line or an event outgrew `kLongestEvent` (the parser stopped there).
  bool overflowed() const { return overflowed_; }

 private:
  bool line(std::string_view text, const OnEvent& on_event);
  bool dispatch(const OnEvent& on_event);

  std::string pending_;
  SseEvent event_;
  bool has_data_ = false;
  bool after_cr_ = false;
  bool stopped_ = false;
  bool overflowed_ = false;
};

}  // namespace tavlin_ai
