#include "app/accessories/clipboard/clip_search.h"

#include <unicode/ucasemap.h>

#include <memory>

#include "base/utf8.h"

namespace tavlin::accessories::clipboard {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread: ICU's are not to be shared between threads.
UCaseMap* case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The text without White_Space at either end.
std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto c = tavlin_base::decode_utf8(text, begin);
    if (!tavlin_base::is_white_space(c.code_point)) break;
    begin += c.length;
  }
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    auto c = tavlin_base::decode_utf8(text, i);
    i += c.length;
    if (!tavlin_base::is_white_space(c.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string lower_text(std::string_view text) {
  std::string out(text);
  if (is_ascii(text)) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UCaseMap* map = case_map();
  if (!map || text.size() > INT32_MAX / 3) return out;
  // Lower case may grow a text (İ takes three bytes for two), never beyond three times.
  out.resize(text.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string> search_terms(std::string_view search) {
  std::vector<std::string> terms;
  std::string lowered = lower_text(search);
  std::string_view rest = lowered;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size();) {
    bool end = i == rest.size();
    tavlin_base::Utf8Char c{0, 1};
    if (!end) c = tavlin_base::decode_utf8(rest, i);
    if (end || tavlin_base::is_white_space(c.code_point)) {
      if (i > start) terms.emplace_back(rest.substr(start, i - start));
      if (end) break;
      i += c.length;
      start = i;
    } else {
      i += c.length;
    }
  }
  return terms;
}

std::vector<size_t> ClipMatcher::match(const std::vector<tavlin::clipboard::Clip>& clips,
                                       uint64_t revision, const std::vector<std::string>& terms) {
  std::vector<size_t> found;
  found.reserve(clips.size());
  if (terms.empty()) {
    for (size_t i = 0; i < clips.size(); ++i) found.push_back(i);
    return found;
  }
  if (!valid_ || revision_ != revision || lowered_.size() != clips.size()) {
    lowered_.clear();
    lowered_.reserve(clips.size());
    for (const auto& clip : clips) lowered_.push_back(lower_text(clip.text));
    revision_ = revision;
    valid_ = true;
  }
  for (size_t i = 0; i < clips.size(); ++i) {
    std::string_view text = lowered_[i];
    bool all = true;
    for (const auto& term : terms)
      if (text.find(term) == std::string_view::npos) {
        all = false;
        break;
      }
    if (all) found.push_back(i);
  }
  return found;
}

std::string row_title(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      size_t cut = 0;
      for (size_t count = 0; cut < line.size() && count < 120; ++count)
        cut += tavlin_base::decode_utf8(line, cut).length;
      return std::string(line.substr(0, cut));
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return {};
}

}  // namespace tavlin::accessories::clipboard
