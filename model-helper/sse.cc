/*
 * Turns raw bytes into server-sent events: `feed` cuts the bytes into lines, `line` reads each
 * line's field into the event being built, and `dispatch` hands a finished event to the callback
 * and then resets it. `finish` flushes a last unterminated line and event when the stream ends.
 * Once `stopped_` is set, by a callback returning false or by an overflow, every later call
 * returns false without parsing.
 */
#include "model-helper/sse.h"

namespace tavlin_ai {

bool SseParser::feed(std::string_view bytes, const OnEvent& on_event) {
  for (char c : bytes) {
    if (stopped_) return false;
    // A CR followed by LF counts as one line end: the CR already ended the line, so the LF is
    // skipped rather than making a blank line that would dispatch an event early.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\n' || c == '\r') {
      after_cr_ = c == '\r';
      std::string text = std::move(pending_);
      pending_.clear();
      if (!line(text, on_event)) stopped_ = true;
      continue;
    }
    // A line that reaches `kLongestEvent` bytes without an ending stops the parser and sets
    // `overflowed_` for `overflowed()`.
    if (pending_.size() == kLongestEvent) {
      overflowed_ = stopped_ = true;
      return false;
    }
    pending_ += c;
  }
  return !stopped_;
}

bool SseParser::finish(const OnEvent& on_event) {
  if (stopped_) return false;
  if (!pending_.empty()) {
    std::string text = std::move(pending_);
    pending_.clear();
    if (!line(text, on_event)) {
      stopped_ = true;
      return false;
    }
  }
  stopped_ = !dispatch(on_event);
  return !stopped_;
}

bool SseParser::line(std::string_view text, const OnEvent& on_event) {
  if (text.empty()) return dispatch(on_event);
  if (text.front() == ':') return true;
  std::string_view field = text;
  std::string_view value;
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
    // Only one leading space is dropped, so "data:  x" keeps " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data" || field == "error") {
    // The +1 allows for the joining line feed.
    if (event_.data.size() + value.size() + 1 > kLongestEvent) {
      overflowed_ = true;
      return false;
    }
    if (has_data_) event_.data += '\n';
    event_.data += value;
    has_data_ = true;
    if (field == "error") event_.name = "error";
  } else if (field == "event") {
    event_.name = value;
  }
  return true;
}

bool SseParser::dispatch(const OnEvent& on_event) {
  bool go_on = true;
  if (has_data_) {
    if (event_.name.empty()) event_.name = "message";
    go_on = on_event(event_);
  }
  event_ = {};
  has_data_ = false;
  return go_on;
}

}  // namespace tavlin_ai
