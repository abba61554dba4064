// The class grammar of the regex front end: "[...]" with nesting, ranges,
// POSIX names and the set operations && -- ~~. The sets themselves come from
// regex_class.h.
#include "tools/regex_class.h"
#include "tools/regex_translator.h"

namespace tavlin_tools::regex_tool::detail {

// Without the u flag the universe is 0–0xFF. complement only flips that range, so members above
// 0xFF that were already there would survive; the remove drops them. For example, \D without u
// becomes 0–0x2F plus 0x3A–0xFF.
void Translator::negate(icu::UnicodeSet& set) {
  set.complement(0, flags_.u ? 0x10FFFF : 0xFF);
  if (!flags_.u) set.remove(0x100, 0x10FFFF);
}

// enter counts this class toward the nesting limit, and depth_ is decremented once the ']' is
// consumed. Operators apply left to right on the running set: [a-z&&[aeiou]--[e]] first
// intersects, then subtracts.
icu::UnicodeSet Translator::bracket_class() {
  const size_t start = pos_;
  enter(start);
  ++pos_;  // '['
  const bool negated = !eof() && p_[pos_] == '^';
  if (negated) ++pos_;
  icu::UnicodeSet set = class_union(start, true);
  while (true) {
    skip_space();
    if (eof()) fail(start, start + 1, "unclosed character class");
    if (p_[pos_] == ']') break;
    // The operator is read as two bytes because class_union stops here only at an operator, never
    // at ']'.
    const std::string_view op = p_.substr(pos_, 2);
    pos_ += 2;
    icu::UnicodeSet right = class_union(start, false);
    if (op == "&&") {
      set.retainAll(right);
    } else if (op == "--") {
      set.removeAll(right);
    } else {  // "~~"
      // Symmetric difference: everything in either operand, minus what is in both.
      icu::UnicodeSet both(set);
      both.retainAll(right);
      set.addAll(right);
      set.removeAll(both);
    }
  }
  ++pos_;  // ']'
  --depth_;
  // Negation comes after all set operations, so [^a-z--[m]] complements the result of the
  // difference.
  if (negated) negate(set);
  return set;
}

icu::UnicodeSet Translator::class_union(size_t class_start, bool first) {
  icu::UnicodeSet set;
  bool empty = true;
  while (true) {
    skip_space();
    if (eof()) fail(class_start, class_start + 1, "unclosed character class");
    const size_t start = pos_;
    const char32_t c = peek();
    // A ']' right after '[' or '[^' starts the first operand and is a literal member, as in
    // "[]a]".
    if (c == ']' && !(first && empty)) break;
    // Likewise an operator sequence at the very start of an operand is read as ordinary items, not
    // as an operator.
    if (at_operator() && !empty) break;
    empty = false;
    if (c == '[') {
      if (auto ascii = posix_class()) {
        set.addAll(*ascii);
        continue;
      }
      set.addAll(bracket_class());
      continue;
    }
    Escape item = class_item();
    if (item.kind == Escape::Set) {
      if (flags_.i) close_over_case(item.set, flags_.u);
      set.addAll(item.set);
      // A set escape cannot bound a range, so [\d-z] is refused.
      if (range_follows()) fail(start, pos_ + 1, "invalid range boundary, must be a literal");
      continue;
    }
    char32_t low = item.literal;
    char32_t high = low;
    if (range_follows()) {
      ++pos_;  // '-'
      const size_t end_start = pos_;
      Escape end = class_item();
      if (end.kind != Escape::Literal)
        fail(end_start, pos_, "invalid range boundary, must be a literal");
      high = end.literal;
      if (high < low)
        fail(start, pos_, "invalid character class range, the start must be <= the end");
    }
    // Without u, only a hex escape may produce a code point above 0x7F.
    if (!flags_.u && !item.from_hex && high > 0x7F) fail(start, pos_, "Unicode not allowed here");
    icu::UnicodeSet range(static_cast<UChar32>(low), static_cast<UChar32>(high));
    if (flags_.i) close_over_case(range, flags_.u);
    set.addAll(range);
  }
  return set;
}

// A '-' is a range only when something other than ']' follows it. A '-' just before ']' is a
// literal, and "--" is the difference operator.
bool Translator::range_follows() {
  skip_space();
  if (eof() || p_[pos_] != '-') return false;
  if (starts("--")) return false;
  const char32_t after = peek_at(pos_ + 1);
  return after != ']' && after != 0;
}

Escape Translator::class_item() {
  if (peek() == '\\') return escape(true);
  Escape out;
  out.literal = next();
  return out;
}

std::optional<icu::UnicodeSet> Translator::posix_class() {
  // When "[:" has no known name and ":]" after it, nothing is consumed, and the caller parses the
  // text as a nested bracket class.
  if (!starts("[:")) return std::nullopt;
  size_t at = pos_ + 2;
  const bool negated = at < p_.size() && p_[at] == '^';
  if (negated) ++at;
  // The search for ":]" runs through the rest of the pattern, not just the current class.
  const size_t close = p_.find(":]", at);
  if (close == std::string_view::npos) return std::nullopt;
  auto set = ascii_class(p_.substr(at, close - at));
  if (!set) return std::nullopt;
  pos_ = close + 2;
  if (negated) negate(*set);
  if (flags_.i) close_over_case(*set, flags_.u);
  return set;
}

}  // namespace tavlin_tools::regex_tool::detail
