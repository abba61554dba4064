#include "tools/json_tool.h"

#include <unordered_map>

#include "base/json_depth.h"
#include "tools/text.h"

namespace tavlin_tools {

namespace {

using Json = nlohmann::ordered_json;

// The member vector under the ordered map, whose own lookups are linear.
Json::object_t::Container& members_of(Json& object) { return object.get_ref<Json::object_t&>(); }

// Builds the document from the reader's events. Keeps a key index per open
// object so repeated keys and large objects stay linear (the ordered map itself
// searches linearly).
class DomBuilder {
 public:
  explicit DomBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& frame = stack_.back();
    auto& members = members_of(*frame.container);
    // Small objects search their few members; larger ones keep an index.
    if (frame.keys.empty() && members.size() < kIndexFrom) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == k) {
          frame.slot = i;
          return true;
        }
      }
      frame.slot = members.size();
      members.emplace_back(std::move(k), nullptr);
      if (members.size() == kIndexFrom)
        for (size_t i = 0; i < members.size(); ++i) frame.keys.emplace(members[i].first, i);
      return true;
    }
    auto [it, inserted] = frame.keys.try_emplace(k, members.size());
    if (inserted) members.emplace_back(std::move(k), nullptr);
    frame.slot = it->second;
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    failed_ = true;
    error_position_ = position;
    error_message_ = error.what();
    return false;
  }

  bool failed() const { return failed_; }
  bool too_deep() const { return too_deep_; }
  size_t error_position() const { return error_position_; }
  const std::string& error_message() const { return error_message_; }

 private:
  static constexpr size_t kIndexFrom = 16;

  struct Frame {
    Json* container;
    std::unordered_map<std::string, size_t> keys;
    size_t slot = 0;
  };

  // Places a value where the reader is; returns where it now lives.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.container->is_array()) {
      auto& elements = frame.container->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    Json& slot = members_of(*frame.container)[frame.slot].second;
    slot = std::move(value);
    return &slot;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& empty) {
    if (stack_.size() >= static_cast<size_t>(kJsonDepthLimit)) {
      too_deep_ = failed_ = true;
      return false;
    }
    Json* container = place(std::move(empty));
    stack_.push_back(Frame{container, {}, 0});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> stack_;
  bool failed_ = false;
  bool too_deep_ = false;
  size_t error_position_ = 0;
  std::string error_message_;
};

// The reader's message without its "[json.exception…] parse error at …: " frame.
std::string bare_message(std::string_view what) {
  if (!what.empty() && what[0] == '[') {
    const size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    const size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// The byte offset of the opening bracket that goes one level too deep. Only
// called when the reader accepted everything before it, so strings are well formed.
size_t too_deep_offset(std::string_view text) {
  return tavlin_base::json_too_deep(text, kJsonDepthLimit)
      .value_or(text.empty() ? 0 : text.size() - 1);
}

// Line and column (both from 1, the column in characters) of the byte at `offset`.
void locate(std::string_view text, size_t offset, JsonProblem& problem) {
  if (offset >= text.size()) offset = text.empty() ? 0 : text.size() - 1;
  problem.line = 1;
  size_t begin = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') ++problem.line, begin = i + 1;
  }
  size_t column = 0;
  for (size_t pos = begin; pos <= offset && pos < text.size();) {
    ++column;
    pos += tavlin_base::decode_utf8(text, pos).length;
  }
  problem.column = column == 0 ? 1 : column;
}

// One pass of the reader: the value, or where and why it stopped.
struct Reading {
  Json root;
  bool ok = false;
  std::string message;
  size_t offset = 0;  // of the byte the reader stopped at
};

Reading read_once(std::string_view text) {
  Reading reading;
  DomBuilder builder(reading.root);
  try {
    reading.ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true) &&
                 !builder.failed();
  } catch (const std::exception& error) {
    // The reader reports through the builder; this is a last line of defence.
    reading.message = bare_message(error.what());
    return reading;
  }
  if (reading.ok) return reading;
  if (builder.too_deep()) {
    reading.message = "recursion limit exceeded";
    reading.offset = too_deep_offset(text);
  } else {
    reading.message = bare_message(builder.error_message());
    // The reader's position counts the bytes it read, the offending one included.
    reading.offset = builder.error_position() == 0 ? 0 : builder.error_position() - 1;
  }
  return reading;
}

// Whether the byte at `offset` lies inside a string, in a text read well up to it.
bool inside_string(std::string_view text, size_t offset) {
  bool inside = false;
  for (size_t i = 0; i < offset; ++i) {
    if (!inside)
      inside = text[i] == '"';
    else if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      inside = false;
  }
  return inside;
}

}  // namespace

tavlin_base::Expected<nlohmann::ordered_json, JsonProblem> read_json(std::string_view text) {
  Reading reading = read_once(text);
  // Outside strings the reader takes a NUL for the end of the text, so that "1\0x" would
  // read as 1. It is a stray character like any other: read again with one that the reader
  // refuses the same way, and name the NUL in its message.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos && (reading.ok || reading.offset >= nul) &&
      !inside_string(text, nul)) {
    std::string stray(text);
    stray[nul] = '\x01';
    reading = read_once(stray);
    constexpr std::string_view kShown = "<U+0001>";
    if (size_t at = reading.message.rfind(kShown); at != std::string::npos)
      reading.message.replace(at, kShown.size(), "<U+0000>");
  }
  if (reading.ok) return std::move(reading.root);
  JsonProblem problem{std::move(reading.message)};
  locate(text, reading.offset, problem);
  return tavlin_base::unexpected(std::move(problem));
}

std::string formatted_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string minified_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<OutputRow> json_tool(std::string_view trimmed) {
  if (trimmed.empty()) return {};
  auto result = read_json(trimmed);
  if (!result) {
    const JsonProblem& problem = result.error();
    return {
        {"Line " + decimal_unsigned(problem.line) + ", column " + decimal_unsigned(problem.column),
         problem.message, RowStyle::Problem}};
  }
  const Json& value = *result;
  return {{"Formatted", formatted_json(value), RowStyle::Plain},
          {"Minified", minified_json(value), RowStyle::Plain}};
}

}  // namespace tavlin_tools
