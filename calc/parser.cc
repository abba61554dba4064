/*
 * Turns one line of calculator text into an expression tree in two passes. tokenize decodes the
 * UTF-8 into code points and scans them into words, numbers (decimal with locale-aware separators,
 * or 0b/0o/0x radix literals) and operator symbols. parse_all then runs a Pratt parser over the
 * tokens: parse_expr takes an operand from parse_operand and loops over postfix operators,
 * conversions, binary operators and trailing unit words, recursing with a higher minimum binding
 * power for right operands. Each recursion carries a depth checked against kMaxNesting, and
 * ExprNode's destructor frees trees with an explicit stack, so deep input needs no deep call
 * stack.
 */
#include "calc/parser.h"

#include <algorithm>

#include "base/utf8.h"
#include "calc/unicode_tables.h"

namespace tavlin_calc::parser {
namespace {

using unicode::is_alphabetic;
using unicode::is_numeric;
using unicode::is_white_space;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string utf8(char32_t c) {
  std::string s;
  tavlin_base::append_utf8(s, c);
  return s;
}

// Returns the table's own view rather than the argument, so a token's sym stays valid after the
// local character it was looked up with is gone; an empty view means no such symbol.
std::string_view symbol(std::string_view text) {
  for (std::string_view s : kSymbols)
    if (s == text) return s;
  return {};
}

CalcError unexpected(std::string_view what) { return silent(fill("unexpected {}", what)); }

// Returns 99 for anything that is not a hex digit, which is at least any base and so ends a radix
// literal.
int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return 99;
}

// A cursor over the decoded line; at() yields 0 and digit_at() yields false past the end, so
// lookahead a few characters ahead needs no separate bounds checks.
struct Scanner {
  const std::u32string& s;
  size_t i = 0;
  char32_t at(size_t k) const { return k < s.size() ? s[k] : 0; }
  bool digit_at(size_t k) const { return k < s.size() && is_digit(s[k]); }
};

// A radix literal after its two-character prefix.
Outcome<Decimal> read_radix(Scanner& sc, unsigned base) {
  using u128 = unsigned __int128;
  const u128 limit = (static_cast<u128>(1) << 127) - 1;  // the largest signed 128-bit value
  u128 value = 0;
  bool any = false, overflow = false;
  // Underscores are skipped anywhere, even first; the loop stops at the first character that is
  // not a digit of the base.
  while (sc.i < sc.s.size()) {
    const char32_t c = sc.s[sc.i];
    if (c == '_') {
      ++sc.i;
      continue;
    }
    const int d = digit_value(c);
    if (d >= static_cast<int>(base)) break;
    any = true;
    // Tested before multiplying: value * base + d stays within limit exactly when value <= (limit
    // - d) / base in integer division. Digits after an overflow are still consumed, so the whole
    // literal is refused rather than split into two tokens.
    if (value > (limit - d) / base) {
      overflow = true;
    } else {
      value = value * base + d;
    }
    ++sc.i;
  }
  // A prefix with no digit after it, such as a bare 0x or 0b2, is an error, not zero.
  if (!any || overflow) return silent("not a number");
  if (value > Decimal::kMaxMantissa) return silent("number too large");
  return *Decimal::from_parts(value, 0, false);
}

// A comma groups only while it is not the decimal separator; a space and three further code points
// always group.
bool is_grouping_char(char32_t c, char32_t decimal_sep) {
  return (c == ',' && decimal_sep != ',') || c == ' ' || c == 0xA0 || c == 0x2009 || c == 0x202F;
}

// A decimal number; the scanner stands on its first character.
Outcome<Decimal> read_decimal(Scanner& sc, char32_t decimal_sep) {
  // Copies digits into text with '.' as the point whatever the locale, then parses once at the
  // end. A grouping character is skipped only when exactly three digits follow it. With ',' as
  // separator, 1 234,5 reads 1, skips the space (the fourth character after it is the comma, not a
  // digit), reads 234, then takes ,5 as the fraction: 1234.5. With '.', 1,234 is 1234 but 1,2345
  // has four digits after the comma, so the comma becomes the point: 1.2345.
  std::string text;
  bool point = false, exponent = false;
  auto try_point = [&]() {
    if (sc.digit_at(sc.i + 1)) {
      text += '.';
      point = true;
      ++sc.i;
      return true;
    }
    return false;
  };
  auto try_exponent = [&]() {
    size_t k = sc.i + 1;
    if (sc.at(k) == '+' || sc.at(k) == '-') ++k;
    if (!sc.digit_at(k)) return;
    text += 'e';
    if (sc.at(sc.i + 1) == '-') text += '-';
    sc.i = k;
    while (sc.digit_at(sc.i)) text += static_cast<char>(sc.s[sc.i++]);
    exponent = true;
  };
  while (sc.i < sc.s.size() && !exponent) {
    const char32_t c = sc.s[sc.i];
    if (is_digit(c)) {
      text += static_cast<char>(c);
      ++sc.i;
      continue;
    }
    if (c == '_' && sc.digit_at(sc.i + 1)) {
      ++sc.i;
      continue;
    }
    // Without a digit after the e and its optional sign nothing is consumed and the number ends,
    // so in 2em the e starts the next word.
    if (c == 'e' || c == 'E') {
      try_exponent();
      break;
    }
    // Once a point is taken any other non-digit ends the number, so 1.2.3 scans as 1.2 and then
    // .3, which the parser rejects as two numbers in a row.
    if (point) break;
    const bool first = text.empty();
    // A leading comma opens a fraction, as in ,5, whichever separator the locale uses.
    if (c == ',' && (decimal_sep == ',' || first)) {
      if (!try_point()) break;
      continue;
    }
    if (!first && is_grouping_char(c, decimal_sep)) {
      const bool three = sc.digit_at(sc.i + 1) && sc.digit_at(sc.i + 2) && sc.digit_at(sc.i + 3) &&
                         !sc.digit_at(sc.i + 4);
      if (three) {
        ++sc.i;
        continue;
      }
      if (c == ',' && try_point()) continue;
      break;
    }
    if (c == '.') {
      if (!try_point()) break;
      continue;
    }
    break;
  }
  const auto d = exponent ? Decimal::parse_scientific(text) : Decimal::parse(text);
  if (!d) return silent("not a number");
  return *d;
}

// Words never begin with a digit, so 5km scans as a number and then a word; later characters may
// also be digits or non-ASCII numeric characters from 0xB2 up.
bool starts_word(char32_t c) {
  return is_ascii_letter(c) || c == '_' || c == 0xB0 || (c >= 0x80 && is_alphabetic(c));
}

bool continues_word(char32_t c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' ||
         (c >= 0x80 && (is_alphabetic(c) || (c >= 0xB2 && is_numeric(c))));
}

bool is_letter(char32_t c) { return is_ascii_letter(c) || (c >= 0x80 && is_alphabetic(c)); }

// After a plain word, tries to extend it across one '/' and the letters after it, keeping the
// longer form only if it is itself a unit alias; otherwise the scanner stays on the '/' and it
// parses as division.
std::string read_word(Scanner& sc) {
  std::string word;
  tavlin_base::append_utf8(word, sc.s[sc.i++]);
  while (sc.i < sc.s.size() && continues_word(sc.s[sc.i]))
    tavlin_base::append_utf8(word, sc.s[sc.i++]);
  if (sc.at(sc.i) == '/' && value::unit_alias_has_prefix(word + "/")) {
    std::string joined = word + "/";
    size_t k = sc.i + 1;
    while (k < sc.s.size() && is_letter(sc.s[k])) tavlin_base::append_utf8(joined, sc.s[k++]);
    if (value::unit_by_alias(joined)) {
      sc.i = k;
      return joined;
    }
  }
  return word;
}

bool is_function_name(std::string_view w) {
  static constexpr std::string_view kFunctions[] = {"ln",  "abs",  "log",  "exp",   "sin",  "cos",
                                                    "tan", "sqrt", "ceil", "round", "floor"};
  return std::find(std::begin(kFunctions), std::end(kFunctions), w) != std::end(kFunctions);
}

bool is_currency_word(const Token& t) {
  return t.kind == Token::Kind::Word && value::currency_code(t.word).has_value();
}

bool is_unit_word(const Token& t) {
  return t.kind == Token::Kind::Word && value::unit_by_alias(t.word) != nullptr;
}

// An operator continues the current expression only if its left power is at least min_bp, and its
// right operand is parsed with min_bp = right. Right = left + 1 makes a level left-associative: in
// 1 - 2 - 3 the first right operand is parsed at 7, the second - (left 6) stops it, giving (1 - 2)
// - 3.
struct BindingPower {
  BinaryOp op;
  int left;  // 0: always binds
  int right;
};

std::optional<BindingPower> binary_operator(const Token& t) {
  if (t.kind == Token::Kind::Sym) {
    const std::string_view s = t.sym;
    if (s == "|") return BindingPower{BinaryOp::Or, 2, 3};
    if (s == "&") return BindingPower{BinaryOp::And, 4, 5};
    if (s == "<<") return BindingPower{BinaryOp::Shl, 5, 6};
    if (s == ">>") return BindingPower{BinaryOp::Shr, 5, 6};
    if (s == "+") return BindingPower{BinaryOp::Add, 6, 7};
    if (s == "-") return BindingPower{BinaryOp::Sub, 6, 7};
    if (s == "*") return BindingPower{BinaryOp::Mul, 7, 8};
    if (s == "/") return BindingPower{BinaryOp::Div, 7, 8};
    // Left 0 lets ^ bind at any level, even inside a prefix operand parsed at 9, and its right
    // operand is parsed at 10 where another ^ still binds: 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2) and -2 ^ 2 is
    // -(2 ^ 2), while 2 ^ 3 * 4 is (2 ^ 3) * 4.
    if (s == "^") return BindingPower{BinaryOp::Pow, 0, 10};
    return std::nullopt;
  }
  if (t.kind == Token::Kind::Word) {
    if (t.word == "xor") return BindingPower{BinaryOp::Xor, 3, 4};
    if (t.word == "mod") return BindingPower{BinaryOp::Mod, 7, 8};
    if (t.word == "of" || t.word == "av") return BindingPower{BinaryOp::Of, 7, 8};
  }
  return std::nullopt;
}

CalcError too_deep() { return silent("too deeply nested"); }

// Wraps `child` in a new node of `kind`.
Outcome<NodePtr> wrap(ExprNode::Kind kind, NodePtr child, NodePtr right = nullptr) {
  auto node = std::make_unique<ExprNode>();
  node->kind = kind;
  node->left = std::move(child);
  node->right = std::move(right);
  return node;
}

Outcome<NodePtr> with_unit_node(NodePtr child, const value::Unit& unit) {
  auto node = wrap(ExprNode::Kind::WithUnit, std::move(child));
  if (node) (*node)->unit = unit;
  return node;
}

// The unit or currency a word names, unit aliases first.
std::optional<value::Unit> unit_of_word(std::string_view w) {
  if (const value::UnitDef* row = value::unit_by_alias(w)) return row->unit();
  return value::currency_code(w);
}

}  // namespace

