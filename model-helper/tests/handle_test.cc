/*
 * Tests `handle`, which turns a `Request` into `Reply`s, against scripted `Model` fakes.
 * `ScriptedModel` plays a fixed list of snapshots, a final failure and a structured answer, and
 * records what it was asked; `run` collects every reply that `handle` sends. `FlakyModel` returns
 * one scripted probe per check and one outcome per call, so a test can count the checks and calls
 * `handle` makes when a remembered availability fails. The tables fix the order in which `handle`
 * decides: unavailability first, then length (except for "check"), then the task name.
 */
#include "model-helper/handle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model-helper/instructions.h"

namespace tavlin_ai {
namespace {

// A model that plays back a script and records what it was asked.
class ScriptedModel : public Model {
 public:
  // `probe` reports this unavailability and always names the model "m1", which later calls must
  // receive.
  std::optional<Unavailable> unavailable;
  std::vector<std::string> snapshots;
  std::optional<Failure> failure;  // after the snapshots
  // Index at which `cancel.cancel()` fires before that snapshot is offered: with 1 and "A", "AB",
  // "ABC", "A" goes out, then `on_snapshot("AB")` returns false and `stream` ends as cancelled.
  int cancel_after = -1;           // cancel once this many snapshots went out
  std::string structured = R"({"pattern":"a+","note":"As.","examples":["a","aa"]})";

  int calls = 0;
  std::string asked_model, asked_instructions, asked_prompt;

  Probe probe(CancelToken&) override { return {unavailable, false, "m1"}; }

  std::optional<Failure> stream(const std::string& model, const std::string& instructions,
                                const std::string& prompt, CancelToken& cancel,
                                const Snapshot& on_snapshot) override {
    record(model, instructions, prompt);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      if (static_cast<int>(i) == cancel_after) cancel.cancel();
      // A refused snapshot ends the call with `Cancelled`, which `handle` reports with no reply.
      if (!on_snapshot(snapshots[i])) return Failure{Failure::Kind::Cancelled, ""};
    }
    return failure;
  }

  Structured respond(const std::string& model, const std::string& instructions,
                     const std::string& prompt, const nlohmann::ordered_json&,
                     CancelToken& cancel) override {
    record(model, instructions, prompt);
    // `respond` honours only `cancel_after == 0`, cancelling before its answer is used.
    if (cancel_after == 0) cancel.cancel();
    if (failure) return {failure, ""};
    return {std::nullopt, structured};
  }

