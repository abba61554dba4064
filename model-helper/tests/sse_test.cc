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
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, c.stream.size()}) {
      EXPECT_EQ(events(c.stream, step), c.expected) << c.name << ", step " << step;
    }
  }
}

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

}  // namespace
}  // namespace tavlin_ai
