/*
 * Parses the regex dialect by recursive descent in detail::Translator. Each step produces two
 * outputs at once: an equivalent RE2 pattern string and a Tree for the Pike VM, along with the
 * capture names. pos_ is the shared cursor. alternation collects atoms; a quantifier rewrites the
 * last atom; atom dispatches to groups, classes, escapes and anchors. flags_ steers both outputs,
 * and a group restores it when it closes. translate catches Fault and TooLarge and turns them into
 * the tester's messages.
 */
#include "tools/regex_syntax.h"

#include <unicode/uchar.h>

#include <charconv>

#include "tools/regex_class.h"
#include "tools/regex_translator.h"
#include "tools/text.h"

namespace tavlin_tools::regex_tool {

namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// -1 marks a non-hex character, which callers test with < 0.
int hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Only ASCII letters, digits and '_' are written as themselves. Everything else becomes \x{hex},
// so RE2 never sees a metacharacter or a raw non-ASCII byte: '.' gives "\x{2e}" and 'é' gives
// "\x{e9}".
void append_literal(std::string& out, char32_t c) {
  if (is_ascii_alnum(c) || c == '_') {
    out += static_cast<char>(c);
    return;
  }
  char buffer[8];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(c), 16);
  out += "\\x{";
  out.append(buffer, result.ptr);
  out += '}';
}

}  // namespace

