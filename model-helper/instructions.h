// What the model is told for each task, and the shape of the "regex" answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model-helper/language.h"
#include "model-helper/protocol.h"

namespace tavlin_ai {

// The most characters (grapheme clusters) of request text handed to the model.
inline constexpr std::size_t kLongest = 6000;

// The instructions for "tidy", "shorter", "bullets", "todos", "translate" and
// "explain"; nothing for any other task. Only "translate" consults `recognizer`.
std::optional<std::string> instructions(const Request& request, LanguageRecognizer& recognizer);

// The instructions of the "regex" task for a user whose language code is `language`.
std::string regex_instructions(std::string_view language);

// The name of the language a text is to be translated into, for a user whose language
// code is `language`, given the likely languages of the text (best first; empty when
// it has none). A text already in the user's language goes into English, or into
// Norwegian Bokmål for an English-speaking user.
std::string translation_target(std::string_view language,
                               const std::vector<std::string>& text_languages);

// The JSON schema of the "regex" answer: `pattern`, `note` and two to four `examples`.
nlohmann::ordered_json regex_schema();

// The name under which the schema is handed to the model server.
inline constexpr std::string_view kRegexSchemaName = "Regex";

}  // namespace tavlin_ai
