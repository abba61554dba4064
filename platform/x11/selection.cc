/*
 * Reads the CLIPBOARD selection of another X client through a private input-only window on its own
 * connection. convert asks the owner to write the data in one target to a property on that window
 * and waits for the matching SelectionNotify. It then checks the size with a zero-length property
 * read, and only afterwards fetches the bytes. An owner that answers with an INCR property is
 * handed to read_incremental, which collects the pieces one PropertyNotify at a time. targets and
 * text are built on convert, and every wait goes through wait, which drops unrelated events, so
 * calls must not overlap.
 */
#include "platform/x11/selection.h"

#include <cstdlib>
#include <cstring>

#include "base/utf8.h"

namespace tavlin_platform::selection {

namespace {

using Clock = std::chrono::steady_clock;

// Property on window_ that owners are asked to write into; convert deletes it before each request.
constexpr std::string_view kProperty = "TAVLIN_SELECTION";

// xcb replies and events are allocated with malloc, so they are released with free rather than
// delete.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The top bit marks an event another client sent with SendEvent; masking it lets such events match
// the same type as those the server generates.
uint8_t event_type(const xcb_generic_event_t* e) { return e->response_type & 0x7f; }

}  // namespace

// Each Latin-1 byte is its own code point, and UTF-8 spends one byte on code points below 0x80 and
// two on those from 0x80 to 0xFF, so reserving the input size covers the all-ASCII case.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) tavlin_base::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::unique_ptr<SelectionReader> SelectionReader::open(const char* display) {
  auto conn = x11::Connection::open(display);
  if (!conn) return nullptr;
  return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(conn)));
}

// The window is never mapped and selects only PropertyChange, which delivers the PropertyNotify
// events read_incremental waits for; its id is the requestor convert matches SelectionNotify
// against.
SelectionReader::SelectionReader(std::unique_ptr<x11::Connection> conn) : conn_(std::move(conn)) {
  xcb_connection_t* c = conn_->get();
  window_ = xcb_generate_id(c);
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, conn_->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}

SelectionReader::~SelectionReader() {
  xcb_destroy_window(conn_->get(), window_);
  xcb_flush(conn_->get());
}

// The time left is recomputed on every turn, so events read and dropped do not stretch the wait
// past deadline. A dropped event is freed and lost for good; the caller owns the returned event,
// and nullptr means the deadline passed or no event came.
template <class F>
xcb_generic_event_t* SelectionReader::wait(Clock::time_point deadline, F wanted) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return nullptr;
    xcb_generic_event_t* e = conn_->wait_for_event(left);
    if (!e) return nullptr;
    if (wanted(e)) return e;
    std::free(e);
  }
}

