/*
 * Encodes and decodes the JSON lines of the protocol. Decoding parses with nlohmann with
 * exceptions turned off, so bad input gives an empty result instead of a throw. Encoding writes
 * the object text by hand around json_string, so the keys always come out in a fixed order. The
 * helper's own output (replies and regexes) then goes through escape_solidus; the application's
 * requests do not.
 */
#include "model-helper/protocol.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace tavlin_ai {
namespace {

using nlohmann::json;

// JSON text of a string value as nlohmann writes it (quotation mark, backslash and
// control characters escaped, everything else as it is); nothing for broken UTF-8.
std::optional<std::string> json_string(std::string_view text) {
  // With its default strict error handler, nlohmann's dump throws a type_error on invalid UTF-8;
  // catching it is how broken text turns into nothing.
  try {
    return json(std::string(text)).dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The helper writes a solidus as "\/". A 0x2F byte only ever stands for "/" in UTF-8,
// and in our own JSON output only inside strings, so replacing bytes is exact.
std::string escape_solidus(std::string encoded) {
  // Runs over the whole encoded line, keys included. The keys hold no '/', so only string contents
  // change: "a/b" becomes "a\/b".
  std::string out;
  out.reserve(encoded.size() + 8);
  for (char c : encoded) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

void append_integer(std::string& out, auto value) {
  // 24 bytes is enough for any 64-bit value: INT64_MIN takes 20 characters and UINT64_MAX takes 20
  // digits.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace

std::string_view kind_name(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::Text:
      return "text";
    case ReplyKind::Done:
      return "done";
    case ReplyKind::Error:
      return "error";
  }
  // Reached only for a value outside the three enumerators, which a cast could produce.
  return "error";
}

std::optional<Request> decode_request(std::string_view line) {
  // A parse failure yields a discarded value, which is not an object and so is rejected on the
  // next line.
  json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;

  auto id = value.find("id");
  auto task = value.find("task");
  auto text = value.find("text");
  auto language = value.find("language");
  if (id == value.end() || task == value.end() || text == value.end() || language == value.end()) {
    return std::nullopt;
  }
  if (!task->is_string() || !text->is_string() || !language->is_string()) return std::nullopt;

  Request request;
  // nlohmann stores a non-negative literal such as 5 as unsigned, so most ids take this branch.
  // 2^63 and above are rejected, and a float such as 1.0 fails both checks.
  if (id->is_number_unsigned()) {
    auto unsigned_id = id->get<std::uint64_t>();
    if (unsigned_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    request.id = static_cast<std::int64_t>(unsigned_id);
  } else if (id->is_number_integer()) {
    request.id = id->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  request.task = task->get_ref<const std::string&>();
  request.text = text->get_ref<const std::string&>();
  request.language = language->get_ref<const std::string&>();
  return request;
}

std::optional<std::string> encode_reply(const Reply& reply) {
  auto text = json_string(reply.text);
  if (!text) return std::nullopt;
  std::string line = "{\"id\":";
  append_integer(line, reply.id);
  line += ",\"kind\":\"";
  line += kind_name(reply.kind);
  line += "\",\"text\":";
  line += *text;
  line += "}";
  // Escaping happens before the line feed is appended, so the terminator is never touched.
  line = escape_solidus(std::move(line));
  line += '\n';
  return line;
}

std::optional<std::string> encode_regex(const Regex& regex) {
  auto pattern = json_string(regex.pattern);
  auto note = json_string(regex.note);
  if (!pattern || !note) return std::nullopt;
  std::string out = "{\"pattern\":" + *pattern + ",\"note\":" + *note + ",\"examples\":[";
  for (std::size_t i = 0; i < regex.examples.size(); ++i) {
    auto example = json_string(regex.examples[i]);
    if (!example) return std::nullopt;
    if (i > 0) out += ',';
    out += *example;
  }
  out += "]}";
  return escape_solidus(std::move(out));
}

std::optional<std::string> encode_request(std::uint64_t id, std::string_view task,
                                          std::string_view text, std::string_view language) {
  auto task_json = json_string(task);
  auto text_json = json_string(text);
  auto language_json = json_string(language);
  if (!task_json || !text_json || !language_json) return std::nullopt;
  std::string line = "{\"id\":";
  // Requests keep "/" unescaped, unlike replies.
  append_integer(line, id);
  line += ",\"task\":" + *task_json + ",\"text\":" + *text_json +
          ",\"language\":" + *language_json + "}\n";
  return line;
}

std::optional<ReceivedReply> decode_reply(std::string_view line) {
  json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  // Invalid JSON gives nothing, but valid JSON that is not an object still gives the default
  // reply: id 0 and kind Error.
  if (value.is_discarded()) return std::nullopt;
  ReceivedReply reply;
  if (!value.is_object()) return reply;

  if (auto id = value.find("id"); id != value.end()) {
    if (id->is_number_unsigned()) {
      reply.id = id->get<std::uint64_t>();
    } else if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
      reply.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
    }
  }
  if (auto text = value.find("text"); text != value.end() && text->is_string()) {
    reply.text = text->get_ref<const std::string&>();
  }
  if (auto kind = value.find("kind"); kind != value.end() && kind->is_string()) {
    const auto& name = kind->get_ref<const std::string&>();
    // Any other name, "error" included, keeps the default Error kind.
    if (name == "text") reply.kind = ReplyKind::Text;
    if (name == "done") reply.kind = ReplyKind::Done;
  }
  return reply;
}

}  // namespace tavlin_ai
