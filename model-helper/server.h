// The model on Linux: a local model server that speaks the OpenAI-compatible chat API
// (llama.cpp's server, Ollama), reached over loopback only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model-helper/handle.h"

namespace tavlin_ai {

// Where the server is and how to talk to it; read once at start.
struct ServerConfig {
  std::string url;    // TAVLIN_AI_URL: empty means no server, so no model
  std::string model;  // TAVLIN_AI_MODEL: empty means the first model the server lists
  std::string key;    // TAVLIN_AI_KEY: sent as a bearer token when set
};

ServerConfig config_from_environment();

// The API base of a configured server: "http://127.0.0.1:8080" gives
// "http://127.0.0.1:8080/v1"; a URL with a path keeps it ("http://[::1]:11434/v1").
// Fails with `NotEnabled` for an empty URL and `NotEligible` for one that is not http(s)
// on a loopback host.
struct ApiBase {
  std::optional<Unavailable> unusable;
  std::string url;
};
ApiBase api_base(std::string_view configured_url);

// Whether a host name or address is loopback: "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// Reads the answer to "GET {base}/models" into availability and the model to use.
Model::Probe probe_from_answer(long status, std::string_view body, std::string_view wanted_model);

// Reads a failed answer (a status other than 2xx, or an error event of a stream).
Failure failure_from_answer(long status, std::string_view body);

// The longest answer kept, in UTF-8 bytes: far more than any writing tool asks
// for (its text holds at most 6000 characters). A longer answer ends with the
// `ContextWindow` failure, the too-long message, so that a runaway server fills
// neither memory nor the pipe, where every update carries the whole answer.
// Bodies that are no event stream (errors, model lists, structured answers) are
// kept up to 1 MiB and fail the same way beyond it.
inline constexpr std::size_t kLongestAnswer = 64 << 10;

class ServerModel final : public Model {
 public:
  explicit ServerModel(ServerConfig config);

  Probe probe(CancelToken& cancel) override;
  std::optional<Failure> stream(const std::string& model, const std::string& instructions,
                                const std::string& prompt, CancelToken& cancel,
                                const Snapshot& on_snapshot) override;
  Structured respond(const std::string& model, const std::string& instructions,
                     const std::string& prompt, const nlohmann::ordered_json& schema,
                     CancelToken& cancel) override;

 private:
  ServerConfig config_;
  ApiBase base_;
};

}  // namespace tavlin_ai
