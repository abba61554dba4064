// Inside the regex front end (regex_syntax.h): the recursive-descent reader
// that translates a pattern to RE2 and builds its syntax tree in one pass. Its
// grammar is split over two files: regex_syntax.cc reads alternation,
// repetition, atoms, groups, flags and escapes; regex_class_syntax.cc reads
// bracket classes with their set operations. Not for use outside the two.
#pragma once

#include <unicode/uniset.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "tools/regex_syntax.h"
#include "tools/regex_tree.h"

namespace tavlin_tools::regex_tool::detail {

inline constexpr int kNestLimit = 250;
// Unicode classes expand to long RE2 classes; a pattern whose translation
// outgrows this cannot compile within the size limit either.
inline constexpr size_t kMaxTranslation = size_t{8} << 20;

// The translation outgrew kMaxTranslation.
struct TooLarge {};

// A fault in the pattern, bytes [start, end).
struct Fault {
  size_t start;
  size_t end;
  std::string message;
};

struct Flags {
  bool i = false;  // case-insensitive
  bool m = false;  // multi-line anchors
  bool s = false;  // dot matches \n
  bool U = false;  // swapped greed
  bool u = true;   // Unicode classes
  bool R = false;  // CRLF line ends
  bool x = false;  // ignore white space, # comments
};

struct Atom {
  enum Kind { Simple, Compound, Repetition, FlagSet };
  std::string text;
  Kind kind = Simple;
  int node = -1;  // in the syntax tree; none for a flag setting
};

// What an escape outside or inside a class stands for.
struct Escape {
  enum Kind { Literal, Set, Assertion } kind = Literal;
  char32_t literal = 0;
  bool from_hex = false;  // \x, \u, \U: may name a raw byte without Unicode
  icu::UnicodeSet set;
  std::string assertion;
  Look look = Look::StartText;
};

// One use per pattern. Faults throw Fault, an oversized translation TooLarge.
class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  Translation run();

 private:
  [[noreturn]] void fail(size_t start, size_t end, std::string message) {
    throw Fault{start, end, std::move(message)};
  }

  bool eof() const { return pos_ >= p_.size(); }

  char32_t peek() const {
    if (eof()) return 0;
    return tavlin_base::decode_utf8(p_, pos_).code_point;
  }

  char32_t peek_at(size_t at) const {
    if (at >= p_.size()) return 0;
    return tavlin_base::decode_utf8(p_, at).code_point;
  }

  char32_t next() {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(p_, pos_);
    pos_ += c.length;
    return c.code_point;
  }

  bool starts(std::string_view text) const { return p_.substr(pos_).starts_with(text); }

  // White space and comments in x mode.
  void skip_space();
  void enter(size_t start);
  // Counts emitted text against kMaxTranslation.
  void count(const std::string& text);

  // Patterns (regex_syntax.cc).

  // The translation; `node` receives the tree of the alternation.
  std::string alternation(int& node);
  void repeat(std::vector<Atom>& atoms, size_t start, std::string op, uint32_t min, uint32_t max);
  std::optional<uint32_t> decimal_at();
  void counted_repetition(std::vector<Atom>& atoms);
  Atom atom();
  Atom literal_atom(char32_t c, bool from_hex, size_t start);
  // A finished set as an atom. Classes fold case here, so RE2 must not fold again.
  Atom class_atom(icu::UnicodeSet set, size_t start, bool folded = true);
  Atom dot(size_t start);
  Atom group();
  std::string group_name();
  // Reads flags after "(?"; applies them to flags_. Returns true for "(?flags)",
  // false for "(?flags:"; `re2` receives the flags RE2 itself understands.
  bool flags(std::string& re2);
  // After a backslash. Inside a class, assertions are not allowed.
  Escape escape(bool in_class);
  // The word boundary assertion of that name ("" for plain \b), after the Unicode flag.
  Look word_look(std::string_view name) const;
  // "\b{start}", "\b{end}", "\b{start-half}", "\b{end-half}"; "\b{2}" is a repetition.
  // Returns the name, or "" for a plain \b.
  std::string_view special_word_boundary(size_t start);
  char32_t hex_escape(size_t start, int digits);
  icu::UnicodeSet property(size_t start, bool negated);

  // Classes (regex_class_syntax.cc).

  // The complement within the code points the Unicode flag allows.
  void negate(icu::UnicodeSet& set);
  // "[...]" with nesting, ranges, POSIX names and && -- ~~; folded and negated.
  icu::UnicodeSet bracket_class();
  bool at_operator() const { return starts("&&") || starts("--") || starts("~~"); }
  icu::UnicodeSet class_union(size_t class_start, bool first);
  // A "-" that makes a range: not before "]" and not the start of "--".
  bool range_follows();
  Escape class_item();
  // "[:alpha:]" or "[:^alpha:]" at pos_; unknown names are nested classes.
  std::optional<icu::UnicodeSet> posix_class();

  std::string_view p_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t emitted_ = 0;
  Flags flags_;
  std::vector<std::string> names_{""};
  Tree tree_;
};

}  // namespace tavlin_tools::regex_tool::detail