namespace detail {

// alternation stops at ')' or at the end. A ')' left at top level has no group to close.
Translation Translator::run() {
  Translation out;
  out.re2_pattern = alternation(tree_.root);
  if (!eof()) fail(pos_, pos_ + 1, "unopened group");
  out.group_names = std::move(names_);
  out.tree = std::move(tree_);
  return out;
}

void Translator::skip_space() {
  // Only with the x flag: Unicode whitespace is skipped, and '#' starts a comment up to the
  // newline, which the next pass skips as whitespace.
  if (!flags_.x) return;
  while (!eof()) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(p_, pos_);
    if (is_white_space(c.code_point)) {
      pos_ += c.length;
    } else if (c.code_point == '#') {
      while (!eof() && p_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

// One depth counter covers both groups and bracket classes, and each caller decrements it after
// its closing character.
void Translator::enter(size_t start) {
  if (++depth_ > kNestLimit) {
    fail(start, start + 1,
         "exceed the maximum number of nested parentheses/brackets (" + std::to_string(kNestLimit) +
             ")");
  }
}

// The current branch's atoms are kept as a list so that a quantifier can still rewrite the last
// one. flush appends their text and concatenates their nodes. Atoms with node < 0, the flag
// groups, contribute text only. For "ab|c" the text is "ab|c" and the tree is
// alternate(concat(a,b), concat(c)).
std::string Translator::alternation(int& node) {
  std::string out;
  std::vector<Atom> atoms;
  std::vector<int> branches;
  const auto flush = [&] {
    std::vector<int> parts;
    for (const Atom& atom : atoms) {
      out += atom.text;
      if (atom.node >= 0) parts.push_back(atom.node);
    }
    branches.push_back(tree_.add_concat(std::move(parts)));
    atoms.clear();
  };
  while (true) {
    skip_space();
    if (eof()) break;
    const size_t start = pos_;
    const char32_t c = peek();
    if (c == ')') break;
    if (c == '|') {
      ++pos_;
      flush();
      out += '|';
      continue;
    }
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      std::string op(1, static_cast<char>(c));
      // *, + and ? map to the ranges 0–∞, 1–∞ and 0–1.
      repeat(atoms, start, op, c == '+' ? 1 : 0, c == '?' ? 1 : kUnbounded);
      continue;
    }
    if (c == '{') {
      counted_repetition(atoms);
      continue;
    }
    atoms.push_back(atom());
  }
  flush();
  node = tree_.add_alternate(std::move(branches));
  return out;
}

void Translator::repeat(std::vector<Atom>& atoms, size_t start, std::string op, uint32_t min,
                        uint32_t max) {
  // A quantifier needs an expression before it, and a flag group such as "(?i)" does not count as
  // one.
  if (atoms.empty() || atoms.back().kind == Atom::FlagSet)
    fail(start, pos_, "repetition operator missing expression");
  bool lazy = false;
  if (!eof() && p_[pos_] == '?') {
    ++pos_;
    op += '?';
    lazy = true;
  }
  Atom& last = atoms.back();
  // With the U flag, a plain quantifier is lazy and a trailing '?' makes it greedy. Hence greedy
  // is lazy == U.
  last.node = tree_.add_repeat(last.node, min, max, lazy == flags_.U);
  // A single literal or class takes the operator directly. Anything else is wrapped in (?:…)
  // first, so a repeated "a*" becomes "(?:a*)*".
  if (last.kind == Atom::Simple)
    last.text += op;
  else
    last.text = "(?:" + last.text + ")" + op;
  last.kind = Atom::Repetition;
}

// Reads digits only. No digit gives nothing, and a value too large for uint32 is an error.
std::optional<uint32_t> Translator::decimal_at() {
  const size_t start = pos_;
  while (!eof() && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
  if (pos_ == start) return std::nullopt;
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(p_.data() + start, p_.data() + pos_, value);
  if (ec != std::errc()) fail(start, pos_, "decimal literal invalid");
  return value;
}

// Accepts {n}, {n,} and {n,m}; spaces are allowed inside only in x mode. op is rebuilt without
// them, so "a{ 2 , }" is written as "{2,}". A missing m after the comma means unbounded.
void Translator::counted_repetition(std::vector<Atom>& atoms) {
  const size_t start = pos_;
  if (atoms.empty() || atoms.back().kind == Atom::FlagSet)
    fail(start, start + 1, "repetition operator missing expression");
  ++pos_;
  skip_space();
  if (eof()) fail(start, pos_, "unclosed counted repetition");
  const auto min = decimal_at();
  if (!min) fail(start, pos_ + 1, "repetition quantifier expects a valid decimal");
  std::string op = "{" + std::to_string(*min);
  std::optional<uint32_t> max = min;
  skip_space();
  if (!eof() && p_[pos_] == ',') {
    ++pos_;
    op += ',';
    skip_space();
    max = decimal_at();
    if (max) op += std::to_string(*max);
    skip_space();
  }
  if (eof()) fail(start, pos_, "unclosed counted repetition");
  if (p_[pos_] != '}') fail(start, pos_ + 1, "repetition quantifier expects a valid decimal");
  ++pos_;
  if (max && *max < *min)
    fail(start, pos_, "invalid repetition count range, the start must be <= the end");
  repeat(atoms, start, op + "}", *min, max ? *max : kUnbounded);
}

Atom Translator::atom() {
  const size_t start = pos_;
  const char32_t c = peek();
  switch (c) {
    case '(':
      return group();
    case '[': {
      icu::UnicodeSet set = bracket_class();
      return class_atom(set, start);
    }
    case '.':
      ++pos_;
      return dot(start);
    case '^':
      ++pos_;
      // The anchors depend on the flags: without m they match at text edges; with m, at line
      // edges; R also treats CRLF as a line end.
      return {"^", Atom::Compound,
              tree_.add_look(!flags_.m  ? Look::StartText
                             : flags_.R ? Look::StartLineCrlf
                                        : Look::StartLine)};
    case '$':
      ++pos_;
      return {"$", Atom::Compound,
              tree_.add_look(!flags_.m  ? Look::EndText
                             : flags_.R ? Look::EndLineCrlf
                                        : Look::EndLine)};
    case '\\': {
      Escape escape = this->escape(false);
      if (escape.kind == Escape::Assertion)
        return {escape.assertion, Atom::Compound, tree_.add_look(escape.look)};
      if (escape.kind == Escape::Set) return class_atom(escape.set, start, false);
      return literal_atom(escape.literal, escape.from_hex, start);
    }
    default:
      next();
      return literal_atom(c, false, start);
  }
}

// A running total of the RE2 text that literal and class atoms emit. Past kMaxTranslation,
// TooLarge ends the parse with the size-limit message.
void Translator::count(const std::string& text) {
  emitted_ += text.size();
  if (emitted_ > kMaxTranslation) throw TooLarge{};
}

Atom Translator::literal_atom(char32_t c, bool from_hex, size_t start) {
  // Without u, a hex escape above 0x7F is refused.
  if (!flags_.u && from_hex && c > 0x7F) fail(start, pos_, "pattern can match invalid UTF-8");
  std::string text;
  const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto point = static_cast<UChar32>(c);
  icu::UnicodeSet matches(point, point);
  // With i and u the tree gets every simple-fold relative of c, while the RE2 text keeps the plain
  // literal under RE2's own (?i).
  if (flags_.i && flags_.u) matches = simple_case_orbit(c);
  if (flags_.i && !flags_.u && ascii_letter) matches.add(point ^ 0x20);
  const int node = tree_.add_set(matches);
  // Without u only the ASCII pair may match, so the pair is spelled out with case folding turned
  // off: 'k' gives "(?-i:[kK])", and the Kelvin sign is not matched. c|0x20 is the lower form and
  // c&~0x20 the upper.
  if (flags_.i && !flags_.u && ascii_letter) {
    // Without Unicode only the ASCII case pair matches.
    text = "(?-i:[";
    text += static_cast<char>(c | 0x20);
    text += static_cast<char>(c & ~0x20);
    text += "])";
    return {text, Atom::Compound, node};
  }
  // Without u, a non-ASCII literal under i matches only itself.
  if (flags_.i && !flags_.u && c >= 0x80) {
    text = "(?-i:";
    append_literal(text, c);
    text += ')';
    return {text, Atom::Compound, node};
  }
  append_literal(text, c);
  count(text);
  return {text, Atom::Simple, node};
}

Atom Translator::class_atom(icu::UnicodeSet set, size_t start, bool folded) {
  // Sets that have not been case-closed yet are closed here. Without u, any member above 0x7F is
  // refused.
  if (!folded && flags_.i) close_over_case(set, flags_.u);
  if (!flags_.u && set.containsSome(0x80, 0x10FFFF))
    fail(start, pos_, "pattern can match invalid UTF-8");
  std::string text = re2_class(set);
  count(text);
  const int node = tree_.add_set(set);
  // The set is already case-closed, so RE2 is told not to fold it again.
  if (flags_.i) return {"(?-i:" + text + ")", Atom::Compound, node};
  return {text, Atom::Simple, node};
}

Atom Translator::dot(size_t start) {
  // The dot is refused without u. Otherwise it is written as an explicit class: everything, minus
  // \n unless s is set, and minus \r too when R is set.
  if (!flags_.u) fail(start, pos_, "pattern can match invalid UTF-8");
  icu::UnicodeSet set(0, 0x10FFFF);
  if (!flags_.s) {
    set.remove('\n');
    if (flags_.R) set.remove('\r');
  }
  std::string text = re2_class(set);
  count(text);
  return {flags_.i ? "(?-i:" + text + ")" : text, Atom::Compound, tree_.add_set(set)};
}

Atom Translator::group() {
  const size_t start = pos_;
  ++pos_;  // '('
  std::optional<std::string> name;
  bool capturing = true;
  std::string re2_flags;
  // The outer flags are saved before any flags are parsed, so the flags of "(?i:…)" end at its
  // ')'.
  const Flags outer = flags_;
  if (!eof() && p_[pos_] == '?') {
    for (std::string_view prefix : {"?=", "?!", "?<=", "?<!"}) {
      if (starts(prefix)) {
        fail(start, pos_ + prefix.size(),
             "look-around, including look-ahead and look-behind, is not supported");
      }
    }
    if (starts("?P<") || starts("?<")) {
      pos_ += starts("?P<") ? 3 : 2;
      name = group_name();
    } else {
      ++pos_;
      capturing = false;
      // For a set-only group, "(?i)", flags_ stays changed until the enclosing group restores it.
      // Flags that RE2 is not given (u, R, x) leave empty text.
      const bool set_only = flags(re2_flags);
      if (set_only) {
        // Flags for the rest of the enclosing group.
        if (re2_flags.empty()) return {"", Atom::FlagSet};
        return {"(?" + re2_flags + ")", Atom::FlagSet};
      }
    }
  }
  enter(start);
  // The number is taken before the body is parsed, so groups are numbered in the order of their
  // '('.
  if (capturing) names_.push_back(name ? *name : "");
  const auto group = static_cast<uint32_t>(names_.size() - 1);
  int node;
  std::string body = alternation(node);
  if (eof()) fail(start, start + 1, "unclosed group");
  ++pos_;  // ')'
  --depth_;
  flags_ = outer;
  if (capturing) return {"(" + body + ")", Atom::Compound, tree_.add_capture(node, group)};
  if (re2_flags.empty()) return {"(?:" + body + ")", Atom::Compound, node};
  return {"(?" + re2_flags + ":" + body + ")", Atom::Compound, node};
}

// The first character is '_' or alphabetic. Later ones may also be digits, '.', '[' or ']', so
// "a.b[0]" is accepted. A name already used fails.
std::string Translator::group_name() {
  const size_t start = pos_;
  std::string name;
  while (true) {
    if (eof()) fail(start, pos_, "unclosed capture group name");
    const size_t at = pos_;
    const char32_t c = next();
    if (c == '>') break;
    const bool first = name.empty();
    const bool ok =
        c == '_' || u_isUAlphabetic(static_cast<UChar32>(c)) ||
        (!first && (c == '.' || c == '[' || c == ']' || u_isdigit(static_cast<UChar32>(c))));
    if (!ok) fail(at, pos_, "invalid capture group character");
    append_utf8(name, c);
  }
  if (name.empty()) fail(start, pos_, "empty capture group name");
  for (const auto& known : names_)
    if (known == name) fail(start, pos_ - 1, "duplicate capture group name");
  return name;
}

// Flags may be i, m, s, U, u, R and x, each at most once. A single '-' negates every flag after
// it, and a '-' right before ':' or ')', as in "(?i-)", fails. Only i, m, s and U go into the RE2
// text; the others act through flags_ alone. The return value is true when ')' ends the group,
// making it set-only.
bool Translator::flags(std::string& re2) {
  bool negate = false;
  bool seen[128] = {};
  std::string on, off;
  size_t negation_at = 0;
  bool last_was_negation = false;
  while (true) {
    if (eof()) fail(pos_, pos_, "expected flag but got end of regex");
    const size_t at = pos_;
    const char32_t c = next();
    if (c == ')' || c == ':') {
      if (last_was_negation) fail(negation_at, negation_at + 1, "dangling flag negation operator");
      re2 = on + (off.empty() ? "" : "-" + off);
      return c == ')';
    }
    if (c == '-') {
      if (negate) fail(at, pos_, "flag negation operator repeated");
      negate = true;
      negation_at = at;
      last_was_negation = true;
      continue;
    }
    last_was_negation = false;
    bool* flag = nullptr;
    switch (c) {
      case 'i':
        flag = &flags_.i;
        break;
      case 'm':
        flag = &flags_.m;
        break;
      case 's':
        flag = &flags_.s;
        break;
      case 'U':
        flag = &flags_.U;
        break;
      case 'u':
        flag = &flags_.u;
        break;
      case 'R':
        flag = &flags_.R;
        break;
      case 'x':
        flag = &flags_.x;
        break;
      default:
        fail(at, pos_, "unrecognized flag");
    }
    if (seen[c]) fail(at, pos_, "duplicate flag");
    seen[c] = true;
    *flag = !negate;
    if (c == 'i' || c == 'm' || c == 's' || c == 'U') (negate ? off : on) += static_cast<char>(c);
  }
}

Escape Translator::escape(bool in_class) {
  const size_t start = pos_;
  ++pos_;  // '\\'
  if (eof()) fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
  const char32_t c = next();
  Escape out;
  const auto literal = [&](char32_t value) {
    out.literal = value;
    return out;
  };
  switch (c) {
    case 'a':
      return literal(0x07);
    case 'f':
      return literal(0x0C);
    case 't':
      return literal(0x09);
    case 'n':
      return literal(0x0A);
    case 'r':
      return literal(0x0D);
    case 'v':
      return literal(0x0B);
    case 'x':
    case 'u':
    case 'U':
      out.literal = hex_escape(start, c == 'x' ? 2 : c == 'u' ? 4 : 8);
      out.from_hex = true;
      return out;
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S': {
      // Lowercasing with |0x20 picks the class, and an uppercase letter negates it: \W is the
      // complement of \w.
      const char lower = static_cast<char>(c | 0x20);
      const PerlClass kind = lower == 'd'   ? PerlClass::Digit
                             : lower == 'w' ? PerlClass::Word
                                            : PerlClass::Space;
      out.kind = Escape::Set;
      out.set = perl_class(kind, flags_.u);
      if (c != static_cast<char32_t>(lower)) negate(out.set);
      return out;
    }
    case 'p':
    case 'P':
      out.kind = Escape::Set;
      out.set = property(start, c == 'P');
      return out;
    default:
      break;
  }
  // A digit would be a backreference, which is refused.
  if (c >= '0' && c <= '9') fail(start, pos_, "backreferences are not supported");
  if (!in_class) {
    out.kind = Escape::Assertion;
    switch (c) {
      case 'A':
        out.assertion = "\\A";
        out.look = Look::StartText;
        return out;
      case 'z':
        out.assertion = "\\z";
        out.look = Look::EndText;
        return out;
      case 'B':
        out.assertion = "\\B";
        out.look = flags_.u ? Look::NotWordUnicode : Look::NotWordAscii;
        return out;
      case '<':
      case '>':
        out.assertion = "\\b";
        out.look = word_look(c == '<' ? "start" : "end");
        return out;
      case 'b':
        out.assertion = "\\b";
        out.look = word_look(special_word_boundary(start));
        return out;
      default:
        out.kind = Escape::Literal;
        break;
    }
  } else if (c == 'A' || c == 'z' || c == 'b' || c == 'B' || c == '<' || c == '>') {
    fail(start, pos_, "invalid escape sequence found in character class");
  }
  // Any ASCII punctuation may be escaped.
  if (c < 0x80 && !is_ascii_alnum(c) && c != '<' && c != '>') return literal(c);
  fail(start, pos_, "unrecognized escape sequence");
}

// An empty or unknown name gives the plain \b boundary in the mode that u selects.
Look Translator::word_look(std::string_view name) const {
  const bool u = flags_.u;
  if (name == "start") return u ? Look::WordStartUnicode : Look::WordStartAscii;
  if (name == "end") return u ? Look::WordEndUnicode : Look::WordEndAscii;
  if (name == "start-half") return u ? Look::WordStartHalfUnicode : Look::WordStartHalfAscii;
  if (name == "end-half") return u ? Look::WordEndHalfUnicode : Look::WordEndHalfAscii;
  return u ? Look::WordUnicode : Look::WordAscii;
}

std::string_view Translator::special_word_boundary(size_t start) {
  if (eof() || p_[pos_] != '{') return {};
  // A digit after the brace means a counted repetition of \b, as in "\b{3}", so it is left for
  // counted_repetition.
  if (pos_ + 1 < p_.size() && p_[pos_ + 1] >= '0' && p_[pos_ + 1] <= '9') return {};
  const size_t close = p_.find('}', pos_);
  if (close == std::string_view::npos) {
    fail(start, p_.size(),
         "found either the beginning of a special word boundary or a bounded repetition on "
         "a \\b with an opening brace, but no closing brace");
  }
  const std::string_view name = p_.substr(pos_ + 1, close - pos_ - 1);
  if (name != "start" && name != "end" && name != "start-half" && name != "end-half") {
    fail(start, close + 1,
         "unrecognized special word boundary assertion, valid choices are: start, end, "
         "start-half or end-half");
  }
  pos_ = close + 1;
  return name;
}

char32_t Translator::hex_escape(size_t start, int digits) {
  uint64_t value = 0;
  if (!eof() && p_[pos_] == '{') {
    ++pos_;
    const size_t first = pos_;
    while (true) {
      if (eof())
        fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
      const size_t at = pos_;
      const char32_t c = next();
      if (c == '}') break;
      const int digit = hex_digit(c);
      if (digit < 0) fail(at, pos_, "invalid hexadecimal digit");
      // Growth stops once the value passes 0x10FFFF, so long digit runs cannot overflow but are
      // still refused below. "\x{110000}" fails.
      if (value <= 0x10FFFF) value = value * 16 + static_cast<uint64_t>(digit);
    }
    // Only the '}' was consumed, as in "\x{}".
    if (pos_ - first == 1) fail(start, pos_, "hexadecimal literal empty");
  } else {
    for (int i = 0; i < digits; ++i) {
      if (eof())
        fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
      const size_t at = pos_;
      const int digit = hex_digit(next());
      if (digit < 0) fail(at, pos_, "invalid hexadecimal digit");
      value = value * 16 + static_cast<uint64_t>(digit);
    }
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    fail(start, pos_, "hexadecimal literal is not a Unicode scalar value");
  return static_cast<char32_t>(value);
}

icu::UnicodeSet Translator::property(size_t start, bool negated) {
  if (eof()) fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
  std::string name;
  if (p_[pos_] == '{') {
    const size_t close = p_.find('}', pos_);
    if (close == std::string_view::npos)
      fail(start, p_.size(), "incomplete escape sequence, reached end of pattern prematurely");
    name = std::string(p_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    // "\p{^Greek}" flips the negation, so "\P{^L}" means "\p{L}".
    if (!name.empty() && name[0] == '^') {
      negated = !negated;
      name.erase(0, 1);
    }
  } else {
    // Without braces, exactly one character names the property, as in "\pL".
    append_utf8(name, next());
  }
  if (!flags_.u) fail(start, pos_, "Unicode not allowed here");
  PropertyError error;
  icu::UnicodeSet set = unicode_property(name, error);
  if (error == PropertyError::NotFound) fail(start, pos_, "Unicode property not found");
  if (error == PropertyError::ValueNotFound) fail(start, pos_, "Unicode property value not found");
  if (negated) negate(set);
  return set;
}

}  // namespace detail

tavlin_base::Expected<Translation, std::string> translate(std::string_view pattern) {
  // A fresh Translator per call, so no parse state carries over between patterns.
  detail::Translator translator(pattern);
  try {
    return translator.run();
  } catch (const detail::Fault& fault) {
    return format_parse_error(pattern, fault.start, fault.end, fault.message);
  } catch (const detail::TooLarge&) {
    return size_limit_message();
  }
}

}  // namespace tavlin_tools::regex_tool
