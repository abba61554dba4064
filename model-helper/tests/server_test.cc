/*
 * Tests the model server's address rules and how its HTTP answers map to availability and failure
 * kinds. api_base turns a configured URL into an API base or a reason it cannot be used, and
 * is_loopback_host decides which hosts count as this machine. probe_from_answer and
 * failure_from_answer classify a status code together with its body.
 */
#include "model-helper/server.h"

#include <gtest/gtest.h>

namespace tavlin_ai {
namespace {

// An empty URL gives NotEnabled, and any non-loopback host, non-HTTP scheme or missing host gives
// NotEligible with an empty base. A missing scheme becomes http, and the scheme is lowercased
// while the host keeps its case. The query and fragment are dropped and a trailing slash is
// removed; /v1 is appended only when no path is left.
TEST(ApiBase, AcceptsOnlyHttpOnLoopback) {
  struct Case {
    const char* url;
    std::optional<Unavailable> unusable;
    const char* base;
  };
  const Case cases[] = {
      {"", Unavailable::NotEnabled, ""},
      {"http://127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080/v1"},
      {"http://127.0.0.1:8080/", std::nullopt, "http://127.0.0.1:8080/v1"},
      {"http://localhost:11434/v1/", std::nullopt, "http://localhost:11434/v1"},
      {"HTTP://LOCALHOST:11434/api/openai?x=1#top", std::nullopt,
       "http://LOCALHOST:11434/api/openai"},
      {"http://[::1]:8080", std::nullopt, "http://[::1]:8080/v1"},
      {"https://127.8.9.10", std::nullopt, "https://127.8.9.10/v1"},
      {"127.0.0.1:9000", std::nullopt, "http://127.0.0.1:9000/v1"},
      {"http://192.168.1.20:8080", Unavailable::NotEligible, ""},
      {"http://example.com", Unavailable::NotEligible, ""},
      {"http://127.0.0.1.example.com", Unavailable::NotEligible, ""},
      {"http://localhost.example.com", Unavailable::NotEligible, ""},
      {"ftp://127.0.0.1", Unavailable::NotEligible, ""},
      {"file:///tmp/socket", Unavailable::NotEligible, ""},
      {"http://", Unavailable::NotEligible, ""},
  };
  for (const auto& c : cases) {
    ApiBase base = api_base(c.url);
    EXPECT_EQ(base.unusable, c.unusable) << c.url;
    EXPECT_EQ(base.url, c.base) << c.url;
  }
}

TEST(LoopbackHost, KnowsTheLoopbackRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LocalHost.", true},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"[::1]", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"::", false},
      {"10.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"localhost.localdomain", false},
      {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_host(host), loopback) << host;
}

// With no wanted name the first listed model is used. A wanted name without a tag matches a tagged
// entry, and the model reported is the name as it was asked for. Only 503 gives NotReady; other
// statuses, an empty list or a non-JSON body give Other.
TEST(ProbeFromAnswer, MapsServerStates) {
  const char* listing = R"({"object":"list","data":[{"id":"qwen2.5:latest"},{"id":"llama3"}]})";
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::string wanted;
    std::optional<Unavailable> unavailable;
    std::string model;
  };
  const Case cases[] = {
      {"first model by default", 200, listing, "", std::nullopt, "qwen2.5:latest"},
      {"named model", 200, listing, "llama3", std::nullopt, "llama3"},
      {"name without tag", 200, listing, "qwen2.5", std::nullopt, "qwen2.5"},
      {"missing model", 200, listing, "mistral", Unavailable::Other, ""},
      {"no models", 200, R"({"data":[]})", "", Unavailable::Other, ""},
      {"loading", 503, R"({"error":{"code":503,"message":"Loading model"}})", "",
       Unavailable::NotReady, ""},
      {"not found", 404, "Not Found", "", Unavailable::Other, ""},
      {"bad key", 401, R"({"error":{"message":"Invalid API Key"}})", "", Unavailable::Other, ""},
      {"not JSON", 200, "<html>", "", Unavailable::Other, ""},
  };
  for (const auto& c : cases) {
    auto probe = probe_from_answer(c.status, c.body, c.wanted);
    EXPECT_EQ(probe.unavailable, c.unavailable) << c.name;
    EXPECT_EQ(probe.model, c.model) << c.name;
  }
}

// A context-window failure is recognized by its type, its code or the message text alone. 429 and
// 503 give Busy, and a content_filter code gives Refused. The description is the error message,
// whether nested or a plain string. Otherwise it is a fixed sentence: one that names the status
// for an empty body, and another for an error object without a message.
TEST(FailureFromAnswer, MapsServerErrors) {
  using Kind = Failure::Kind;
  struct Case {
    long status;
    std::string body;
    Kind kind;
    std::string description;
  };
  const Case cases[] = {
      {400,
       R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error"}})",
       Kind::ContextWindow, "the request exceeds the available context size, try increasing it"},
      {400,
       R"({"error":{"message":"This model's maximum context length is 8192 tokens.","code":"context_length_exceeded"}})",
       Kind::ContextWindow, "This model's maximum context length is 8192 tokens."},
      {400, R"({"error":{"message":"the request exceeds the available context size"}})",
       Kind::ContextWindow, "the request exceeds the available context size"},
      {429, R"({"error":{"message":"Too many requests"}})", Kind::Busy, "Too many requests"},
      {503, R"({"error":{"message":"no slot available","type":"unavailable_error"}})", Kind::Busy,
       "no slot available"},
      {400, R"({"error":{"message":"flagged","code":"content_filter"}})", Kind::Refused, "flagged"},
      {404, R"({"error":"model \"x\" not found, try pulling it first"})", Kind::Other,
       "model \"x\" not found, try pulling it first"},
      {500, "", Kind::Other, "The model server answered with status 500."},
      {200, R"({"error":{}})", Kind::Other, "The model server reported an error."},
  };
  for (const auto& c : cases) {
    Failure failure = failure_from_answer(c.status, c.body);
    EXPECT_EQ(failure.kind, c.kind) << c.body;
    EXPECT_EQ(failure.description, c.description) << c.body;
  }
}

}  // namespace
}  // namespace tavlin_ai
