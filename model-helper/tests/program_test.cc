// The built tavlin-ai end to end: requests on its standard input, a fake model server
// on 127.0.0.1, and the exact reply lines on its standard output.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model-helper/protocol.h"
#include "model-helper/server.h"
#include "model-helper/tests/helper_process.h"
#include "testing/model_server.h"

namespace tavlin_ai::testing {
namespace {

using namespace tavlin_testing;
using Lines = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

// encode_reply gives a line ending in a line feed, which read_line strips, so it is removed here
// to compare. The optional is dereferenced unchecked, so the reply must encode.
std::string reply_line(std::int64_t id, ReplyKind kind, const std::string& text) {
  std::string line = *encode_reply({id, kind, text});
  line.pop_back();
  return line;
}

std::string request_line(std::int64_t id, const std::string& task, const std::string& text,
                         const std::string& language = "en") {
  // The encoded request is written as is, so it carries its own line end.
  return *encode_request(static_cast<std::uint64_t>(id), task, text, language);
}

std::vector<HttpRequest> chats(HttpServer& server) {
  std::vector<HttpRequest> out;
  for (auto& request : server.requests()) {
    // Keeps only chat requests, leaving out the model list fetched by the availability check.
    if (request.path == "/v1/chat/completions") out.push_back(request);
  }
  return out;
}

TEST(Program, StreamsSnapshotsThenDone) {
  HttpServer server(model_server([](int, const HttpRequest&, Connection& connection) {
    // Three fragments give four replies: after each, a text reply with the whole text so far, then
    // a done repeating it.
    stream(connection, {"Hel", "lo", " there/"});
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}, {"TAVLIN_AI_KEY", "sekrit"}});
  ASSERT_TRUE(helper.started());
  // Line and paragraph separators travel unescaped and must not split the line.
  helper.write(
      "{\"id\":1,\"task\":\"tidy\",\"text\":\"helo\u2028there\u0085\u2029\","
      "\"language\":\"en\"}\n");
  Lines replies;
  // value_or turns a timed-out read into a visible "(none)" entry instead of failing on an empty
  // optional.
  for (int i = 0; i < 4; ++i) replies.push_back(helper.read_line().value_or("(none)"));
  // The slash comes back escaped as \/ in the reply's JSON.
  EXPECT_EQ(replies, (Lines{
                         R"({"id":1,"kind":"text","text":"Hel"})",
                         R"({"id":1,"kind":"text","text":"Hello"})",
                         R"({"id":1,"kind":"text","text":"Hello there\/"})",
                         R"({"id":1,"kind":"done","text":"Hello there\/"})",
                     }));
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  // After input closes, the child must write nothing more and exit with status 0 and empty
  // standard error.
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");

  auto sent = chats(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // TAVLIN_AI_KEY is sent as the bearer token.
  EXPECT_EQ(sent[0].headers["authorization"], "Bearer sekrit");
  auto body = nlohmann::json::parse(sent[0].body);
  EXPECT_EQ(body["model"], "tiny");
  EXPECT_EQ(body["stream"], true);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with("Fix spelling"));
  // The user message carries the text unchanged, separators included.
  EXPECT_EQ(body["messages"][1],
            (nlohmann::json{{"role", "user"}, {"content", "helo\u2028there\u0085\u2029"}}));
}

TEST(Program, NewerRequestCancelsTheRunningOne) {
  Gate first_closed;
  // Handler calls are numbered from 0. The first stream sends one fragment, then holds the
  // connection until the helper drops it.
  HttpServer server(model_server([&](int index, const HttpRequest&, Connection& connection) {
    if (index == 0) {
      connection.write(event_stream_head());
      connection.write(delta_event("One"));
      if (connection.wait_closed()) first_closed.open();
      return;
    }
    stream(connection, {"Two"});
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  helper.write(request_line(1, "explain", "first"));
  EXPECT_EQ(helper.read_line(), R"({"id":1,"kind":"text","text":"One"})");
  // A second request while the first still streams must cancel it, so request 1 gets no done or
  // error reply.
  helper.write(request_line(2, "shorter", "second"));
  EXPECT_EQ(helper.read_line(), R"({"id":2,"kind":"text","text":"Two"})");
  EXPECT_EQ(helper.read_line(), R"({"id":2,"kind":"done","text":"Two"})");
  // The gate opens only when the server saw the first connection close, which is how the
  // cancellation is confirmed.
  EXPECT_TRUE(first_closed.wait()) << "the server never saw the first request go away";
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");
}

TEST(Program, UnusableLinesLeaveTheRunningRequestAlone) {
  Gate release;
  // Every stream sends A and then waits on the gate, so request 1 stays running while the bad
  // lines arrive.
  HttpServer server(model_server([&](int, const HttpRequest&, Connection& connection) {
    connection.write(event_stream_head());
    connection.write(delta_event("A"));
    release.wait();
    connection.write(delta_event("B"));
    connection.write(done_event());
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  helper.write(request_line(1, "todos", "a and b"));
  EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Text, "A"));
  // Bad lines follow: text that is not JSON, an empty line, a JSON array, a request without a
  // language, a fractional id and a text holding the invalid UTF-8 byte 0xff. None gets a reply,
  // and none may cancel request 1.
  helper.write("not json\n\n[1]\n");
  helper.write(R"({"id":2,"task":"tidy","text":"no language"})"
               "\n");
  helper.write(R"({"id":3.5,"task":"tidy","text":"","language":"en"})"
               "\n");
  helper.write("{\"id\":4,\"task\":\"tidy\",\"text\":\"\xff\",\"language\":\"en\"}\n");
  // Ensures the child has read every bad line before the stream resumes, so a wrongful cancel
  // would already have shown.
  ASSERT_TRUE(helper.wait_input_drained());
  release.open();
  EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Text, "AB"));
  EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Done, "AB"));
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  // Only request 1 reached the server.
  EXPECT_EQ(chats(server).size(), 1u);
}

TEST(Program, ReportsAvailability) {
  HttpServer available(model_server([](int, const HttpRequest&, Connection&) {}));
  HttpServer loading([](const HttpRequest&, Connection& connection) {
    connection.write(json_response(503, R"({"error":{"code":503,"message":"Loading model"}})"));
  });
  struct Case {
    const char* name;
    Environment environment;
    std::string reply;
  };
  // Each case starts a fresh child with only its own settings, since inherited TAVLIN_AI_
  // variables are stripped. A server missing from the list and one missing the configured model
  // both give the same unavailable message.
  const Case cases[] = {
      {"no server",
       {},
       reply_line(7, ReplyKind::Error, "Set TAVLIN_AI_URL to a local model server to use this.")},
      {"not loopback",
       {{"TAVLIN_AI_URL", "http://192.0.2.1:8080"}},
       reply_line(7, ReplyKind::Error, "TAVLIN_AI_URL must name a model server on this computer.")},
      {"loading",
       {{"TAVLIN_AI_URL", loading.url()}},
       reply_line(7, ReplyKind::Error, "The local model is still loading. Try again in a while.")},
      {"refused",
       {{"TAVLIN_AI_URL", "http://127.0.0.1:" + std::to_string(refused_port())}},
       reply_line(7, ReplyKind::Error, "The local model isn't available.")},
      {"missing model",
       {{"TAVLIN_AI_URL", available.url()}, {"TAVLIN_AI_MODEL", "huge"}},
       reply_line(7, ReplyKind::Error, "The local model isn't available.")},
      {"available",
       {{"TAVLIN_AI_URL", available.url()}, {"TAVLIN_AI_MODEL", "tiny"}},
       reply_line(7, ReplyKind::Done, "available")},
  };
  for (const auto& c : cases) {
    HelperProcess helper(c.environment);
    // At 7000 characters the text is over the 6000-character limit tested below, yet a check still
    // answers, so that limit does not apply to it.
    helper.write(request_line(7, "check", std::string(7000, 'x')));
    EXPECT_EQ(helper.read_line(), c.reply) << c.name;
    helper.close_input();
    EXPECT_EQ(helper.read_to_end(), Lines{}) << c.name;
    EXPECT_EQ(helper.wait_exit(), 0) << c.name;
    EXPECT_EQ(helper.error_output(), "") << c.name;
  }
  // A check reads only the model list and never asks for a chat.
  EXPECT_EQ(chats(available).size(), 0u);
}

// A server that keeps its connections alive, lists `model` and streams "Hi" when that
// model is asked for.
HttpServer::Handler kept_model_server(const std::string& model = "tiny") {
  // Every reply keeps its connection alive, so the helper can reuse one connection for all its
  // requests.
  return [model](const HttpRequest& request, Connection& connection) {
    if (request.path == "/v1/models") {
      connection.write(models_response({model}));
    } else if (nlohmann::json::parse(request.body).value("model", "") == model) {
      connection.write(kept_stream_response({"Hi"}));
    } else {
      connection.write(kept_json_response(404, R"({"error":"model not found"})"));
    }
    connection.keep_alive();
  };
}

std::vector<std::string> paths(HttpServer& server) {
  std::vector<std::string> out;
  // Paths in arrival order, model list and chat requests alike.
  for (const auto& request : server.requests()) out.push_back(request.path);
  return out;
}

TEST(Program, ChecksTheModelOnceAndKeepsTheConnection) {
  HttpServer server(kept_model_server());
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  // Three tasks in a row share one model check and one connection.
  for (int id = 1; id <= 3; ++id) {
    helper.write(request_line(id, "tidy", "hi"));
    EXPECT_EQ(helper.read_line(), reply_line(id, ReplyKind::Text, "Hi"));
    EXPECT_EQ(helper.read_line(), reply_line(id, ReplyKind::Done, "Hi"));
  }
  // A check after successful chats is answered without a new request, so the paths below hold a
  // single /v1/models.
  helper.write(request_line(4, "check", ""));
  EXPECT_EQ(helper.read_line(), reply_line(4, ReplyKind::Done, "available"));
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(paths(server), (Lines{"/v1/models", "/v1/chat/completions", "/v1/chat/completions",
                                  "/v1/chat/completions"}));
  // One connection carried all four requests.
  EXPECT_EQ(server.connections(), 1);
}

TEST(Program, NoticesAServerThatWentAwayAfterItsCheck) {
  HttpServer::Handler loading = [](const HttpRequest&, Connection& connection) {
    connection.write(json_response(503, R"({"error":{"code":503,"message":"Loading model"}})"));
  };
  struct Case {
    const char* name;
    HttpServer::Handler replacement;  // on the same port; none: nothing listens there
    std::string configured_model;
    Lines replies;
  };
  // With no model configured, a replacement offering only other still answers, because the helper
  // asks again and takes the model listed. With tiny configured, the same replacement gives an
  // error.
  const Case cases[] = {
      {"nothing listens",
       nullptr,
       "",
       {reply_line(2, ReplyKind::Error, "The local model isn't available.")}},
      {"loading",
       loading,
       "",
       {reply_line(2, ReplyKind::Error,
                   "The local model is still loading. Try again in a while.")}},
      {"configured model gone",
       kept_model_server("other"),
       "tiny",
       {reply_line(2, ReplyKind::Error, "The local model isn't available.")}},
      {"another first model",
       kept_model_server("other"),
       "",
       {reply_line(2, ReplyKind::Text, "Hi"), reply_line(2, ReplyKind::Done, "Hi")}},
      {"restarted",
       kept_model_server(),
       "",
       {reply_line(2, ReplyKind::Text, "Hi"), reply_line(2, ReplyKind::Done, "Hi")}},
  };
  for (const auto& c : cases) {
    // Each case first proves the setup with a working server, keeping its port for the
    // replacement.
    auto first = std::make_unique<HttpServer>(kept_model_server());
    const int port = first->port();
    Environment environment{{"TAVLIN_AI_URL", first->url()}};
    if (!c.configured_model.empty())
      environment.emplace_back("TAVLIN_AI_MODEL", c.configured_model);
    HelperProcess helper(environment);
    helper.write(request_line(1, "tidy", "hi"));
    EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Text, "Hi")) << c.name;
    EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Done, "Hi")) << c.name;
    // Destroying the server closes its port and the helper's kept connection.
    first.reset();

    std::unique_ptr<HttpServer> second;
    if (c.replacement) {
      // The replacement listens on the same port, so the helper's URL now reaches it.
      second = std::make_unique<HttpServer>(c.replacement, HttpServer::Serve::Every, port);
    }
    helper.write(request_line(2, "tidy", "hi"));
    Lines got;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      // A missing reply shows as an empty line in the comparison.
      got.push_back(helper.read_line().value_or(""));
    }
    EXPECT_EQ(got, c.replies) << c.name;

    // What went wrong is not remembered: a server that is back is used at once.
    second.reset();
    second = std::make_unique<HttpServer>(kept_model_server(), HttpServer::Serve::Every, port);
    helper.write(request_line(3, "tidy", "hi"));
    EXPECT_EQ(helper.read_line(), reply_line(3, ReplyKind::Text, "Hi")) << c.name;
    EXPECT_EQ(helper.read_line(), reply_line(3, ReplyKind::Done, "Hi")) << c.name;
    helper.close_input();
    EXPECT_EQ(helper.read_to_end(), Lines{}) << c.name;
    EXPECT_EQ(helper.wait_exit(), 0) << c.name;
    EXPECT_EQ(helper.error_output(), "") << c.name;
  }
}

