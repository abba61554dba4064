/*
 * Checks the system instructions built for each task, and the translation target chosen from the
 * user's language and the languages recognized in the text. It also covers language code and name
 * handling and the JSON schema for regular-expression answers. Requests are given as {id, task,
 * text, language}, and instructions() returns nothing for a task it has no instructions for.
 */
#include "model-helper/instructions.h"

#include <gtest/gtest.h>

#include "model-helper/language.h"

namespace tavlin_ai {
namespace {

// Built once on first use from the fingerprint folder, then shared by every test here.
LanguageRecognizer& recognizer() {
  static LanguageRecognizer shared(fingerprint_folder());
  return shared;
}

// Every rewriting task's instructions end in this text, directly after the task's own sentences.
constexpr const char* kTail =
    "Keep the text's language, meaning and Markdown. Reply with only the new text: no "
    "introduction, no quotes, no commentary.";

TEST(Instructions, RewritingTasksEndInTheSharedTail) {
  const std::pair<const char*, std::string> cases[] = {
      {"tidy",
       "Fix spelling, grammar and punctuation, and make awkward sentences read naturally. Change "
       "as little as needed. "},
      {"shorter", "Make the text shorter and clearer, keeping every fact, name, number and date. "},
      {"bullets",
       "Turn the text into a Markdown bullet list (lines starting with \"- \"), one point per "
       "line, keeping every fact. "},
      {"todos",
       "Turn the text into a Markdown checklist of concrete tasks (lines starting with \"- [ ] "
       "\"), each starting with a verb, keeping names and dates. "},
  };
  // The text "x" and the language nb change nothing for these tasks: each result is the task's own
  // sentences followed by kTail.
  for (const auto& [task, own] : cases) {
    EXPECT_EQ(instructions({1, task, "x", "nb"}, recognizer()), own + kTail) << task;
  }
  // An empty text in English gets the same tail, directly after tidy's last sentence.
  EXPECT_NE(instructions({1, "tidy", "", "en"}, recognizer())->find("needed. Keep"),
            std::string::npos);
}

TEST(Instructions, ExplainAndRegexNameTheLanguage) {
  EXPECT_EQ(instructions({1, "explain", "*/5 * * * *", "nb"}, recognizer()),
            "Explain briefly and concretely, in Norwegian Bokmål, what the text is and what it "
            "does: a regular expression, a cron schedule, an error message, a command, JSON, a "
            "date format, or code. For a regular expression or a cron schedule, go through it "
            "piece by piece, then say in one sentence what it matches or when it runs; when a "
            "list of cron fields follows the text, it is correct, so build on it. Use short "
            "paragraphs or a list. No introduction.");
  // With English as the user's language, both named languages are English, as the expected string
  // shows.
  EXPECT_EQ(regex_instructions("en"),
            "Write a regular expression for what the user describes (the description may be in "
            "English or English). First recall the real format: how long it is and which "
            "characters it allows. Prefer simple, readable patterns. The examples must be real "
            "values of that format. Write the note in English.");
  // A code without a name stands for itself.
  EXPECT_NE(instructions({1, "explain", "x", "qx"}, recognizer())->find(", in qx, what"),
            std::string::npos);
}

TEST(Instructions, NoneForOtherTasks) {
  // Task names are matched exactly, so "Tidy" gets nothing, and regex and check have no
  // instructions here.
  for (const char* task : {"regex", "check", "Tidy", "", "poem"}) {
    EXPECT_EQ(instructions({1, task, "x", "en"}, recognizer()), std::nullopt) << task;
  }
}

TEST(Instructions, TranslateRecognizesTheTextsLanguage) {
  struct Case {
    const char* language;
    const char* text;
    const char* target;
  };
  // The target is English when the text's recognized language matches the user's, with no counted
  // as nb; otherwise it is the user's language. An English user with English text gets Norwegian
  // Bokmål. A text with no dominant language, like "12345 67", gets the user's language.
  const Case cases[] = {
      {"nb", "Please send me the report before Friday, and remember the meeting.",
       "Norwegian Bokmål"},
      {"nb", "Vi møtes i morgen klokka ti for å snakke om budsjettet.", "English"},
      {"no", "Vi møtes i morgen klokka ti for å snakke om budsjettet.", "English"},
      {"en", "Please send me the report before Friday, and remember the meeting.",
       "Norwegian Bokmål"},
      {"en", "Vi møtes i morgen klokka ti for å snakke om budsjettet.", "English"},
      {"de", "Please send me the report before Friday, and remember the meeting.", "German"},
      {"de", "Guten Tag, wie geht es Ihnen heute?", "English"},
      {"fr", "12345 67", "French"},  // no dominant language
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instructions({1, "translate", c.text, c.language}, recognizer()),
              std::string("Translate the text into ") + c.target +
                  ". Keep the Markdown. Reply with only the translation.")
        << c.language << ": " << c.text;
  }
}

TEST(TranslationTarget, FollowsTheUsersLanguage) {
  using List = std::vector<std::string>;
  struct Case {
    const char* language;
    List text_languages;
    const char* target;
  };
  // Any recognized language sharing the user's base language picks English, as nb with {da, nb}
  // shows. An empty list keeps the user's language. zh-Hant-TW and zh-Hant share the base zh.
  const Case cases[] = {
      {"nb", {"en"}, "Norwegian Bokmål"},
      {"nb", {"nb"}, "English"},
      {"no", {"nb"}, "English"},
      {"nb", {"no"}, "English"},
      {"en", {"en"}, "Norwegian Bokmål"},
      {"en", {"nb"}, "English"},
      {"pt", {"en"}, "Portuguese"},
      {"pt", {"pt"}, "English"},
      {"nb", {"da", "nb"}, "English"},
      {"sv", {}, "Swedish"},
      {"zh-Hant-TW", {"zh-Hant"}, "English"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translation_target(c.language, c.text_languages), c.target) << c.language;
  }
}

TEST(Language, BaseLanguage) {
  // The base is the part before the first hyphen once leading hyphens are skipped, so "-en" gives
  // en and "--" gives empty. no and no-NO map to nb, and an underscore does not split, so en_GB
  // stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"zh-Hant-TW", "zh"}, {"-en", "en"},   {"", ""},     {"--", ""},
      {"no", "nb"},         {"no-NO", "nb"}, {"nb", "nb"}, {"en_GB", "en_GB"},
  };
  for (const auto& [code, base] : cases) EXPECT_EQ(base_language(code), base) << code;
}