// Each popped node has its children moved onto the stack before it leaves scope, so its own
// destructor finds both pointers empty; a chain of any length is freed one level at a time.
ExprNode::~ExprNode() {
  // Dismantle the subtree with an explicit stack instead of recursive destructors.
  std::vector<NodePtr> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    NodePtr node = std::move(pending.back());
    pending.pop_back();
    if (node->left) pending.push_back(std::move(node->left));
    if (node->right) pending.push_back(std::move(node->right));
  }
}

void drop_node(NodePtr node) { node.reset(); }

std::string debug_form(const Token& t) {
  auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u{";
            if (c >= 16) out += kHex[c >> 4];
            out += kHex[c & 15];
            out += "}";
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  switch (t.kind) {
    case Token::Kind::Word:
      return "Word(" + quoted(t.word) + ")";
    case Token::Kind::Number:
      return "Number(" + t.number.to_string() + ")";
    case Token::Kind::Sym:
      return "Sym(" + quoted(t.sym) + ")";
  }
  return {};
}

std::optional<value::DisplayBase> conversion_base(std::string_view w) {
  using value::DisplayBase;
  if (w == "dec" || w == "decimal" || w == "desimal") return DisplayBase::Decimal;
  if (w == "percent" || w == "prosent") return DisplayBase::Percent;
  if (w == "hex" || w == "hexadecimal") return DisplayBase::Hex;
  if (w == "bin" || w == "binary" || w == "binær") return DisplayBase::Bin;
  if (w == "oct" || w == "octal" || w == "oktal") return DisplayBase::Oct;
  return std::nullopt;
}

// Each token consumes at least one code point, which bounds the reserve below; the first character
// that fits no token fails the whole line.
Outcome<std::vector<Token>> tokenize(std::string_view line, char32_t decimal_sep) {
  std::u32string chars;
  chars.reserve(line.size());
  for (size_t p = 0; p < line.size();) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(line, p);
    chars.push_back(c.code_point);
    p += c.length;
  }

  std::vector<Token> tokens;
  tokens.reserve(chars.size());  // never more tokens than characters
  Scanner sc{chars};
  while (sc.i < chars.size()) {
    const char32_t c = chars[sc.i];
    if (is_white_space(c)) {
      ++sc.i;
      continue;
    }
    // A 0 followed by b, o or x always commits to a radix literal.
    if (c == '0') {
      const char32_t p = sc.at(sc.i + 1);
      const unsigned base = (p == 'b' || p == 'B')   ? 2
                            : (p == 'o' || p == 'O') ? 8
                            : (p == 'x' || p == 'X') ? 16
                                                     : 0;
      if (base) {
        sc.i += 2;
        auto n = read_radix(sc, base);
        if (!n) return n.error();
        tokens.push_back(Token::make_number(*n));
        continue;
      }
    }
    if (is_digit(c) || ((c == '.' || c == ',') && sc.digit_at(sc.i + 1))) {
      auto n = read_decimal(sc, decimal_sep);
      if (!n) return n.error();
      tokens.push_back(Token::make_number(*n));
      continue;
    }
    if (starts_word(c)) {
      tokens.push_back(Token::make_word(read_word(sc)));
      continue;
    }
    if (c == '$' || c == 0xA3 || c == 0xA5 || c == 0x20AC) {
      tokens.push_back(Token::make_word(utf8(c)));
      ++sc.i;
      continue;
    }
    std::string_view sym;
    // Only a doubled < or > forms a symbol; a single one is not in kSymbols and fails below.
    if ((c == '<' || c == '>') && sc.at(sc.i + 1) == c) {
      sym = symbol(c == '<' ? "<<" : ">>");
      sc.i += 2;
    } else {
      char32_t a = c;
      // Non-ASCII operator characters are mapped to ASCII symbols before lookup; any other
      // non-ASCII character leaves sym empty and is reported as unexpected.
      if (c == 0xB7 || c == 0xD7) a = '*';
      if (c == 0xF7) a = '/';
      if (c == 0x2212) a = '-';
      if (a < 0x80) {
        const char ch = static_cast<char>(a);
        sym = symbol(std::string_view(&ch, 1));
      }
      if (sym.empty() || sym == "<<" || sym == ">>") return unexpected(utf8(c));
      ++sc.i;
    }
    tokens.push_back(Token::make_sym(sym));
  }
  return tokens;
}