 private:
  void record(const std::string& model, const std::string& instructions,
              const std::string& prompt) {
    ++calls;
    asked_model = model;
    asked_instructions = instructions;
    asked_prompt = prompt;
  }
};

// One recognizer for all tests, built from `fingerprint_folder()` on first use.
LanguageRecognizer& recognizer() {
  static LanguageRecognizer shared(fingerprint_folder());
  return shared;
}

// A fresh `CancelToken` per run, so one case's cancellation does not carry into the next.
std::vector<Reply> run(ScriptedModel& model, const Request& request) {
  std::vector<Reply> replies;
  CancelToken cancel;
  handle(request, model, recognizer(), cancel,
         [&](const Reply& reply) { replies.push_back(reply); });
  return replies;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The text for `NotEnabled`, as `SendsEachUnavailabilityText` confirms.
constexpr const char* kTurnOn = "Set TAVLIN_AI_URL to a local model server to use this.";

TEST(Handle, DecidesRepliesInOrder) {
  // 7000 characters is over the 6000-character limit that `CountsCharactersNotBytes` pins down.
  const std::string long_text = repeat("x", 7000);
  struct Case {
    const char* name;
    std::optional<Unavailable> unavailable;
    Request request;
    std::vector<Reply> expected;
    // Whether `handle` must reach `stream` or `respond`; "check" answers from the probe alone.
    bool asks_model;
  };
  // "Tidy " with a capital and a trailing space does not match "tidy" and is echoed unchanged;
  // "check" reports "available" even for 7000 characters.
  const Case cases[] = {
      {"unavailable before check",
       Unavailable::NotEnabled,
       {1, "check", long_text, "en"},
       {{1, ReplyKind::Error, kTurnOn}},
       false},
      {"unavailable before unknown task",
       Unavailable::NotEnabled,
       {2, "poem", "", "en"},
       {{2, ReplyKind::Error, kTurnOn}},
       false},
      {"unavailable before too long",
       Unavailable::NotEnabled,
       {3, "tidy", long_text, "en"},
       {{3, ReplyKind::Error, kTurnOn}},
       false},
      {"check ignores length",
       std::nullopt,
       {4, "check", long_text, "en"},
       {{4, ReplyKind::Done, "available"}},
       false},
      {"too long before unknown task",
       std::nullopt,
       {5, "poem", long_text, "en"},
       {{5, ReplyKind::Error, std::string(kTooLong)}},
       false},
      {"too long regex",
       std::nullopt,
       {6, "regex", long_text, "en"},
       {{6, ReplyKind::Error, std::string(kTooLong)}},
       false},
      {"unknown task named as received",
       std::nullopt,
       {7, "Tidy ", "x", "en"},
       {{7, ReplyKind::Error, "Unknown task Tidy "}},
       false},
      {"streamed",
       std::nullopt,
       {8, "tidy", "helo", "en"},
       {{8, ReplyKind::Text, "He"},
        {8, ReplyKind::Text, "Hello"},
        {8, ReplyKind::Text, "Hello."},
        {8, ReplyKind::Done, "Hello."}},
       true},
      {"regex",
       std::nullopt,
       {9, "regex", "runs of a", "en"},
       {{9, ReplyKind::Done, R"({"pattern":"a+","note":"As.","examples":["a","aa"]})"}},
       true},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.unavailable = c.unavailable;
    // Every case gets the same snapshots; only "streamed" expects them, followed by a `Done`
    // repeating the last one.
    model.snapshots = {"He", "Hello", "Hello."};
    EXPECT_EQ(run(model, c.request), c.expected) << c.name;
    // `calls` counts `stream` and `respond` calls; `probe` is not counted.
    EXPECT_EQ(model.calls, c.asks_model ? 1 : 0) << c.name;
  }
}

TEST(Handle, SendsEachUnavailabilityText) {
  const std::pair<Unavailable, std::string> cases[] = {
      {Unavailable::NotEligible, "TAVLIN_AI_URL must name a model server on this computer."},
      {Unavailable::NotEnabled, kTurnOn},
      {Unavailable::NotReady, "The local model is still loading. Try again in a while."},
      {Unavailable::Other, "The local model isn't available."},
  };
  for (const auto& [reason, text] : cases) {
    ScriptedModel model;
    model.unavailable = reason;
    EXPECT_EQ(run(model, {1, "check", "", "en"}),
              (std::vector<Reply>{{1, ReplyKind::Error, text}}));
  }
}

TEST(Handle, CountsCharactersNotBytes) {
  // A family emoji is one character of seven code points and 25 bytes.
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  struct Case {
    std::string text;
    bool too_long;
  };
  // Length is counted in user-perceived characters: 6000 family emoji (150000 bytes) pass while
  // one more "a" fails, and "e" with a combining accent or "\r\n" each count as one.
  const Case cases[] = {
      {repeat("a", 6000), false},       {repeat("a", 6001), true},
      {repeat(family, 6000), false},    {repeat(family, 6000) + "a", true},
      {repeat("e\u0301", 6000), false},  // e and a combining accent: one character
      {repeat("\r\n", 6000), false},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.snapshots = {"ok"};
    auto replies = run(model, {1, "shorter", c.text, "en"});
    ASSERT_FALSE(replies.empty());
    // On failure the message shows the byte size, since the text itself may be long.
    EXPECT_EQ(replies.back().text == kTooLong, c.too_long) << c.text.size() << " bytes";
  }
}

TEST(Handle, StreamsEdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> snapshots;
    std::optional<Failure> failure;
    int cancel_after;
    std::vector<Reply> expected;
  };
  // A `Busy` failure after "Par" keeps the text already sent and adds the error; a `Cancelled`
  // failure adds nothing, and an empty stream still ends with an empty `Done`.
  const Case cases[] = {
      {"nothing streamed", {}, std::nullopt, -1, {{1, ReplyKind::Done, ""}}},
      {"failure after a snapshot",
       {"Par"},
       Failure{Failure::Kind::Busy, ""},
       -1,
       {{1, ReplyKind::Text, "Par"},
        {1, ReplyKind::Error, "The local model is busy. Try again in a moment."}}},
      {"cancelled mid-stream", {"A", "AB", "ABC"}, std::nullopt, 1, {{1, ReplyKind::Text, "A"}}},
      {"cancellation failure is silent",
       {"A"},
       Failure{Failure::Kind::Cancelled, ""},
       -1,
       {{1, ReplyKind::Text, "A"}}},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.snapshots = c.snapshots;
    model.failure = c.failure;
    model.cancel_after = c.cancel_after;
    EXPECT_EQ(run(model, {1, "bullets", "text", "en"}), c.expected) << c.name;
  }
}

TEST(Handle, PassesTextAndInstructionsToTheModel) {
  ScriptedModel model;
  run(model, {1, "tidy", "", "en"});
  EXPECT_EQ(model.asked_prompt, "");  // an empty text still reaches the model
  EXPECT_EQ(model.asked_model, "m1");
  // The instructions must equal those built for the same request with the same recognizer.
  EXPECT_EQ(model.asked_instructions, *instructions({1, "tidy", "", "en"}, recognizer()));

  run(model, {2, "regex", "Norwegian postcodes", "nb"});
  EXPECT_EQ(model.asked_prompt, "Norwegian postcodes");
  // Regex requests use `regex_instructions` for the request's language, "nb" here, rather than
  // `instructions`.
  EXPECT_EQ(model.asked_instructions, regex_instructions("nb"));
}

TEST(Handle, ReadsRegexAnswers) {
  struct Case {
    const char* name;
    std::string content;
    Reply expected;
  };
  // The answer is rewritten with keys in the order pattern, note, examples: a missing "examples"
  // becomes [], wrong types become empty, "/" is written "\/", and unparsable content gives the
  // "expected form" error.
  const Case cases[] = {
      {"examples left out",
       R"({"pattern":"\\d{4}","note":"Four digits."})",
       {1, ReplyKind::Done, R"({"pattern":"\\d{4}","note":"Four digits.","examples":[]})"}},
      {"keys in another order, slash",
       R"({"examples":["1/2","3/4"],"note":"A fraction.","pattern":"\\d/\\d"})",
       {1, ReplyKind::Done,
        R"({"pattern":"\\d\/\\d","note":"A fraction.","examples":["1\/2","3\/4"]})"}},
      {"wrong types read as empty",
       R"({"pattern":5,"note":null,"examples":["a",2]})",
       {1, ReplyKind::Done, R"({"pattern":"","note":"","examples":[]})"}},
      {"not JSON",
       "a+",
       {1, ReplyKind::Error,
        "The local model couldn't answer: The answer was not in the expected form."}},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.structured = c.content;
    EXPECT_EQ(run(model, {1, "regex", "x", "en"}), std::vector<Reply>{c.expected}) << c.name;
  }

  ScriptedModel cancelled;
  cancelled.cancel_after = 0;
  // A cancellation before the answer yields no reply at all, not even an error.
  EXPECT_EQ(run(cancelled, {1, "regex", "x", "en"}), std::vector<Reply>{});

  ScriptedModel failed;
  failed.failure = Failure{Failure::Kind::ContextWindow, ""};
  // `ContextWindow` maps to the same too-long text as an over-long request.
  EXPECT_EQ(run(failed, {1, "regex", "x", "en"}),
            (std::vector<Reply>{{1, ReplyKind::Error, std::string(kTooLong)}}));
}

// A model whose checks and calls follow a script, for the re-check after a failed call.
class FlakyModel : public Model {
 public:
  // Both lists are read through `at`, so an extra check or call throws and fails the case.
  std::vector<Probe> probes;                  // one per check, in turn
  std::vector<std::optional<Failure>> calls;  // one per model call; a success answers "Hi"
  bool text_before_failure = false;
  int probed = 0, called = 0;

