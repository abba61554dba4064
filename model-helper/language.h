// Language recognition (libexttextcat n-gram fingerprints) and English display names
// of language codes (ICU).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_ai {

// The English display name of a language code ("nb" gives "Norwegian Bokmål"), or the
// code itself when there is no name for it.
std::string language_name(std::string_view code);

// The first "-"-separated, non-empty piece of a code ("zh-Hant-TW" gives "zh"); "no"
// becomes "nb". The empty text when there is no piece.
std::string base_language(std::string_view code);

// Where the Debian package libexttextcat-data puts its fingerprint files.
std::string fingerprint_folder();

// Recognizes the language of a text among the languages a desktop recognizer commonly
// knows. Loads its fingerprints on first use; safe to share between threads.
class LanguageRecognizer {
 public:
  // `folder` holds the fingerprint files ("en.lm", "nb.lm", ...).
  explicit LanguageRecognizer(std::string folder);
  ~LanguageRecognizer();
  LanguageRecognizer(const LanguageRecognizer&) = delete;
  LanguageRecognizer& operator=(const LanguageRecognizer&) = delete;

  // The codes of the languages the text is most likely in, best first: the best match
  // and those scoring within a few percent of it, which n-grams cannot tell apart
  // (Danish and Norwegian). Empty when the text has no dominant language (no letters,
  // too many equal candidates, or no fingerprints could be read).
  std::vector<std::string> likely_languages(std::string_view text);

 private:
  struct Fingerprint;
  void load_locked();

  std::string folder_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<Fingerprint> fingerprints_;
};

}  // namespace tavlin_ai
