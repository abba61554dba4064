/*
 * Builds the instructions the model gets for each task. The four rewrite tasks each have one
 * sentence of their own followed by a shared tail. "translate" picks a target language from the
 * user's language and the recognizer's guesses, and "explain" and "regex" name the user's
 * language. regex_schema describes the JSON shape the "regex" answer must follow.
 */
#include "model-helper/instructions.h"

namespace tavlin_ai {
namespace {

// Appended after each rewrite's own sentence; each own_text ends in a space, so the two join as
// sentences.
constexpr std::string_view kRewriteTail =
    "Keep the text's language, meaning and Markdown. Reply with only the new text: no "
    "introduction, no quotes, no commentary.";

struct Rewrite {
  std::string_view task;
  std::string_view own_text;
};

// Matched against the task name exactly, in table order.
constexpr Rewrite kRewrites[] = {
    {"tidy",
     "Fix spelling, grammar and punctuation, and make awkward sentences read naturally. "
     "Change as little as needed. "},
    {"shorter", "Make the text shorter and clearer, keeping every fact, name, number and date. "},
    {"bullets",
     "Turn the text into a Markdown bullet list (lines starting with \"- \"), one point per "
     "line, keeping every fact. "},
    {"todos",
     "Turn the text into a Markdown checklist of concrete tasks (lines starting with "
     "\"- [ ] \"), each starting with a verb, keeping names and dates. "},
};

// The regex dialect of the application's tester, by the name its syntax is known under.
constexpr std::string_view kRegexDialect = "Rust";

}  // namespace

std::optional<std::string> instructions(const Request& request, LanguageRecognizer& recognizer) {
  for (const auto& rewrite : kRewrites) {
    if (request.task == rewrite.task)
      return std::string(rewrite.own_text) + std::string(kRewriteTail);
  }
  if (request.task == "translate") {
    // Only this branch asks the recognizer, so the other tasks cost no language recognition.
    std::string target =
        translation_target(request.language, recognizer.likely_languages(request.text));
    return "Translate the text into " + target +
           ". Keep the Markdown. Reply with only the translation.";
  }
  if (request.task == "explain") {
    return "Explain briefly and concretely, in " + language_name(request.language) +
           ", what the text is and what it does: a regular expression, a cron schedule, an "
           "error message, a command, JSON, a date format, or code. For a regular expression or "
           "a cron schedule, go through it piece by piece, then say in one sentence what it "
           "matches or when it runs; when a list of cron fields follows the text, it is "
           "correct, so build on it. Use short paragraphs or a list. No introduction.";
  }
  // "check", "regex" and any unknown task yield nothing; handle answers "check" and "regex" before
  // it calls this.
  return std::nullopt;
}

std::string regex_instructions(std::string_view language) {
  std::string name = language_name(language);
  return "Write a regular expression for what the user describes (the description may be in " +
         name +
         " or English). First recall the real format: how long it is and which characters it "
         "allows. Prefer simple, readable patterns. The examples must be real values of that "
         "format. Write the note in " +
         name + ".";
}

std::string translation_target(std::string_view language,
                               const std::vector<std::string>& text_languages) {
  // base_language keeps the first non-empty piece before a '-' and maps "no" to "nb", so "no-NO"
  // and "nb" compare equal.
  std::string user = base_language(language);
  for (const auto& code : text_languages) {
    // Any of the likely languages may match, not only the best. For example, user "en-US" with
    // text languages {"en"} gives "Norwegian Bokmål", and user "de" with {"de", "nl"} gives
    // "English".
    if (base_language(code) == user) return user == "en" ? "Norwegian Bokmål" : "English";
  }
  // With no match, or an empty list, the target is the name of the user's own base language.
  return language_name(user);
}

// ordered_json keeps insertion order, so the properties appear as pattern, note, examples.
nlohmann::ordered_json regex_schema() {
  using nlohmann::ordered_json;
  ordered_json pattern = {
      {"type", "string"},
      {"description", "The regular expression, in " + std::string(kRegexDialect) +
                          " regex syntax (like PCRE, no lookaround or backreferences), without "
                          "slashes or quotes"}};
  ordered_json note = {{"type", "string"}, {"description", "One sentence on what it matches"}};
  ordered_json examples = {
      {"type", "array"},
      {"description", "Two to four short strings the pattern must match, from the description"},
      {"items", {{"type", "string"}}},
      {"minItems", 2},
      {"maxItems", 4}};
  ordered_json properties = ordered_json::object();
  properties["pattern"] = std::move(pattern);
  properties["note"] = std::move(note);
  properties["examples"] = std::move(examples);
  // All three properties are required and no others are allowed, yet read_regex still tolerates a
  // property that is missing or of the wrong type.
  return ordered_json{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"required", {"pattern", "note", "examples"}},
                      {"additionalProperties", false}};
}

}  // namespace tavlin_ai