  Probe probe(CancelToken&) override { return probes.at(probed++); }

  std::optional<Failure> stream(const std::string&, const std::string&, const std::string&,
                                CancelToken&, const Snapshot& on_snapshot) override {
    auto outcome = calls.at(called++);
    // With `text_before_failure`, a failing call still sends "Hi" first, showing that a failure
    // after text went out is not retried.
    if (!outcome || text_before_failure) on_snapshot("Hi");
    return outcome;
  }

  Structured respond(const std::string&, const std::string&, const std::string&,
                     const nlohmann::ordered_json&, CancelToken&) override {
    auto outcome = calls.at(called++);
    if (outcome) return {outcome, ""};
    return {std::nullopt, R"({"pattern":"a","note":"","examples":[]})"};
  }
};

TEST(Handle, ChecksAgainWhenARememberedAvailabilityFails) {
  // The fourth field separates a remembered availability (true) from one just asked (false); only
  // the remembered kind leads to a second check after a failed call.
  const Model::Probe remembered{std::nullopt, false, "m", true};
  const Model::Probe asked{std::nullopt, false, "m", false};
  const Model::Probe loading{Unavailable::NotReady, false, "", false};
  const Model::Probe gone{Unavailable::Other, false, "", false};
  const Failure unreachable{Failure::Kind::Unreachable, "Couldn't connect to server."};
  const Failure busy{Failure::Kind::Busy, ""};
  const std::string cannot_answer = "The local model couldn't answer: Couldn't connect to server.";
  struct Case {
    const char* name;
    std::vector<Model::Probe> probes;
    std::vector<std::optional<Failure>> calls;
    bool text_before_failure;
    std::string task;
    std::vector<Reply> expected;
  };
  // After a remembered check and a failed call, `handle` checks again: if still available with the
  // same model, `Unreachable` gets one more try and `Busy` stands; a new model name ("m2") is
  // retried even after `Busy`; an unavailable answer reports its own text; a second failure is
  // reported with no third try.
  const Case cases[] = {
      {"unreachable, then answers the check: one more try",
       {remembered, asked},
       {unreachable, std::nullopt},
       false,
       "tidy",
       {{1, ReplyKind::Text, "Hi"}, {1, ReplyKind::Done, "Hi"}}},
      {"unreachable twice: reported, no third try",
       {remembered, asked},
       {unreachable, unreachable},
       false,
       "tidy",
       {{1, ReplyKind::Error, cannot_answer}}},
      {"unreachable and loading now",
       {remembered, loading},
       {unreachable},
       false,
       "tidy",
       {{1, ReplyKind::Error, "The local model is still loading. Try again in a while."}}},
      {"busy while available: the failure stands",
       {remembered, asked},
       {busy},
       false,
       "tidy",
       {{1, ReplyKind::Error, "The local model is busy. Try again in a moment."}}},
      {"regex whose model went away",
       {remembered, gone},
       {unreachable},
       false,
       "regex",
       {{1, ReplyKind::Error, "The local model isn't available."}}},
      {"regex retried",
       {remembered, asked},
       {unreachable, std::nullopt},
       false,
       "regex",
       {{1, ReplyKind::Done, R"({"pattern":"a","note":"","examples":[]})"}}},
      {"another model named now: one more try",
       {remembered, {std::nullopt, false, "m2", false}},
       {busy, std::nullopt},
       false,
       "tidy",
       {{1, ReplyKind::Text, "Hi"}, {1, ReplyKind::Done, "Hi"}}},
      {"a check just asked is not asked again",
       {asked},
       {unreachable},
       false,
       "tidy",
       {{1, ReplyKind::Error, cannot_answer}}},
      {"after text went out the failure stands",
       {remembered},
       {unreachable},
       true,
       "tidy",
       {{1, ReplyKind::Text, "Hi"}, {1, ReplyKind::Error, cannot_answer}}},
  };
  for (const auto& c : cases) {
    FlakyModel model;
    model.probes = c.probes;
    model.calls = c.calls;
    model.text_before_failure = c.text_before_failure;
    std::vector<Reply> replies;
    CancelToken cancel;
    handle({1, c.task, "x", "en"}, model, recognizer(), cancel,
           [&](const Reply& reply) { replies.push_back(reply); });
    EXPECT_EQ(replies, c.expected) << c.name;
    // Exact counts, so a missing or extra check or call fails as surely as a wrong reply.
    EXPECT_EQ(model.probed, static_cast<int>(c.probes.size())) << c.name;
    EXPECT_EQ(model.called, static_cast<int>(c.calls.size())) << c.name;
  }
}

// `ContextWindow` and `Busy` drop their detail ("n_ctx", "slots"), while `Other` and `Unreachable`
// both show it after the same prefix.
TEST(Friendly, MapsEachFailure) {
  const std::pair<Failure, std::string> cases[] = {
      {{Failure::Kind::ContextWindow, "n_ctx"}, std::string(kTooLong)},
      {{Failure::Kind::Refused, ""}, "The local model declined to answer that."},
      {{Failure::Kind::UnsupportedLanguage, ""}, "The local model doesn't support this language."},
      {{Failure::Kind::Busy, "slots"}, "The local model is busy. Try again in a moment."},
      {{Failure::Kind::Other, "Couldn't connect to server."},
       "The local model couldn't answer: Couldn't connect to server."},
      {{Failure::Kind::Unreachable, "Couldn't connect to server."},
       "The local model couldn't answer: Couldn't connect to server."},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(friendly(failure), text);
}

}  // namespace
}  // namespace tavlin_ai