TEST(Program, RefusesLongTextsAndUnknownTasksBeforeTheModel) {
  HttpServer server(model_server(
      [](int, const HttpRequest&, Connection& connection) { stream(connection, {"ok"}); }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  const std::string too_long = reply_line(
      1, ReplyKind::Error, "That's too long for the local model. Select a part and try again.");
  // 6001 characters are refused and 6000 accepted, so the limit is 6000. It is checked before any
  // model request, since only request 3 reaches the server.
  helper.write(request_line(1, "tidy", std::string(6001, 'a')));
  EXPECT_EQ(helper.read_line(), too_long);
  helper.write(request_line(2, "poem", "roses"));
  // The unknown task's name is repeated in the error.
  EXPECT_EQ(helper.read_line(), reply_line(2, ReplyKind::Error, "Unknown task poem"));
  helper.write(request_line(3, "tidy", std::string(6000, 'a')));
  EXPECT_EQ(helper.read_line(), reply_line(3, ReplyKind::Text, "ok"));
  EXPECT_EQ(helper.read_line(), reply_line(3, ReplyKind::Done, "ok"));
  helper.close_input();
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(chats(server).size(), 1u);
}

TEST(Program, MapsServerAnswers) {
  // Handler calls are numbered in request order, since one helper sends the six cases one after
  // another.
  HttpServer server(model_server([](int index, const HttpRequest&, Connection& connection) {
    switch (index) {
      case 0:
        // A context-size error maps to the same too-long message used for oversized input.
        connection.write(json_response(
            400,
            R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error"}})"));
        break;
      case 1:
        connection.write(json_response(429, R"({"error":{"message":"slow down"}})"));
        break;
      case 2:
        connection.write(event_stream_head());
        connection.write(delta_event("Part"));
        // An error event after a fragment: the fragment is replied, then an error carrying the
        // server's message.
        connection.write("error: {\"error\":{\"code\":500,\"message\":\"out of memory\"}}\n\n");
        break;
      case 3:
        connection.write(event_stream_head());
        connection.write(delta_event("Nope"));
        // finish_reason content_filter becomes the declined error, even though text came first.
        connection.write(finish_event("content_filter"));
        connection.write(done_event());
        break;
      case 4:  // a stream that ends at its finish reason, without "[DONE]" or closing
        connection.write(event_stream_head());
        connection.write(delta_event("Stop"));
        connection.write(finish_event("stop"));
        // With no [DONE] and the connection held open, only the finish reason can end this reply.
        connection.wait_closed();
        break;
      default:  // the whole answer at once, as if streaming were not asked for
        // A plain JSON body with status 200 is read as the whole answer: one text reply, then
        // done.
        connection.write(json_response(
            200,
            R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Whole"},"finish_reason":"stop"}]})"));
    }
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  const std::pair<std::string, Lines> cases[] = {
      {request_line(1, "tidy", "x"),
       {reply_line(1, ReplyKind::Error,
                   "That's too long for the local model. Select a part and try again.")}},
      {request_line(2, "tidy", "x"),
       {reply_line(2, ReplyKind::Error, "The local model is busy. Try again in a moment.")}},
      {request_line(3, "tidy", "x"),
       {reply_line(3, ReplyKind::Text, "Part"),
        reply_line(3, ReplyKind::Error, "The local model couldn't answer: out of memory")}},
      {request_line(4, "tidy", "x"),
       {reply_line(4, ReplyKind::Text, "Nope"),
        reply_line(4, ReplyKind::Error, "The local model declined to answer that.")}},
      {request_line(5, "tidy", "x"),
       {reply_line(5, ReplyKind::Text, "Stop"), reply_line(5, ReplyKind::Done, "Stop")}},
      {request_line(6, "tidy", "x"),
       {reply_line(6, ReplyKind::Text, "Whole"), reply_line(6, ReplyKind::Done, "Whole")}},
  };
  for (const auto& [request, expected] : cases) {
    helper.write(request);
    Lines got;
    for (std::size_t i = 0; i < expected.size(); ++i)
      got.push_back(helper.read_line().value_or(""));
    EXPECT_EQ(got, expected) << request;
  }
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");
}

TEST(Program, CutsRunawayAnswersWithTheTooLongError) {
  // Fragments of 4096 bytes; 1024 of them make 4 MiB.
  const std::string piece(4096, 'a');
  HttpServer server(model_server([&](int index, const HttpRequest&, Connection& connection) {
    // Each writes far past every cap, until the helper goes away.
    const std::string chunk(64 << 10, 'x');
    bool open = true;
    switch (index) {
      case 0:  // an endless answer
        open = connection.write(event_stream_head());
        // Each write result tells whether the helper still holds the connection, so the loop stops
        // once it has hung up.
        for (int i = 0; open && i < 1024; ++i) open = connection.write(delta_event(piece));
        break;
      case 1:  // one endless line of the event stream
        open = connection.write(event_stream_head()) && connection.write("data: ");
        for (int i = 0; open && i < 256; ++i) open = connection.write(chunk);
        break;
      default:  // an endless structured answer
        open = connection.write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            "16777216\r\n\r\n");
        for (int i = 0; open && i < 256; ++i) open = connection.write(chunk);
    }
    connection.wait_closed();
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  const std::string too_long = "That's too long for the local model. Select a part and try again.";

  helper.write(request_line(1, "tidy", "x"));
  std::string answer;
  // Each fragment is echoed with the whole text so far, for kLongestAnswer / 4096 fragments.
  // ASSERT stops at the first mismatch instead of failing every later read.
  for (std::size_t i = 0; i < kLongestAnswer / piece.size(); ++i) {
    answer += piece;
    ASSERT_EQ(helper.read_line(), reply_line(1, ReplyKind::Text, answer)) << i;
  }
  // Past that many fragments, the answer is cut with the too-long error.
  EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Error, too_long));
  helper.write(request_line(2, "tidy", "x"));
  // Request 2 meets one event-stream line that never ends.
  EXPECT_EQ(helper.read_line(), reply_line(2, ReplyKind::Error, too_long));
  helper.write(request_line(3, "regex", "x"));
  // regex reaches the third handler case, whose structured answer is too large.
  EXPECT_EQ(helper.read_line(), reply_line(3, ReplyKind::Error, too_long));
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");
}

TEST(Program, AnswersRegexWithOneStructuredDone) {
  HttpServer server(model_server([](int, const HttpRequest&, Connection& connection) {
    // The model's JSON gives note before pattern and has no examples.
    nlohmann::json content = {{"note", "Four digits."}, {"pattern", "^\\d{4}$"}};
    nlohmann::json answer = {{"object", "chat.completion"},
                             {"choices",
                              {{{"index", 0},
                                {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                {"finish_reason", "stop"}}}}};
    connection.write(json_response(200, answer.dump()));
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  helper.write(request_line(5, "regex", "Norwegian postcodes", "nb"));
  // The done text is re-encoded in the schema's key order with an empty examples list filled in,
  // then escaped as a string inside the reply's JSON.
  EXPECT_EQ(
      helper.read_line(),
      R"({"id":5,"kind":"done","text":"{\"pattern\":\"^\\\\d{4}$\",\"note\":\"Four digits.\",\"examples\":[]}"})");
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);

  auto sent = chats(server);
  ASSERT_EQ(sent.size(), 1u);
  auto body = nlohmann::json::parse(sent[0].body);
  // regex is not streamed and asks for an answer matching the Regex schema.
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["response_format"]["type"], "json_schema");
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "Regex");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"],
            (nlohmann::json{"pattern", "note", "examples"}));
  auto system = body["messages"][0]["content"].get<std::string>();
  EXPECT_TRUE(
      system.starts_with("Write a regular expression for what the user describes (the "
                         "description may be in Norwegian Bokmål or English)."));
  // The schema's descriptions are also spelled out in the system message.
  EXPECT_NE(system.find("Two to four short strings"), std::string::npos);
  EXPECT_EQ(body["messages"][1]["content"], "Norwegian postcodes");
}

TEST(Program, ExitsQuietlyWhenInputClosesMidStream) {
  Gate closed;
  HttpServer server(model_server([&](int, const HttpRequest&, Connection& connection) {
    connection.write(event_stream_head());
    connection.write(delta_event("Half"));
    // The gate records that the helper dropped the connection once its input closed.
    if (connection.wait_closed()) closed.open();
  }));
  HelperProcess helper({{"TAVLIN_AI_URL", server.url()}});
  helper.write(request_line(1, "translate", "Hei verden", "en"));
  EXPECT_EQ(helper.read_line(), reply_line(1, ReplyKind::Text, "Half"));
  helper.close_input();
  // No error or done reply follows the partial text.
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");
  EXPECT_TRUE(closed.wait());
}

TEST(Program, ExitsAtOnceOnEmptyInput) {
  // No server is configured, and with no request none is needed; the child still exits 0 at end of
  // input.
  HelperProcess helper({});
  helper.close_input();
  EXPECT_EQ(helper.read_to_end(), Lines{});
  EXPECT_EQ(helper.wait_exit(), 0);
  EXPECT_EQ(helper.error_output(), "");
}

}  // namespace
}  // namespace tavlin_ai::testing
