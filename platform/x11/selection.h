// Reading the CLIPBOARD selection of another client, bounded in time and size: an owner
// that does not answer is given up on, and a text over the limit is refused as soon as
// its size is known, never read whole.
//
//   auto reader = selection::SelectionReader::open();
//   auto targets = reader->targets();                 // {"TARGETS", "UTF8_STRING", ...}
//   auto text = reader->text(1 << 20);                // the UTF-8 text, or why not
//
// It keeps a connection and an unmapped window of its own; one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/connection.h"

namespace tavlin_platform::selection {

// How long an owner may take to answer one request (or to send the next piece of a large
// transfer), and how long a whole transfer may take.
inline constexpr std::chrono::milliseconds kAnswerTimeout{300};
inline constexpr std::chrono::milliseconds kTransferTimeout{2000};

enum class ReadStatus {
  Ok,
  NoOwner,   // nobody holds the selection
  Refused,   // the owner does not offer that target
  TooLarge,  // more bytes than allowed
  NoAnswer,  // the owner did not answer in time
};

struct ReadResult {
  ReadStatus status = ReadStatus::NoOwner;
  std::string bytes;  // with Ok: the converted data
};

class SelectionReader {
 public:
  // Nullptr without an X server.
  static std::unique_ptr<SelectionReader> open(const char* display = nullptr);
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // The selection converted to `target`, at most `max_bytes` of it.
  ReadResult convert(std::string_view target, size_t max_bytes);

  // The names of the targets the owner offers; an empty list when it offers none or
  // nobody owns the selection, none when the owner did not answer.
  std::optional<std::vector<std::string>> targets();

  // The selection's plain text as UTF-8: the first of UTF8_STRING, "text/plain;charset=utf-8"
  // and STRING (Latin-1) that `offered` holds, UTF8_STRING when `offered` is empty.
  // Ill-formed UTF-8 is replaced the way base/utf8 does.
  ReadResult text(size_t max_bytes, const std::vector<std::string>& offered = {});

  x11::Connection& connection() { return *conn_; }

 private:
  explicit SelectionReader(std::unique_ptr<x11::Connection> conn);
  // Waits for an event that `wanted` accepts until `deadline`; the others are dropped.
  template <class F>
  xcb_generic_event_t* wait(std::chrono::steady_clock::time_point deadline, F wanted);
  ReadResult read_incremental(xcb_atom_t property, size_t max_bytes);

  std::unique_ptr<x11::Connection> conn_;
  xcb_window_t window_ = 0;
};

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace tavlin_platform::selection
