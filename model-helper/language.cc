#include "model-helper/language.h"

#include <algorithm>
#include <climits>

#include <fingerprint.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include "base/utf8.h"

namespace tavlin_ai {
namespace {

// The languages a desktop recognizer commonly offers, by fingerprint file. Leaving out
// the minority languages of the full set (Nynorsk, Scots, ...) keeps everyday text from
// being taken for a close relative.
constexpr std::string_view kFingerprintFiles[] = {
    "am", "ar", "bg", "bn", "bo", "ca", "cs",      "da",      "de", "el",      "en",      "es",
    "fa", "fi", "fr", "gu", "he", "hi", "hr",      "hu",      "hy", "id",      "is",      "it",
    "ja", "ka", "kk", "km", "kn", "ko", "lo",      "ml",      "mn", "mr",      "ms",      "my",
    "nb", "nl", "pa", "pl", "pt", "ro", "ru",      "si",      "sk", "sr-Cyrl", "sr-Latn", "sv",
    "ta", "th", "tr", "uk", "ur", "vi", "zh-Hans", "zh-Hant",
};

// Candidates within this factor of the best score are as likely as the best.
constexpr double kThreshold = 1.03;
// More equally likely candidates than this means the text has no dominant language.
constexpr std::size_t kMaxCandidates = 5;
// A few kilobytes are plenty to recognize a language.
constexpr std::size_t kSampleBytes = 4096;
constexpr int kMaxNgrams = 400;

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string fingerprint_folder() { return TAVLIN_TEXTCAT_DIR; }

std::string language_name(std::string_view code) {
  std::string id(code);
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(id, status);
  if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale::createCanonical(id.c_str());
  if (locale.isBogus() || *locale.getLanguage() == '\0') return id;

  const icu::Locale english("en");
  icu::UnicodeString language_only;
  locale.getDisplayLanguage(english, language_only);
  // ICU falls back to the code itself when it has no name for the language.
  if (to_utf8(language_only) == locale.getLanguage()) return id;

  icu::UnicodeString name;
  locale.getDisplayName(english, name);
  return to_utf8(name);
}

std::string base_language(std::string_view code) {
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t end = code.find('-', start);
    if (end == std::string_view::npos) end = code.size();
    if (end > start) {
      std::string piece(code.substr(start, end - start));
      return piece == "no" ? "nb" : piece;
    }
    start = end + 1;
  }
  return "";
}

struct LanguageRecognizer::Fingerprint {
  std::string code;
  void* handle = nullptr;
};

LanguageRecognizer::LanguageRecognizer(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

LanguageRecognizer::~LanguageRecognizer() {
  for (auto& fingerprint : fingerprints_) fp_Done(fingerprint.handle);
}

void LanguageRecognizer::load_locked() {
  loaded_ = true;
  for (std::string_view file : kFingerprintFiles) {
    std::string name(file);
    void* handle = fp_Init(name.c_str());
    if (!handle) continue;
    fp_SetProperty(handle, TCPROP_UTF8AWARE, TC_TRUE);
    std::string path = folder_ + name + ".lm";
    // fp_Read complains on standard error about a file it cannot open; we stay quiet.
    if (::access(path.c_str(), R_OK) != 0 || !fp_Read(handle, path.c_str(), kMaxNgrams)) {
      fp_Done(handle);
      continue;
    }
    // "sr-Cyrl" and "sr-Latn" are both Serbian.
    std::string code = name.starts_with("sr-") ? "sr" : name;
    fingerprints_.push_back({std::move(code), handle});
  }
}

std::vector<std::string> LanguageRecognizer::likely_languages(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!loaded_) load_locked();
  if (fingerprints_.empty()) return {};

  std::string_view sample = tavlin_base::utf8_prefix(text, kSampleBytes);
  void* unknown = fp_Init("unknown");
  if (!unknown) return {};
  fp_SetProperty(unknown, TCPROP_UTF8AWARE, TC_TRUE);
  fp_SetProperty(unknown, TCPROP_MINIMUM_DOCUMENT_SIZE, 1);
  std::vector<std::pair<int, std::size_t>> scores;
  if (!sample.empty() &&
      fp_Create(unknown, sample.data(), static_cast<uint4>(sample.size()), kMaxNgrams)) {
    for (std::size_t i = 0; i < fingerprints_.size(); ++i) {
      scores.emplace_back(fp_Compare(fingerprints_[i].handle, unknown, INT_MAX), i);
    }
  }
  fp_Done(unknown);
  if (scores.empty()) return {};

  std::stable_sort(scores.begin(), scores.end());
  const double cutoff = scores.front().first * kThreshold;
  std::vector<std::string> likely;
  for (const auto& [score, index] : scores) {
    if (score > cutoff) break;
    const std::string& code = fingerprints_[index].code;
    if (std::find(likely.begin(), likely.end(), code) == likely.end()) likely.push_back(code);
  }
  if (likely.size() > kMaxCandidates) return {};
  return likely;
}

}  // namespace tavlin_ai
