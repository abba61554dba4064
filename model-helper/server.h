// The model on Linux: a local model server that speaks the OpenAI-compatible chat API
// (llama.cpp's server, Ollama), reached over loopback only.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A model served over HTTP. A successful check of "GET {base}/models" is remembered for
// `kRecheckAfter`, so requests in that time go straight to the chat call; a failed model
// call (anything but a cancellation) makes the next request check again. Transfer handles
// are kept with their open connections for the next exchange, so a server that keeps
// connections alive is not reconnected to for every request.
class ServerModel final : public Model {
 public:
  explicit ServerModel(ServerConfig config);
  ~ServerModel() override;
  ServerModel(const ServerModel&) = delete;
  ServerModel& operator=(const ServerModel&) = delete;

  static constexpr std::chrono::seconds kRecheckAfter{30};

  Probe probe(CancelToken& cancel) override;
  std::optional<Failure> stream(const std::string& model, const std::string& instructions,
                                const std::string& prompt, CancelToken& cancel,
                                const Snapshot& on_snapshot) override;
  Structured respond(const std::string& model, const std::string& instructions,
                     const std::string& prompt, const nlohmann::ordered_json& schema,
                     CancelToken& cancel) override;

 private:
  struct Session;  // one transfer handle and the connections it keeps
  struct SessionDeleter {
    void operator()(Session* session) const;
  };
  using SessionPtr = std::unique_ptr<Session, SessionDeleter>;
  SessionPtr take_session();
  void give_back(SessionPtr session);
  void forget();
  std::optional<Failure> stream_on(Session& session, const std::string& model,
                                   const std::string& instructions, const std::string& prompt,
                                   CancelToken& cancel, const Snapshot& on_snapshot);
  Structured respond_on(Session& session, const std::string& model, const std::string& instructions,
                        const std::string& prompt, const nlohmann::ordered_json& schema,
                        CancelToken& cancel);

  ServerConfig config_;
  ApiBase base_;
  std::mutex mutex_;
  std::vector<SessionPtr> idle_;  // sessions no exchange uses now
  struct Known {
    std::string model;
    std::chrono::steady_clock::time_point checked_at;
  };
  std::optional<Known> known_;  // the last check's "available", while it stands
};

}  // namespace tavlin_ai
