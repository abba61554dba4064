/*
 * Talks to a chat-completions server over libcurl, using only loopback addresses. ServerModel
 * keeps a pool of idle curl sessions under mutex_. Each call takes a session, runs one exchange()
 * on it and gives it back, so the connection can be reused. probe() asks "/models" and caches a
 * good result for kRecheckAfter. stream() and respond() post to "/chat/completions", and any
 * failure other than a cancellation drops that cache. exchange() drives the curl multi loop with a
 * wake-up tied to the cancel token and a peer check. write_body either hands 2xx bytes to a
 * streaming consumer or collects them up to kLongestBody.
 */
#include "model-helper/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "model-helper/instructions.h"
#include "model-helper/sse.h"

namespace tavlin_ai {
namespace {

using nlohmann::json;

// Works byte by byte. The unsigned char cast keeps bytes above 0x7F valid arguments for tolower.
std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// An unset variable and an empty one both give "".
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// Nothing when the part is absent (a URL without a port, say) or curl fails. The curl-owned copy
// is freed after it is turned into a std::string.
std::optional<std::string> url_part(CURLU* url, CURLUPart what) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, 0) != CURLUE_OK || !part) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owned(part);
  return std::string(part);
}

// What came back from one HTTP exchange.
struct Exchange {
  // The curl result of the transfer; a non-OK value can also come from the loop giving up.
  CURLcode result = CURLE_OK;
  // Stays 0 when no status line arrived.
  long status = 0;
  bool cancelled = false;
  bool refused_peer = false;  // the connection led somewhere other than loopback
  std::string body;           // collected unless the caller consumes the bytes itself
  bool too_long = false;      // the body outgrew kLongestBody; the transfer stopped there
  bool enough = false;        // the consumer has all it wants; the rest is not waited for
};

// The most of an answer body that is kept; a longer one stops the transfer.
constexpr std::size_t kLongestBody = 1 << 20;

// Consumes the body of a successful streamed answer and says how to go on.
enum class Next {
  More,    // wait for more
  Enough,  // the answer is whole: take in what has already arrived, then stop
  Stop,    // stop now
};
using OnBytes = std::function<Next(std::string_view)>;

// Handed to curl as both WRITEDATA and PREREQDATA. It lives on exchange()'s stack, which outlasts
// the transfer.
struct ExchangeState {
  CURL* easy = nullptr;
  Exchange* exchange = nullptr;
  const OnBytes* on_bytes = nullptr;
};

// Returning fewer bytes than curl passed in makes curl abort the transfer with a write error.
// Returning 0 is how both Stop and too_long end it.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ExchangeState*>(user);
  std::string_view bytes(data, size * count);
  long status = 0;
  // Read on each chunk; the headers, and with them the status, have already arrived before any
  // body bytes.
  curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
  // Error answers are read whole, so only a 2xx body goes to the stream consumer.
  if (state->on_bytes && status >= 200 && status < 300) {
    // Bytes after the end of the answer are read only so that a response that ends
    // with them leaves its connection fit for the next exchange.
    if (state->exchange->enough) return bytes.size();
    switch ((*state->on_bytes)(bytes)) {
      case Next::More:
        return bytes.size();
      case Next::Enough:
        state->exchange->enough = true;
        return bytes.size();
      case Next::Stop:
        return 0;
    }
  }
  std::string& body = state->exchange->body;
  // Written as a subtraction so the sum cannot overflow; body never exceeds kLongestBody, so it
  // cannot underflow either. With 1,048,000 bytes held, 576 remain, so a 1,000-byte chunk stops
  // the transfer.
  if (bytes.size() > kLongestBody - body.size()) {
    state->exchange->too_long = true;
    return 0;
  }
  body.append(bytes);
  return bytes.size();
}

