// An OpenAI-compatible model server for tests, on HttpServer: the pieces of its
// answers, and a handler that lists one model and passes chat requests on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/http_server.h"

namespace tavlin_testing {

// The head of a streamed chat answer, then its server-sent events.
std::string event_stream_head();
std::string delta_event(std::string_view content);
std::string finish_event(std::string_view reason);
std::string done_event();
// "GET /v1/models" answered with the given model ids, keeping the connection open.
std::string models_response(const std::vector<std::string>& ids);
// A whole streamed answer made of `pieces`, finished with "stop", as one response of
// known length that keeps the connection open.
std::string kept_stream_response(const std::vector<std::string>& pieces);

// Answers "/v1/models" with the model "tiny", keeping that connection alive as real
// servers do, and hands chat requests, numbered from 0, to `chat`.
HttpServer::Handler model_server(std::function<void(int, const HttpRequest&, Connection&)> chat);

// A whole streamed answer made of `pieces`, finished with "stop".
void stream(Connection& connection, const std::vector<std::string>& pieces);

}  // namespace tavlin_testing
