/*
 * Tests SseParser, which turns a server-sent event stream into named events passed to a callback.
 * Bytes arrive through feed in chunks of any size. finish delivers a last event that was left
 * without a blank line, and a callback that returns false stops the parser.
 */
#include "model-helper/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlin_ai {
namespace {

// Feeds `stream` in pieces of `step` bytes and collects "name|data" per event.
std::vector<std::string> events(const std::string& stream, std::size_t step) {
  std::vector<std::string> out;
  SseParser parser;
  auto on_event = [&](const SseEvent& event) {
    out.push_back(event.name + "|" + event.data);
    return true;
  };
  // substr clamps the final piece, so the last chunk may be shorter than step.
  for (std::size_t at = 0; at < stream.size(); at += step) {
    parser.feed(std::string_view(stream).substr(at, step), on_event);
  }
  parser.finish(on_event);
  return out;
}

TEST(SseParser, SplitsEventsWhateverTheChunking) {
  using List = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string stream;
    List expected;
  };
  const Case cases[] = {
      {"two events",
       "data: {\"a\":1}\n\ndata: [DONE]\n\n",
       {"message|{\"a\":1}", "message|[DONE]"}},
      {"CRLF and CR endings",
       "data: one\r\n\r\ndata: two\r\rdata:three\n\n",
       {"message|one", "message|two", "message|three"}},
      {"multi-line data and named event", "event: ping\ndata: a\ndata: b\n\n", {"ping|a\nb"}},
      {"comments and unknown fields",
       ": keep-alive\nid: 4\nretry: 10\n\ndata: x\n\n",
       {"message|x"}},
      {"llama.cpp error line",
       "error: {\"error\":{\"message\":\"boom\"}}\n\n",
       {"error|{\"error\":{\"message\":\"boom\"}}"}},
      {"last event without blank line", "data: tail", {"message|tail"}},
      {"field without colon", "data\n\n", {"message|"}},
  };
  for (const auto& c : cases) {
    // Steps of 1 and 3 split field names, values, and a CR from its LF across feeds, while the
    // last step feeds the whole stream at once. Each step must give the same events.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, c.stream.size()}) {
      EXPECT_EQ(events(c.stream, step), c.expected) << c.name << ", step " << step;
    }
  }
}

// Once the callback refuses the first event, the rest of that feed and any later feed deliver
// nothing, and feed keeps returning false.
TEST(SseParser, StopsWhenTold) {
  SseParser parser;
  int seen = 0;
  auto stop_at_first = [&](const SseEvent&) {
    ++seen;
    return false;
  };
  EXPECT_FALSE(parser.feed("data: 1\n\ndata: 2\n\n", stop_at_first));
  EXPECT_FALSE(parser.feed("data: 3\n\n", stop_at_first));
  EXPECT_EQ(seen, 1);
}

// The prefix "data: " plus fits is exactly kLongestEvent bytes and passes, while one byte more
// overflows. Two lines of just over half the limit each overflow together, and so does an
// unterminated line longer than the limit. A stream that overflows delivers no event.
TEST(SseParser, StopsAtOverlongLinesAndEvents) {
  const std::string half(SseParser::kLongestEvent / 2 + 1, 'x');
  const std::string fits(SseParser::kLongestEvent - 6, 'x');
  const struct {
    const char* name;
    std::string stream;
    bool overflowed;
  } cases[] = {
      {"a line at the limit", "data: " + fits + "\n\n", false},
      {"one long line", "data: " + fits + "x\n\n", true},
      {"an event of long lines", "data: " + half + "\ndata: " + half + "\n\n", true},
      {"an unfinished line", std::string(SseParser::kLongestEvent + 1, 'x'), true},
  };
  for (const auto& c : cases) {
    SseParser parser;
    int seen = 0;
    // Always returns true, so only the overflow can stop delivery.
    auto on_event = [&](const SseEvent&) { return ++seen > 0; };
    parser.feed(c.stream, on_event);
    parser.finish(on_event);
    EXPECT_EQ(parser.overflowed(), c.overflowed) << c.name;
    EXPECT_EQ(seen, c.overflowed ? 0 : 1) << c.name;
  }
}

}  // namespace
}  // namespace tavlin_ai
