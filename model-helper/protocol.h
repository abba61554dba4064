// The line protocol between Tavlin and tavlin-ai: one JSON object per line, ended by
// a single line feed. Tavlin writes requests to the helper's standard input; the
// helper answers with reply lines on its standard output. Both sides link this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_ai {

// One request. `id` is echoed in every reply; `language` is a bare code ("en", "nb").
struct Request {
  std::int64_t id = 0;
  std::string task;
  std::string text;
  std::string language;

  friend bool operator==(const Request&, const Request&) = default;
};

enum class ReplyKind {
  Text,   // the whole answer so far
  Done,   // the final answer
  Error,  // a message shown to the user unchanged
};

// The wire name of a kind: "text", "done" or "error".
std::string_view kind_name(ReplyKind kind);

struct Reply {
  std::int64_t id = 0;
  ReplyKind kind = ReplyKind::Done;
  std::string text;

  friend bool operator==(const Reply&, const Reply&) = default;
};

// The error texts that say the model cannot be used at all, as the helper words them. The
// application remembers a reply with one of these as the model's availability, so both
// sides take them from here.
inline constexpr std::string_view kNoModelServer =
    "Set TAVLIN_AI_URL to a local model server to use this.";
inline constexpr std::string_view kNotThisComputer =
    "TAVLIN_AI_URL must name a model server on this computer.";
inline constexpr std::string_view kModelLoading =
    "The local model is still loading. Try again in a while.";
inline constexpr std::string_view kModelUnavailable = "The local model isn't available.";
inline constexpr std::string_view kUnavailableTexts[] = {kNoModelServer, kNotThisComputer,
                                                         kModelLoading, kModelUnavailable};

// The structured answer of the "regex" task.
struct Regex {
  std::string pattern;
  std::string note;
  std::vector<std::string> examples;

  friend bool operator==(const Regex&, const Regex&) = default;
};

// Decodes one request line (without or with its line feed). Nothing when the line is
// not a JSON object, lacks one of the four keys, has a value of another type, or an
// `id` that is not an integer in the signed 64-bit range. Other keys are ignored.
std::optional<Request> decode_request(std::string_view line);

// The helper's encoding of a reply: compact JSON with the keys `id`, `kind`, `text` in
// that order, the solidus escaped, and one line feed. Nothing when `text` is not UTF-8.
std::optional<std::string> encode_reply(const Reply& reply);

// The compact JSON text of a `Regex` (keys `pattern`, `note`, `examples`), without a
// line feed. Nothing when a text is not UTF-8.
std::optional<std::string> encode_regex(const Regex& regex);

// The application's encoding of a request: compact JSON with the keys `id`, `task`,
// `text`, `language`, escaping only what JSON requires, and one line feed. Nothing when
// a text is not UTF-8.
std::optional<std::string> encode_request(std::uint64_t id, std::string_view task,
                                          std::string_view text, std::string_view language);

// A reply as the application reads it: `id` is 0 unless the line holds a non-negative
// integer; a missing or non-string `text` is empty; a `kind` other than "text" or
// "done", a missing one included, is an error.
struct ReceivedReply {
  std::uint64_t id = 0;
  ReplyKind kind = ReplyKind::Error;
  std::string text;

  friend bool operator==(const ReceivedReply&, const ReceivedReply&) = default;
};

// Decodes one reply line; nothing when it is not valid JSON. A line that is JSON but
// not an object reads like an object without keys.
std::optional<ReceivedReply> decode_reply(std::string_view line);

}  // namespace tavlin_ai
