/*
 * Search and titling helpers for the clipboard accessory. lower_text lowers ASCII bytes directly
 * and passes every other code point through ICU's u_tolower. search_terms lowers the whole search
 * once and then splits it. ClipMatcher keeps the lowered text of each clip beside its id, rebuilds
 * that cache only when the history's revision changes, and moves entries for ids it has seen
 * before instead of lowering them again. Matching is then a plain substring search per term over
 * the cached texts.
 */
#include "app/accessories/clipboard/clip_search.h"

#include <unicode/uchar.h>

#include <unordered_map>

#include "base/utf8.h"

namespace tavlin::accessories::clipboard {

namespace {

// The text without White_Space at either end.
std::string_view trim(std::string_view text) {
  // The first loop skips leading white space. The second keeps end just past the last character
  // that isn't white space. For an empty or all-blank text, end stays at begin and the result is
  // empty.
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
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // A byte below 0x80 is a whole character, so it is lowered without decoding. Every other
      // byte goes through decode_utf8 below.
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte));
      ++i;
      continue;
    }
    auto c = tavlin_base::decode_utf8(text, i);
    tavlin_base::append_utf8(out,
                             static_cast<char32_t>(u_tolower(static_cast<UChar32>(c.code_point))));
    i += c.length;
  }
  return out;
}

std::vector<std::string> search_terms(std::string_view search) {
  std::vector<std::string> terms;
  std::string lowered = lower_text(search);
  std::string_view rest = lowered;
  size_t start = 0;
  // The loop runs once with i at the end, to flush the last term. For "  Foo bar ", the pieces are
  // "foo" and "bar"; runs of white space give no empty terms.
  for (size_t i = 0; i <= rest.size();) {
    bool end = i == rest.size();
    // This default is used only on the final pass at the end, where it is never decoded or stepped
    // over.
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
  // revision_ starts at 0 and valid_ starts false, so the first call always builds the cache, even
  // if the first revision is 0.
  if (!valid_ || revision_ != revision) {
    // A clip's text never changes under its id: keep what was lowered before.
    std::unordered_map<int64_t, size_t> before;
    before.reserve(ids_.size());
    for (size_t i = 0; i < ids_.size(); ++i) before.emplace(ids_[i], i);
    std::vector<std::string> lowered;
    std::vector<int64_t> ids;
    lowered.reserve(clips.size());
    ids.reserve(clips.size());
    for (const auto& clip : clips) {
      auto old = before.find(clip.id);
      // The old entry can be moved out because lowered_ is replaced as a whole just after this
      // loop.
      lowered.push_back(old != before.end() ? std::move(lowered_[old->second])
                                            : lower_text(clip.text));
      ids.push_back(clip.id);
    }
    lowered_ = std::move(lowered);
    ids_ = std::move(ids);
    revision_ = revision;
    valid_ = true;
  }
  // The cache has been rebuilt for this revision, so lowered_[i] lines up with clips[i]. Terms may
  // overlap: "ab" and "b" both match "xab".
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
  // Using <= lets a text that ends in "\n" also look at the empty last line. The break further
  // down ends the scan after the last line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      size_t cut = 0;
      // cut is a byte offset that advances by whole code points, at most 120 of them, so the title
      // never splits a UTF-8 sequence.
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