namespace {

// Consumes a ")" if one comes next.
bool expect_close(std::span<const Token> tokens, size_t& pos) {
  if (pos < tokens.size() && tokens[pos].is_sym(")")) {
    ++pos;
    return true;
  }
  return false;
}

// The operand that starts an expression: a number, a parenthesised expression,
// a sign, a function call, a currency before its amount, or a name.
Outcome<NodePtr> parse_operand(std::span<const Token> tokens, size_t& pos, int depth) {
  if (pos >= tokens.size()) return silent("unfinished");
  NodePtr lhs;
  const Token& first = tokens[pos++];
  if (first.kind == Token::Kind::Number) {
    lhs = std::make_unique<ExprNode>();
    lhs->kind = ExprNode::Kind::Number;
    lhs->number = first.number;
  } else if (first.kind == Token::Kind::Sym) {
    if (first.sym == "(") {
      auto inner = parse_expr(tokens, pos, 0, depth + 1);
      if (!inner) return inner;
      if (!expect_close(tokens, pos)) return silent("missing )");
      lhs = std::move(*inner);
    } else if (first.sym == "+" || first.sym == "-" || first.sym == "~") {
      // Prefix operands are parsed at 9, above every binary operator but ^, so -2 * 3 is (-2) * 3;
      // unary + returns its operand without a node.
      auto operand = parse_expr(tokens, pos, 9, depth + 1);
      if (!operand) return operand;
      if (first.sym == "+") {
        lhs = std::move(*operand);
      } else {
        auto node = wrap(first.sym == "-" ? ExprNode::Kind::Neg : ExprNode::Kind::BitNot,
                         std::move(*operand));
        if (!node) return node;
        lhs = std::move(*node);
      }
    } else {
      return unexpected(debug_form(first));
    }
  } else if (is_function_name(first.word) && pos < tokens.size() && tokens[pos].is_sym("(")) {
    ++pos;
    auto arg = parse_expr(tokens, pos, 0, depth + 1);
    if (!arg) return arg;
    if (!expect_close(tokens, pos)) return silent("missing )");
    auto node = wrap(ExprNode::Kind::Call, std::move(*arg));
    if (!node) return node;
    (*node)->name = first.word;
    lhs = std::move(*node);
  } else if (auto currency = value::currency_code(first.word);
             currency && pos < tokens.size() && tokens[pos].kind == Token::Kind::Number) {
    // A currency code just before a number takes one operand at power 9, so USD 5 + 3 is (USD 5) +
    // 3.
    auto operand = parse_expr(tokens, pos, 9, depth + 1);
    if (!operand) return operand;
    auto node = with_unit_node(std::move(*operand), *currency);
    if (!node) return node;
    lhs = std::move(*node);
  } else {
    lhs = std::make_unique<ExprNode>();
    lhs->kind = ExprNode::Kind::Name;
    lhs->name = first.word;
  }
  return lhs;
}

// After "to", "as", "til" or a converting "in": the target, and `lhs` converted to it.
Outcome<NodePtr> parse_conversion(std::span<const Token> tokens, size_t& pos, NodePtr lhs) {
  ++pos;
  if (pos >= tokens.size()) return silent("convert to what?");
  const Token& target = tokens[pos];
  ExprNode::Target to;
  if (target.is_sym("%")) {
    to = value::DisplayBase::Percent;
  } else if (target.kind != Token::Kind::Word) {
    return silent("convert to what?");
  } else if (auto base = conversion_base(target.word)) {
    to = *base;
  } else if (auto unit = unit_of_word(target.word)) {
    to = *unit;
  } else {
    return silent(fill("can't convert to {}", target.word));
  }
  ++pos;
  auto node = wrap(ExprNode::Kind::Convert, std::move(lhs));
  if (!node) return node;
  (*node)->target = to;
  return node;
}

}  // namespace

