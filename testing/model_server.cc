/*
 * Builds the pieces of an OpenAI-style chat answer for tests: each streamed event is "data: " plus
 * a JSON chunk and a blank line, ended by a finish chunk and "[DONE]". stream writes them one by
 * one after a head with "Connection: close" and no length, so the client sees the answer end when
 * the connection closes. kept_stream_response puts the same events in one response with
 * Content-Length, so the connection can stay open. model_server answers the model list itself and
 * numbers chat requests for the test's callback.
 */
#include "testing/model_server.h"

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

namespace tavlin_testing {

std::string event_stream_head() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
         "Connection: close\r\n\r\n";
}

std::string delta_event(std::string_view content) {
  nlohmann::json chunk = {
      {"object", "chat.completion.chunk"},
      {"choices", {{{"index", 0}, {"delta", {{"content", content}}}, {"finish_reason", nullptr}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

std::string finish_event(std::string_view reason) {
  nlohmann::json chunk = {
      {"object", "chat.completion.chunk"},
      {"choices",
       {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", reason}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

std::string done_event() { return "data: [DONE]\n\n"; }

std::string models_response(const std::vector<std::string>& ids) {
  nlohmann::json data = nlohmann::json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  return kept_json_response(200, nlohmann::json{{"object", "list"}, {"data", data}}.dump());
}

std::string kept_stream_response(const std::vector<std::string>& pieces) {
  std::string events;
  for (const auto& piece : pieces) events += delta_event(piece);
  events += finish_event("stop") + done_event();
  // Content-Length covers every event and no "Connection: close" is added, so the handler may keep
  // the connection alive.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
         std::to_string(events.size()) + "\r\n\r\n" + events;
}

HttpServer::Handler model_server(std::function<void(int, const HttpRequest&, Connection&)> chat) {
  // Copies of the handler share this counter through the shared_ptr; it is atomic because each
  // connection runs the handler on its own thread.
  auto count = std::make_shared<std::atomic<int>>(0);
  return [chat = std::move(chat), count](const HttpRequest& request, Connection& connection) {
    // Only this exact path lists models; any other path, a query string included, goes to `chat`.
    if (request.path == "/v1/models") {
      connection.write(models_response({"tiny"}));
      // serve then reads the next request on this connection.
      connection.keep_alive();
    } else {
      chat(count->fetch_add(1), request, connection);
    }
  };
}

void stream(Connection& connection, const std::vector<std::string>& pieces) {
  // The head carries "Connection: close" and no length, so the answer ends when the connection
  // closes; the write results are ignored.
  connection.write(event_stream_head());
  for (const auto& piece : pieces) connection.write(delta_event(piece));
  connection.write(finish_event("stop"));
  connection.write(done_event());
}

}  // namespace tavlin_testing