TEST(Language, EnglishDisplayNames) {
  // Unknown codes come back unchanged, even text that is no code at all. A code with script and
  // region gets both named in parentheses.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "English"},
      {"nb", "Norwegian Bokmål"},
      {"de", "German"},
      {"qx", "qx"},
      {"", ""},
      {"zh-Hant-TW", "Chinese (Traditional, Taiwan)"},
      {"not a code", "not a code"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(language_name(code), name) << code;
}

TEST(RegexSchema, NamesThreeRequiredPropertiesInOrder) {
  auto schema = regex_schema();
  std::vector<std::string> keys;
  // The order collected here is the order the schema keeps its properties in, which the model
  // sees.
  for (const auto& [key, value] : schema["properties"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"pattern", "note", "examples"}));
  EXPECT_EQ(schema["required"], nlohmann::ordered_json({"pattern", "note", "examples"}));
  EXPECT_EQ(schema["properties"]["pattern"]["description"],
            "The regular expression, in Rust regex syntax (like PCRE, no lookaround or "
            "backreferences), without slashes or quotes");
  EXPECT_EQ(schema["properties"]["note"]["description"], "One sentence on what it matches");
  EXPECT_EQ(schema["properties"]["examples"]["description"],
            "Two to four short strings the pattern must match, from the description");
  // The examples array must hold two to four items, matching its description.
  EXPECT_EQ(schema["properties"]["examples"]["minItems"], 2);
  EXPECT_EQ(schema["properties"]["examples"]["maxItems"], 4);
}

}  // namespace
}  // namespace tavlin_ai