// curl runs this after connecting and before sending the request, passing the address it actually
// reached. A hostname that resolves away from loopback is refused here even though api_base
// accepted it.
int check_peer(void* user, char* primary_ip, char*, int, int) {
  if (is_loopback_host(primary_ip)) return CURL_PREREQFUNC_OK;
  static_cast<ExchangeState*>(user)->exchange->refused_peer = true;
  return CURL_PREREQFUNC_ABORT;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One HTTP exchange with the server on `multi` and `easy`, whose connection cache
// keeps the connection for the next exchange when the server allows. A cancellation
// ends it at once and closes the connection, so the server sees the client go away.
Exchange exchange(CURLM* multi, CURL* easy, const std::string& url, const std::string* post_body,
                  const std::string& key, bool event_stream, CancelToken& cancel,
                  const OnBytes* on_bytes) {
  Exchange result;
  // A request already cancelled never touches the network.
  if (cancel.cancelled()) {
    result.cancelled = true;
    return result;
  }
  if (!easy || !multi) {
    result.result = CURLE_OUT_OF_MEMORY;
    return result;
  }
  // Clears the options of the previous exchange; curl keeps the live connections across a reset.
  curl_easy_reset(easy);
  ExchangeState state{easy, &result, on_bytes};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // For a non-empty list, curl_slist_append returns the same head pointer. Releasing first keeps
  // reset() from freeing the list it is given, and on failure the old list stays owned.
  auto add_header = [&](const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list) {
      headers.release();
      headers.reset(list);
    }
  };
  add_header(event_stream ? "Accept: text/event-stream" : "Accept: application/json");
  // An empty "Expect:" stops curl from sending "Expect: 100-continue" with POST bodies and then
  // waiting for the reply.
  add_header("Expect:");
  if (!key.empty()) add_header("Authorization: Bearer " + key);
  if (post_body) add_header("Content-Type: application/json");

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Only http and https, no redirects, and no proxy even if proxy environment variables are set,
  // so the peer check sees the server itself.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // Keeps curl from using signals, which matters because requests run on several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, check_peer);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  if (post_body) {
    // POSTFIELDS does not copy the data. post_body must stay alive until the transfer ends, which
    // it does because this function waits for that.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }

  curl_multi_add_handle(multi, easy);
  // Registers a callback that interrupts curl_multi_poll, so a cancel does not wait out the 1000
  // ms poll.
  cancel.set_wake([multi] { curl_multi_wakeup(multi); });
  bool finished = false;
  // Each round performs, drains finished-transfer messages and then polls for up to a second. The
  // loop leaves on cancel, completion, no running transfer, or once the consumer has enough.
  while (!cancel.cancelled()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result.result = message->data.result;
        finished = true;
      }
    }
    if (finished || running == 0 || result.enough) break;
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  // Unregister before the session is handed on, so a late cancel wakes no other wait.
  cancel.set_wake(nullptr);
  result.cancelled = cancel.cancelled();
  // Leaving the loop without a DONE message, a cancel or enough (after a failed perform or poll)
  // counts as a receive error.
  if (!finished && !result.cancelled && !result.enough && result.result == CURLE_OK) {
    result.result = CURLE_RECV_ERROR;
  }
  // Read even after a failure; it is still 0 when the server never answered.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
  // Removing an unfinished transfer closes its connection.
  curl_multi_remove_handle(multi, easy);
  return result;
}

// The checks run in order: cancel, then an oversized body, then a curl error, and only then the
// body of an HTTP error answer.
Failure transport_failure(const Exchange& exchange) {
  if (exchange.cancelled) return {Failure::Kind::Cancelled, ""};
  if (exchange.too_long) return {Failure::Kind::ContextWindow, ""};
  if (exchange.result != CURLE_OK) {
    // No status line came back: the server was not there to answer.
    auto kind = exchange.status == 0 ? Failure::Kind::Unreachable : Failure::Kind::Other;
    return {kind, std::string(curl_easy_strerror(exchange.result)) + "."};
  }
  return failure_from_answer(exchange.status, exchange.body);
}

