// Handling one request from start to end: the checks that decide a reply before the
// model is asked, the model call, and the user-facing failure texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model-helper/cancel.h"
#include "model-helper/language.h"
#include "model-helper/protocol.h"

namespace tavlin_ai {

// Why the model cannot be used right now.
enum class Unavailable {
  NotEligible,  // the configured server is not one this machine may use
  NotEnabled,   // no model server is configured
  NotReady,     // the server is still loading its model
  Other,        // refused, missing model, or any other answer
};

// The message sent for an unavailable model.
std::string_view unavailable_message(Unavailable reason);

// A failed model call.
struct Failure {
  enum class Kind {
    Cancelled,            // a newer request cancelled this one: reported to no one
    ContextWindow,        // the text does not fit the model's context
    Refused,              // the model declined to answer
    UnsupportedLanguage,  // the model does not handle the language
    Busy,                 // the server asks us to come back later
    Unreachable,          // no answer at all: the server could not be reached
    Other,                // anything else, described by `description`
  };
  Kind kind = Kind::Other;
  std::string description;
};

// The message sent in the "error" reply for a failure that is not a cancellation.
std::string friendly(const Failure& failure);

// The message for a text over `kLongest` characters, and for an exceeded context.
inline constexpr std::string_view kTooLong =
    "That's too long for the local model. Select a part and try again.";

// The model behind the helper. Implementations must allow concurrent calls: a cancelled
// request may still be finishing while the next one runs.
class Model {
 public:
  virtual ~Model() = default;

  struct Probe {
    std::optional<Unavailable> unavailable;  // nothing when the model can be used
    bool cancelled = false;
    std::string model;        // the model name to use for this request
    bool remembered = false;  // an earlier check's answer, not asked again now
  };
  // May answer "available" from an earlier check; a model call that fails must make the
  // next probe ask again.
  virtual Probe probe(CancelToken& cancel) = 0;

  // Streams an answer; `on_snapshot` receives the whole answer so far each time it grows
  // and returns false to stop. Nothing on success.
  using Snapshot = std::function<bool(const std::string&)>;
  virtual std::optional<Failure> stream(const std::string& model, const std::string& instructions,
                                        const std::string& prompt, CancelToken& cancel,
                                        const Snapshot& on_snapshot) = 0;

  // Asks for an answer that follows `schema`; gives the answer's JSON text or a failure.
  struct Structured {
    std::optional<Failure> failure;
    std::string content;
  };
  virtual Structured respond(const std::string& model, const std::string& instructions,
                             const std::string& prompt, const nlohmann::ordered_json& schema,
                             CancelToken& cancel) = 0;
};

using SendReply = std::function<void(const Reply&)>;

// Handles one request and sends all its replies. A "text" reply is sent only while the
// request is not cancelled; a cancellation itself is never reported. When a remembered
// "available" turns out wrong (the call fails before any text), availability is checked
// again: an unavailable model gets its availability message, and the call is made once
// more when the server could not be reached before or the check names another model.
void handle(const Request& request, Model& model, LanguageRecognizer& recognizer,
            CancelToken& cancel, const SendReply& send);

}  // namespace tavlin_ai
