/*
 * Runs one request from probe to final reply. It probes the model, answers "check" directly,
 * rejects over-long text, then either asks for a structured regex answer or streams rewrite,
 * translation or explanation text as Text snapshots, ending with Done or Error. When a call fails
 * before any text went out, recheck probes again if the earlier answer was remembered, and decides
 * between reporting the failure, retrying once, or stopping because a reply was already sent. A
 * cancellation seen by the probe or a model call ends the request silently.
 */
#include "model-helper/handle.h"

#include "model-helper/graphemes.h"
#include "model-helper/instructions.h"

namespace tavlin_ai {
namespace {

// Reads the "regex" answer; a property that is missing or of another type stays empty.
std::optional<Regex> read_regex(const std::string& content) {
  // With exceptions off, invalid JSON parses to a discarded value, which is not an object, so it
  // yields nullopt.
  auto value = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  Regex regex;
  if (auto pattern = value.find("pattern"); pattern != value.end() && pattern->is_string()) {
    regex.pattern = pattern->get<std::string>();
  }
  if (auto note = value.find("note"); note != value.end() && note->is_string()) {
    regex.note = note->get<std::string>();
  }
  if (auto examples = value.find("examples"); examples != value.end() && examples->is_array()) {
    for (const auto& example : *examples) {
      // A single non-string element drops every example, while pattern and note are kept.
      if (!example.is_string()) {
        regex.examples.clear();
        break;
      }
      regex.examples.push_back(example.get<std::string>());
    }
  }
  return regex;
}

void send_unavailable(const Request& request, Unavailable reason, const SendReply& send) {
  send({request.id, ReplyKind::Error, std::string(unavailable_message(reason))});
}

// Report sends the failure, Retry calls the model again, and Done means the reply was already sent
// or the request was cancelled.
enum class Recheck { Report, Retry, Done };

// After a model call failed before any text went out. A call made on a remembered
// "available" may have met a server that went away or changed since: check again, so
// an unavailable model is reported as such, and the call is made once more when the
// server could not be reached before or now names another model to use.
Recheck recheck(const Request& request, Model& model, Model::Probe& probe, const Failure& failure,
                CancelToken& cancel, const SendReply& send) {
  // A probe that asked the server just now has nothing to recheck.
  if (!probe.remembered) return Recheck::Report;
  // Copied because the assignment on the next line overwrites probe, and the two model names are
  // compared afterwards.
  const std::string asked = probe.model;
  probe = model.probe(cancel);
  if (probe.cancelled) return Recheck::Done;
  if (probe.unavailable) {
    send_unavailable(request, *probe.unavailable, send);
    return Recheck::Done;
  }
  // For example, a Busy failure with an unchanged model name is reported, while an Unreachable
  // failure retries even with the same name.
  bool retry = failure.kind == Failure::Kind::Unreachable || probe.model != asked;
  return retry ? Recheck::Retry : Recheck::Report;
}

void answer_regex(const Request& request, Model& model, Model::Probe& probe, CancelToken& cancel,
                  const SendReply& send) {
  Model::Structured answer;
  // Runs at most twice: after the first failure retried is true, and a second failure is always
  // reported.
  for (bool retried = false;; retried = true) {
    answer = model.respond(probe.model, regex_instructions(request.language), request.text,
                           regex_schema(), cancel);
    if (!answer.failure) break;
    if (answer.failure->kind == Failure::Kind::Cancelled) return;
    auto next =
        retried ? Recheck::Report : recheck(request, model, probe, *answer.failure, cancel, send);
    if (next == Recheck::Retry) continue;
    // Done sends nothing here, because recheck has already replied or the request was cancelled.
    if (next == Recheck::Report) send({request.id, ReplyKind::Error, friendly(*answer.failure)});
    return;
  }
  auto regex = read_regex(answer.content);
  if (!regex) {
    send({request.id, ReplyKind::Error,
          friendly({Failure::Kind::Other, "The answer was not in the expected form."})});
    return;
  }
  // A request cancelled while the answer was parsed gets no Done reply.
  if (cancel.cancelled()) return;
  // When encode_regex yields nothing, an empty JSON object is sent instead.
  send({request.id, ReplyKind::Done, encode_regex(*regex).value_or("{}")});
}

}  // namespace

std::string_view unavailable_message(Unavailable reason) {
  switch (reason) {
    case Unavailable::NotEligible:
      return kNotThisComputer;
    case Unavailable::NotEnabled:
      return kNoModelServer;
    case Unavailable::NotReady:
      return kModelLoading;
    case Unavailable::Other:
      break;
  }
  return kModelUnavailable;
}

std::string friendly(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::ContextWindow:
      return std::string(kTooLong);
    case Failure::Kind::Refused:
      return "The local model declined to answer that.";
    case Failure::Kind::UnsupportedLanguage:
      return "The local model doesn't support this language.";
    case Failure::Kind::Busy:
      return "The local model is busy. Try again in a moment.";
    case Failure::Kind::Cancelled:
    case Failure::Kind::Unreachable:
    case Failure::Kind::Other:
      break;
  }
  // Cancelled, Unreachable and Other get the generic prefix followed by the failure's description.
  return "The local model couldn't answer: " + failure.description;
}

void handle(const Request& request, Model& model, LanguageRecognizer& recognizer,
            CancelToken& cancel, const SendReply& send) {
  // Probing comes first, so an unavailable model is reported even for "check" and for text that is
  // too long.
  Model::Probe probe = model.probe(cancel);
  if (probe.cancelled) return;
  if (probe.unavailable) {
    send_unavailable(request, *probe.unavailable, send);
    return;
  }
  if (request.task == "check") {
    send({request.id, ReplyKind::Done, "available"});
    return;
  }
  // The length check runs before the task is looked up, so an unknown task with long text gets
  // kTooLong rather than "Unknown task".
  if (has_more_graphemes_than(request.text, kLongest)) {
    send({request.id, ReplyKind::Error, std::string(kTooLong)});
    return;
  }
  if (request.task == "regex") {
    answer_regex(request, model, probe, cancel, send);
    return;
  }
  auto told = instructions(request, recognizer);
  if (!told) {
    send({request.id, ReplyKind::Error, "Unknown task " + request.task});
    return;
  }

  std::string last;
  bool any_text = false;
  // Returning false stops the stream once the request is cancelled. Each snapshot is the whole
  // answer so far, so last holds the full text for the Done reply.
  auto on_snapshot = [&](const std::string& snapshot) {
    if (cancel.cancelled()) return false;
    send({request.id, ReplyKind::Text, snapshot});
    last = snapshot;
    any_text = true;
    return true;
  };
  for (bool retried = false;; retried = true) {
    auto failure = model.stream(probe.model, *told, request.text, cancel, on_snapshot);
    if (!failure) break;
    if (failure->kind == Failure::Kind::Cancelled) return;
    // A retry is considered only before any snapshot was sent; after that, a failure is reported
    // directly.
    auto next = retried || any_text ? Recheck::Report
                                    : recheck(request, model, probe, *failure, cancel, send);
    if (next == Recheck::Retry) continue;
    if (next == Recheck::Report) send({request.id, ReplyKind::Error, friendly(*failure)});
    return;
  }
  // When the stream succeeds without any snapshot, Done carries empty text.
  send({request.id, ReplyKind::Done, last});
}

}  // namespace tavlin_ai