bool is_success(const Exchange& exchange) {
  return !exchange.cancelled && exchange.result == CURLE_OK && exchange.status >= 200 &&
         exchange.status < 300;
}

std::string chat_body(const std::string& model, const std::string& system,
                      const std::string& prompt, bool stream) {
  // ordered_json keeps "model", "messages", "stream" in that order. The model is left out when
  // empty, so the server picks its own. The replace handler turns invalid UTF-8 into U+FFFD
  // instead of throwing.
  nlohmann::ordered_json body;
  if (!model.empty()) body["model"] = model;
  body["messages"] = {{{"role", "system"}, {"content", system}},
                      {{"role", "user"}, {"content", prompt}}};
  body["stream"] = stream;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "" for a non-object, a missing key or a non-string value.
std::string string_field(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The finish reasons and refusal texts that end an answer with a failure.
std::optional<Failure> failure_of_choice(const json& choice, const char* message_key) {
  if (!choice.is_object()) return std::nullopt;
  std::string reason = string_field(choice, "finish_reason");
  // "content_filter" and "length" end the answer with a failure; any other reason, such as "stop",
  // gives nothing here.
  if (reason == "content_filter") return Failure{Failure::Kind::Refused, ""};
  if (reason == "length") return Failure{Failure::Kind::ContextWindow, ""};
  if (auto message = choice.find(message_key); message != choice.end()) {
    if (!string_field(*message, "refusal").empty()) return Failure{Failure::Kind::Refused, ""};
  }
  return std::nullopt;
}

const json* first_choice(const json& answer) {
  if (!answer.is_object()) return nullptr;
  auto choices = answer.find("choices");
  // Only the first choice is ever read.
  if (choices == answer.end() || !choices->is_array() || choices->empty()) return nullptr;
  return &choices->front();
}

// How much of a body that is no event stream is kept to make sense of it.
constexpr std::size_t kMaxUnframed = 1 << 20;

// A server that answered a streamed request without an event stream: an error, or a
// whole answer at once, which then counts as the one snapshot.
std::optional<Failure> unframed_answer(const std::string& body,
                                       const Model::Snapshot& on_snapshot) {
  auto answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // The HTTP status was 2xx, so 200 goes with the error body.
  if (answer.is_object() && answer.contains("error")) return failure_from_answer(200, body);
  const json* choice = first_choice(answer);
  auto message = choice ? choice->find("message") : json::const_iterator();
  if (!choice || message == choice->end()) {
    return Failure{Failure::Kind::Other, "The answer was not in the expected form."};
  }
  if (auto stop = failure_of_choice(*choice, "message")) return stop;
  std::string content = string_field(*message, "content");
  // An answer larger than kLongestAnswer counts as a context-window failure, the same as when it
  // comes streamed.
  if (content.size() > kLongestAnswer) return Failure{Failure::Kind::ContextWindow, ""};
  // A false from on_snapshot means the caller wants no more, so it counts as a cancellation. Empty
  // content is not reported at all.
  if (!content.empty() && !on_snapshot(content)) return Failure{Failure::Kind::Cancelled, ""};
  return std::nullopt;
}

}  // namespace

ServerConfig config_from_environment() {
  return {environment("TAVLIN_AI_URL"), environment("TAVLIN_AI_MODEL"),
          environment("TAVLIN_AI_KEY")};
}

bool is_loopback_host(std::string_view host) {
  std::string name = lowercase(host);
  if (name == "localhost" || name == "localhost.") return true;
  // "[]" itself is left alone by the size check and then fails both parses.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    // ntohl puts the first octet in the top byte.
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  return false;
}

ApiBase api_base(std::string_view configured_url) {
  if (configured_url.empty()) return {Unavailable::NotEnabled, ""};
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  std::string text(configured_url);
  // With CURLU_GUESS_SCHEME, "localhost:8080" parses as an http URL.
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return {Unavailable::NotEligible, ""};
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || !is_loopback_host(*host)) {
    return {Unavailable::NotEligible, ""};
  }
  std::string path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/v1";
  curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0);
  curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto whole = url_part(url.get(), CURLUPART_URL);
  if (!whole) return {Unavailable::NotEligible, ""};
  return {std::nullopt, *whole};
}

