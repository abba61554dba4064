// The front end of the calculator language: one sheet line (after the line
// rules) to tokens, and tokens to one expression tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calc/decimal.h"
#include "calc/value.h"

namespace tavlin_calc::parser {

// The operator symbols, two-character ones first.
inline constexpr std::string_view kSymbols[15] = {"<<", ">>", "+", "-", "*", "/", "^", "(",
                                                  ")",  "=",  "%", "&", "|", "~", "!"};

struct Token {
  enum class Kind : uint8_t { Word, Number, Sym };
  Kind kind = Kind::Word;
  std::string word;      // Word: a name, keyword, unit alias or currency word or sign
  Decimal number;        // Number
  std::string_view sym;  // Sym: an entry of kSymbols

  static Token make_word(std::string w) { return Token{Kind::Word, std::move(w), {}, {}}; }
  static Token make_number(const Decimal& d) { return Token{Kind::Number, {}, d, {}}; }
  static Token make_sym(std::string_view s) { return Token{Kind::Sym, {}, {}, s}; }

  bool is_word(std::string_view w) const { return kind == Kind::Word && word == w; }
  bool is_sym(std::string_view s) const { return kind == Kind::Sym && sym == s; }
};

// The kind's name and its value in parentheses: Word("km"), Number(5), Sym("+").
std::string debug_form(const Token& t);

enum class BinaryOp : uint8_t { Add, Sub, Mul, Div, Mod, Pow, Of, And, Or, Xor, Shl, Shr };

// One node of an expression tree; it owns its children. Freeing a node frees
// its subtree without recursion, whatever its depth.
struct ExprNode {
  enum class Kind : uint8_t {
    Number,
    Name,
    Neg,
    BitNot,
    Binary,
    Percent,
    Factorial,
    WithUnit,
    Convert,
    Call
  };
  using Target = std::variant<value::DisplayBase, value::Unit>;

  Kind kind = Kind::Number;
  Decimal number;                   // Number
  std::string name;                 // Name, Call (the function)
  BinaryOp op = BinaryOp::Add;      // Binary
  value::Unit unit;                 // WithUnit
  Target target;                    // Convert
  std::unique_ptr<ExprNode> left;   // the child of unary nodes, Binary's left side
  std::unique_ptr<ExprNode> right;  // Binary's right side

  ExprNode() = default;
  ExprNode(const ExprNode&) = delete;
  ExprNode& operator=(const ExprNode&) = delete;
  ~ExprNode();
};

using NodePtr = std::unique_ptr<ExprNode>;

// Brackets, prefix operators, powers and right operands nested deeper than
// this are refused, so that parsing and evaluating stay within a small stack
// whatever is pasted. Left-associative chains such as 1 + 2 + 3 … are not
// nested in this sense and may be of any length.
inline constexpr int kMaxNesting = 256;

Outcome<std::vector<Token>> tokenize(std::string_view line, char32_t decimal_sep);

// Pratt parser: one expression from `pos`, binding operators of at least
// `min_bp`. `depth` counts the enclosing calls.
Outcome<NodePtr> parse_expr(std::span<const Token> tokens, size_t& pos, int min_bp, int depth = 0);
// The whole token list as one expression.
Outcome<NodePtr> parse_all(std::span<const Token> tokens);

std::optional<value::DisplayBase> conversion_base(std::string_view word);

void drop_node(NodePtr node);

}  // namespace tavlin_calc::parser