ReadResult SelectionReader::convert(std::string_view target, size_t max_bytes) {
  xcb_connection_t* c = conn_->get();
  const xcb_atom_t selection = conn_->atom("CLIPBOARD");
  const xcb_atom_t property = conn_->atom(kProperty);
  const xcb_atom_t target_atom = conn_->atom(target);

  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
  // A failed reply and an owner of None both count as nobody holding the selection, and no
  // conversion is asked for.
  if (!owner || owner->owner == XCB_NONE) return {ReadStatus::NoOwner, {}};

  // A late answer to an earlier request that timed out must not be taken for this one.
  while (xcb_generic_event_t* stale = xcb_poll_for_event(c)) std::free(stale);
  // Removing the property before the request keeps a value left from an earlier conversion from
  // being read as this answer.
  xcb_delete_property(c, window_, property);
  xcb_convert_selection(c, window_, selection, target_atom, property, XCB_CURRENT_TIME);
  xcb_flush(c);

  // Only a SelectionNotify for this window, selection and target ends the wait; any other event
  // arriving meanwhile is discarded.
  xcb_generic_event_t* e = wait(Clock::now() + kAnswerTimeout, [&](xcb_generic_event_t* ev) {
    if (event_type(ev) != XCB_SELECTION_NOTIFY) return false;
    auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
    return n->requestor == window_ && n->selection == selection && n->target == target_atom;
  });
  if (!e) return {ReadStatus::NoAnswer, {}};
  // An owner that cannot convert to the target answers with a property of None.
  bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property == XCB_NONE;
  std::free(e);
  if (refused) return {ReadStatus::Refused, {}};

  // The size first, without the data: a text over the limit is never fetched.
  Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  if (!head) return {ReadStatus::NoAnswer, {}};
  // The INCR type means the owner sends the data in pieces; the property then holds only a size
  // hint.
  if (head->type == conn_->atom("INCR")) return read_incremental(property, max_bytes);
  // A read of 0 words returns no data, so bytes_after is the whole size of the value.
  size_t size = head->bytes_after;
  if (size > max_bytes) {
    // The property is never read, so it is deleted here rather than left holding the data on the
    // server.
    xcb_delete_property(c, window_, property);
    xcb_flush(c);
    return {ReadStatus::TooLarge, {}};
  }
  // get_property counts its length in 32-bit units, so the size is rounded up: 5 bytes ask for 2
  // words, 8 bytes of room.
  uint32_t words = static_cast<uint32_t>((size + 3) / 4);
  // The first argument 1 deletes the property once it is read.
  Reply<xcb_get_property_reply_t> body(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
  if (!body) return {ReadStatus::NoAnswer, {}};
  auto* data = static_cast<const char*>(xcb_get_property_value(body.get()));
  int length = xcb_get_property_value_length(body.get());
  return {ReadStatus::Ok, std::string(data, static_cast<size_t>(length))};
}

// Each deletion of the property asks the owner for the next piece, each piece arrives as a new
// value announced by PropertyNotify, and a piece of length zero ends the transfer.
ReadResult SelectionReader::read_incremental(xcb_atom_t property, size_t max_bytes) {
  xcb_connection_t* c = conn_->get();
  // The INCR property holds a lower bound of the whole size.
  Reply<xcb_get_property_reply_t> hint(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
  // A hint shorter than 4 bytes is ignored and the size is then checked piece by piece.
  if (hint && xcb_get_property_value_length(hint.get()) >= 4) {
    uint32_t lower_bound = *static_cast<const uint32_t*>(xcb_get_property_value(hint.get()));
    if (lower_bound > max_bytes) {
      // The property stays, so the owner never sends a piece and gives up by itself.
      return {ReadStatus::TooLarge, {}};
    }
  }
  // Deleting the property asks for the first piece.
  xcb_delete_property(c, window_, property);
  xcb_flush(c);
  std::string out;
  const auto transfer_end = Clock::now() + kTransferTimeout;
  for (;;) {
    // Each piece gets kAnswerTimeout, but never past kTransferTimeout from the start: with 300 and
    // 2000 ms, a piece awaited at 1900 ms has only 100 ms left.
    auto deadline = std::min(transfer_end, Clock::now() + kAnswerTimeout);
    xcb_generic_event_t* e = wait(deadline, [&](xcb_generic_event_t* ev) {
      if (event_type(ev) != XCB_PROPERTY_NOTIFY) return false;
      auto* n = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      return n->window == window_ && n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!e) return {ReadStatus::NoAnswer, {}};
    std::free(e);
    Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!head) return {ReadStatus::NoAnswer, {}};
    size_t size = head->bytes_after;
    // The limit applies to the running total: with max_bytes 1000 and 800 bytes already read, a
    // pending 300-byte piece is refused.
    if (out.size() + size > max_bytes) {
      xcb_delete_property(c, window_, property);
      xcb_flush(c);
      return {ReadStatus::TooLarge, {}};
    }
    uint32_t words = static_cast<uint32_t>((size + 3) / 4);
    // Reading with the first argument 1 deletes the property, and that deletion is the request for
    // the next piece.
    Reply<xcb_get_property_reply_t> piece(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr));
    xcb_flush(c);
    if (!piece) return {ReadStatus::NoAnswer, {}};
    int length = xcb_get_property_value_length(piece.get());
    // The owner ends the transfer with an empty piece.
    if (length == 0) return {ReadStatus::Ok, std::move(out)};
    out.append(static_cast<const char*>(xcb_get_property_value(piece.get())),
               static_cast<size_t>(length));
  }
}

std::optional<std::vector<std::string>> SelectionReader::targets() {
  // The owner answers TARGETS with 32-bit atoms, capped here at 64 KiB, that is 16384 atoms.
  ReadResult read = convert("TARGETS", 64 * 1024);
  switch (read.status) {
    // No answer yields nullopt; any other failed status, such as no owner, a refusal or too large
    // a list, yields an empty list.
    case ReadStatus::NoAnswer:
      return std::nullopt;
    case ReadStatus::Ok:
      break;
    default:
      return std::vector<std::string>{};
  }
  xcb_connection_t* c = conn_->get();
  // Trailing bytes that do not make up a whole atom are ignored.
  size_t count = read.bytes.size() / 4;
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(count);
  // All name requests are sent before any reply is read, so the names cost one round trip rather
  // than one per atom.
  for (size_t i = 0; i < count; ++i) {
    uint32_t atom = 0;
    std::memcpy(&atom, read.bytes.data() + i * 4, 4);
    cookies.push_back(xcb_get_atom_name(c, atom));
  }
  std::vector<std::string> names;
  for (auto cookie : cookies) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
    // An atom whose name cannot be fetched is left out rather than failing the whole list.
    if (!reply) continue;
    names.emplace_back(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
  }
  return names;
}

// The targets are tried in order, and the first answer other than Refused is returned as it is, so
// NoOwner, NoAnswer or TooLarge stops the search.
ReadResult SelectionReader::text(size_t max_bytes, const std::vector<std::string>& offered) {
  auto offers = [&](std::string_view target) {
    for (const auto& name : offered)
      if (name == target) return true;
    return false;
  };
  for (std::string_view target : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
    // With an empty offered list each UTF-8 target is tried blindly; otherwise only those the
    // owner listed are tried.
    if (!offered.empty() && !offers(target)) continue;
    ReadResult read = convert(target, max_bytes);
    // Bytes that are not well-formed UTF-8 are replaced rather than rejected.
    if (read.status == ReadStatus::Ok && !tavlin_base::is_valid_utf8(read.bytes))
      read.bytes = tavlin_base::to_valid_utf8(read.bytes);
    if (read.status != ReadStatus::Refused) return read;
  }
  // STRING is tried only when it is listed, so an empty offered list never reaches it.
  if (offers("STRING")) {
    // Latin-1 grows in UTF-8: refuse what would pass the limit once converted.
    ReadResult read = convert("STRING", max_bytes);
    if (read.status == ReadStatus::Ok) {
      read.bytes = latin1_to_utf8(read.bytes);
      // For example, 600 bytes each from 0x80 up become 1200 bytes, over a max_bytes of 1000
      // although the raw read fit.
      if (read.bytes.size() > max_bytes) return {ReadStatus::TooLarge, {}};
    }
    return read;
  }
  // Reached when none of the three targets is listed, or when every UTF-8 target tried was refused
  // and STRING is not listed.
  return {ReadStatus::Refused, {}};
}

}  // namespace tavlin_platform::selection