Model::Probe probe_from_answer(long status, std::string_view body, std::string_view wanted_model) {
  Model::Probe probe;
  // 503 means the server is up but not ready. Every other answer is unavailable until a matching
  // entry turns up.
  if (status == 503) {
    probe.unavailable = Unavailable::NotReady;
    return probe;
  }
  probe.unavailable = Unavailable::Other;
  if (status < 200 || status >= 300) return probe;
  auto answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return probe;
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_array()) return probe;
  for (const auto& entry : *data) {
    std::string id = string_field(entry, "id");
    if (id.empty()) continue;
    // Ollama lists "name:latest" for a model asked for as "name".
    if (wanted_model.empty() || id == wanted_model || id == std::string(wanted_model) + ":latest") {
      probe.unavailable.reset();
      // With no configured model, the first listed id is used; otherwise the configured name is
      // kept even when it matched through ":latest".
      probe.model = wanted_model.empty() ? id : std::string(wanted_model);
      return probe;
    }
  }
  return probe;
}

Failure failure_from_answer(long status, std::string_view body) {
  auto answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::string message, type, code;
  // The message is taken from an "error" object, an "error" string or a top-level "message", in
  // that order.
  if (answer.is_object()) {
    auto error = answer.find("error");
    if (error != answer.end() && error->is_object()) {
      message = string_field(*error, "message");
      type = string_field(*error, "type");
      code = string_field(*error, "code");
    } else if (error != answer.end() && error->is_string()) {
      message = error->get<std::string>();
    } else {
      message = string_field(answer, "message");
    }
  }
  std::string lower = lowercase(message);
  // "This model's maximum context length is 4096 tokens" contains both "context" and "maximum
  // context length", so it counts as a context-window failure.
  bool about_context =
      lower.find("context") != std::string::npos &&
      (lower.find("exceed") != std::string::npos || lower.find("too long") != std::string::npos ||
       lower.find("maximum context length") != std::string::npos);
  if (type == "exceed_context_size_error" || code == "context_length_exceeded" || about_context) {
    return {Failure::Kind::ContextWindow, message};
  }
  if (code == "content_filter" || type == "content_filter")
    return {Failure::Kind::Refused, message};
  // 429 and 503 read as Busy whatever the message, once the context and filter checks have passed.
  if (status == 429 || status == 503) return {Failure::Kind::Busy, message};
  if (!message.empty()) return {Failure::Kind::Other, message};
  if (status >= 200 && status < 300) {
    return {Failure::Kind::Other, "The model server reported an error."};
  }
  return {Failure::Kind::Other,
          "The model server answered with status " + std::to_string(status) + "."};
}

// Either handle can be null if its init fails; exchange() then reports out-of-memory.
struct ServerModel::Session {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
};

void ServerModel::SessionDeleter::operator()(Session* session) const {
  if (session->easy) curl_easy_cleanup(session->easy);
  if (session->multi) curl_multi_cleanup(session->multi);
  delete session;
}

ServerModel::ServerModel(ServerConfig config)
    : config_(std::move(config)), base_(api_base(config_.url)) {}

ServerModel::~ServerModel() = default;

// Reuses the most recently returned session, whose connection is the likeliest to still be open. A
// new Session is created outside the lock.
ServerModel::SessionPtr ServerModel::take_session() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      SessionPtr session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  return SessionPtr(new Session);
}

void ServerModel::give_back(SessionPtr session) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(session));
}