Outcome<NodePtr> parse_expr(std::span<const Token> tokens, size_t& pos, int min_bp, int depth) {
  if (depth > kMaxNesting) return too_deep();
  auto operand = parse_operand(tokens, pos, depth);
  if (!operand) return operand;
  NodePtr lhs = std::move(*operand);

  // Operators after it.
  while (pos < tokens.size()) {
    const Token& t = tokens[pos];
    // A number directly after a complete operand is an error, not an implied product.
    if (t.kind == Token::Kind::Number) return silent("two numbers in a row");
    if (t.is_sym(")")) break;
    // Postfix ! and % wrap the operand built so far at this level, whatever min_bp, so in 2 * 3!
    // only 3 is affected.
    if (t.is_sym("!") || t.is_sym("%")) {
      ++pos;
      auto node =
          wrap(t.is_sym("!") ? ExprNode::Kind::Factorial : ExprNode::Kind::Percent, std::move(lhs));
      if (!node) return node;
      lhs = std::move(*node);
      continue;
    }
    bool converting = t.is_word("to") || t.is_word("as") || t.is_word("til");
    // 'in' converts only when the next token can be a target; otherwise it falls through to the
    // unit-word case below.
    if (t.is_word("in") && pos + 1 < tokens.size()) {
      const Token& next = tokens[pos + 1];
      converting = next.is_sym("%") ||
                   (next.kind == Token::Kind::Word &&
                    (conversion_base(next.word) || is_unit_word(next) || is_currency_word(next)));
    }
    if (converting) {
      // A conversion takes the whole expression to its left: inside a right operand (7 for +) the
      // loop stops and the caller at 0 converts, so 1 + 2 to hex converts 3. A bracket starts
      // again at 0.
      if (min_bp > 1) break;
      auto node = parse_conversion(tokens, pos, std::move(lhs));
      if (!node) return node;
      lhs = std::move(*node);
      continue;
    }
    if (auto bp = binary_operator(t)) {
      if (bp->left != 0 && bp->left < min_bp) break;
      ++pos;
      auto rhs = parse_expr(tokens, pos, bp->right, depth + 1);
      if (!rhs) return rhs;
      auto node = wrap(ExprNode::Kind::Binary, std::move(lhs), std::move(*rhs));
      if (!node) return node;
      (*node)->op = bp->op;
      lhs = std::move(*node);
      continue;
    }
    // A trailing unit word attaches to the operand at the current level, so 1 + 2 km is 1 + (2
    // km).
    if (t.kind == Token::Kind::Word) {
      auto unit = unit_of_word(t.word);
      if (!unit) return unexpected(t.word);
      ++pos;
      auto node = with_unit_node(std::move(lhs), *unit);
      if (!node) return node;
      lhs = std::move(*node);
      continue;
    }
    // Any other symbol after an operand, such as =, ~ or (, is refused.
    return unexpected(t.sym);
  }
  return lhs;
}

// parse_expr stops at a ) it has no bracket for, so leftover tokens are refused: 1) fails with
// Sym(")"). An empty token list fails in parse_operand as unfinished.
Outcome<NodePtr> parse_all(std::span<const Token> tokens) {
  size_t pos = 0;
  auto node = parse_expr(tokens, pos, 0);
  if (!node) return node;
  if (pos < tokens.size()) return unexpected(debug_form(tokens[pos]));
  return node;
}

}  // namespace tavlin_calc::parser