void ServerModel::forget() {
  std::lock_guard lock(mutex_);
  known_.reset();
}

Model::Probe ServerModel::probe(CancelToken& cancel) {
  // An ineligible or missing URL is answered without any network traffic.
  if (base_.unusable) return {base_.unusable, false, "", false};
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    // Only successful probes are cached; a failed one resets known_, so the next probe asks the
    // server again.
    if (known_ && now - known_->checked_at < kRecheckAfter) {
      return {std::nullopt, false, known_->model, true};
    }
  }
  SessionPtr session = take_session();
  Exchange answer = exchange(session->multi, session->easy, base_.url + "/models", nullptr,
                             config_.key, false, cancel, nullptr);
  // The session goes back before the answer is read, so other callers can use it.
  give_back(std::move(session));
  if (answer.cancelled) return {std::nullopt, true, "", false};
  Probe result;
  // Checked before the curl result, because the aborted prereq also leaves a curl error.
  if (answer.refused_peer) {
    result.unavailable = Unavailable::NotEligible;
  } else if (answer.too_long || answer.result != CURLE_OK) {
    result.unavailable = Unavailable::Other;
  } else {
    result = probe_from_answer(answer.status, answer.body, config_.model);
  }
  std::lock_guard lock(mutex_);
  if (result.unavailable) {
    known_.reset();
  } else {
    known_ = Known{result.model, now};
  }
  return result;
}

std::optional<Failure> ServerModel::stream(const std::string& model,
                                           const std::string& instructions,
                                           const std::string& prompt, CancelToken& cancel,
                                           const Snapshot& on_snapshot) {
  SessionPtr session = take_session();
  auto failure = stream_on(*session, model, instructions, prompt, cancel, on_snapshot);
  give_back(std::move(session));
  // A cancellation says nothing about the server, so only other failures force the next probe to
  // ask again.
  if (failure && failure->kind != Failure::Kind::Cancelled) forget();
  return failure;
}

Model::Structured ServerModel::respond(const std::string& model, const std::string& instructions,
                                       const std::string& prompt,
                                       const nlohmann::ordered_json& schema, CancelToken& cancel) {
  SessionPtr session = take_session();
  auto answer = respond_on(*session, model, instructions, prompt, schema, cancel);
  give_back(std::move(session));
  if (answer.failure && answer.failure->kind != Failure::Kind::Cancelled) forget();
  return answer;
}

std::optional<Failure> ServerModel::stream_on(Session& session, const std::string& model,
                                              const std::string& instructions,
                                              const std::string& prompt, CancelToken& cancel,
                                              const Snapshot& on_snapshot) {
  // Each event adds to answer, and on_snapshot always receives the whole answer so far, never just
  // the latest piece.
  std::string body = chat_body(model, instructions, prompt, /*stream=*/true);
  std::string answer;
  std::optional<Failure> failure;
  bool ended = false;
  bool any_event = false;
  std::string unframed;  // the body, kept while it does not look like an event stream
  SseParser parser;
  auto on_event = [&](const SseEvent& event) {
    any_event = true;
    // After "[DONE]" or a finish reason, later events are ignored; false asks the parser to stop.
    if (ended) return false;
    if (event.data == "[DONE]") {
      ended = true;
      return false;
    }
    auto chunk = json::parse(event.data, nullptr, /*allow_exceptions=*/false);
    if (event.name == "error" || (chunk.is_object() && chunk.contains("error"))) {
      failure = failure_from_answer(200, event.data);
      return false;
    }
    const json* choice = first_choice(chunk);
    // A chunk without choices, such as a usage-only one, is skipped.
    if (!choice) return true;
    if (auto delta = choice->find("delta"); delta != choice->end()) {
      std::string piece = string_field(*delta, "content");
      if (!piece.empty()) {
        // Written as a subtraction so the sum cannot overflow; answer never exceeds
        // kLongestAnswer.
        if (piece.size() > kLongestAnswer - answer.size()) {
          failure = Failure{Failure::Kind::ContextWindow, ""};
          return false;
        }
        answer += piece;
        if (!on_snapshot(answer)) return false;
      }
    }
    if (auto stop = failure_of_choice(*choice, "delta")) {
      failure = stop;
      return false;
    }
    // Any other finish reason, such as "stop", ends the answer normally.
    if (!string_field(*choice, "finish_reason").empty()) {
      ended = true;
      return false;
    }
    return true;
  };
  OnBytes on_bytes = [&](std::string_view bytes) {
    // Raw bytes are kept until the first event shows this is an event stream, up to kMaxUnframed,
    // for unframed_answer.
    if (!any_event && unframed.size() < kMaxUnframed) unframed.append(bytes);
    parser.feed(bytes, on_event);
    if (parser.overflowed() && !failure) failure = Failure{Failure::Kind::ContextWindow, ""};
    if (failure || cancel.cancelled()) return Next::Stop;
    // Enough lets exchange() return without waiting for the server to close the stream.
    return ended ? Next::Enough : Next::More;
  };
  Exchange result = exchange(session.multi, session.easy, base_.url + "/chat/completions", &body,
                             config_.key, true, cancel, &on_bytes);
  // Cancellation comes first, then a failure from the stream. A finished answer counts as success
  // whatever happened to the transfer afterwards.
  if (result.cancelled) return Failure{Failure::Kind::Cancelled, ""};
  if (failure) return failure;
  if (ended) return std::nullopt;
  if (!is_success(result)) return transport_failure(result);
  // Flushes a last event that had no closing blank line.
  parser.finish(on_event);
  if (parser.overflowed() && !failure) failure = Failure{Failure::Kind::ContextWindow, ""};
  if (cancel.cancelled()) return Failure{Failure::Kind::Cancelled, ""};
  // A 2xx body that held no events is read as one whole JSON answer or an error.
  if (!any_event) return unframed_answer(unframed, on_snapshot);
  return failure;
}

Model::Structured ServerModel::respond_on(Session& session, const std::string& model,
                                          const std::string& instructions,
                                          const std::string& prompt,
                                          const nlohmann::ordered_json& schema,
                                          CancelToken& cancel) {
  // The schema also goes into the prompt, so the model reads its descriptions.
  std::string system = instructions +
                       "\n\nAnswer with one JSON object that follows this JSON schema:\n" +
                       schema.dump();
  // Parsed back into JSON to add response_format while keeping the key order of chat_body.
  auto request = nlohmann::ordered_json::parse(chat_body(model, system, prompt, false));
  request["response_format"] = {
      {"type", "json_schema"},
      {"json_schema", {{"name", kRegexSchemaName}, {"strict", true}, {"schema", schema}}}};
  std::string body = request.dump(-1, ' ', false, json::error_handler_t::replace);
  Exchange result = exchange(session.multi, session.easy, base_.url + "/chat/completions", &body,
                             config_.key, false, cancel, nullptr);
  // The whole body is collected, because no consumer is passed to exchange().
  if (!is_success(result)) return {transport_failure(result), ""};

  auto answer = json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_object() && answer.contains("error")) {
    return {failure_from_answer(result.status, result.body), ""};
  }
  const json* choice = first_choice(answer);
  if (!choice)
    return {Failure{Failure::Kind::Other, "The answer was not in the expected form."}, ""};
  // A refusal or a length stop is reported before checking the message itself.
  if (auto stop = failure_of_choice(*choice, "message")) return {stop, ""};
  auto message = choice->find("message");
  if (message == choice->end() || !message->is_object()) {
    return {Failure{Failure::Kind::Other, "The answer was not in the expected form."}, ""};
  }
  // The content is returned as text; it is not parsed or checked against the schema here.
  return {std::nullopt, string_field(*message, "content")};
}

}  // namespace tavlin_ai
