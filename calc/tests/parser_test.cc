/*
 * Tests tokenize and parse_all as text. tokens_of renders the token list with debug_form, or "err"
 * plus the message. tree prints a parse tree as prefix S-expressions, so precedence and grouping
 * can be compared as strings. parsed chains the two steps and also requires every parse failure to
 * carry the Silent level. The cases cover number forms in each locale, words and symbols, operator
 * precedence, conversion words, nesting limits, and freeing a very deep tree.
 */
#include "calc/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "calc/tests/test_util.h"

namespace tavlin_calc::parser {
namespace {

// Tokens as their debug forms joined by spaces, or "err message".
std::string tokens_of(std::string_view line, char32_t decimal_sep = '.') {
  // tokenize returns an expected-like result: the error branch gives just the message, so the case
  // can match "err ...".
  const auto tokens = tokenize(line, decimal_sep);
  if (!tokens) return "err " + tokens.error().message;
  std::string out;
  for (const Token& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += debug_form(t);
  }
  return out;
}

// Recurses over the tree. kOps and kBases are indexed by casting the enum to int, so their order
// has to follow the enum values for the printed names to be right.
std::string tree(const ExprNode& n) {
  using K = ExprNode::Kind;
  static const char* const kOps[] = {"+",  "-", "*", "/",   "mod", "^",
                                     "of", "&", "|", "xor", "<<",  ">>"};
  switch (n.kind) {
    case K::Number:
      return n.number.to_string();
    case K::Name:
      return n.name;
    case K::Neg:
      return "(neg " + tree(*n.left) + ")";
    case K::BitNot:
      return "(~ " + tree(*n.left) + ")";
    case K::Binary:
      return "(" + std::string(kOps[static_cast<int>(n.op)]) + " " + tree(*n.left) + " " +
             tree(*n.right) + ")";
    case K::Percent:
      return "(% " + tree(*n.left) + ")";
    case K::Factorial:
      return "(! " + tree(*n.left) + ")";
    case K::WithUnit:
      return "(unit " + tree(*n.left) + " " + std::string(n.unit.name) + ")";
    case K::Convert: {
      std::string target;
      // A Convert target holds either a Unit or a DisplayBase. Units print by name, and bases
      // print through kBases.
      if (auto* u = std::get_if<value::Unit>(&n.target)) {
        target = std::string(u->name);
      } else {
        static const char* const kBases[] = {"dec", "percent", "hex", "bin", "oct"};
        target = kBases[static_cast<int>(std::get<value::DisplayBase>(n.target))];
      }
      return "(to " + tree(*n.left) + " " + target + ")";
    }
    case K::Call:
      return "(" + n.name + " " + tree(*n.left) + ")";
  }
  return "?";
}

std::string parsed(std::string_view line) {
  const auto tokens = tokenize(line, '.');
  if (!tokens) return "err " + tokens.error().message;
  const auto node = parse_all(*tokens);
  if (!node) {
    // All parse errors are expected to be Silent, which is why parse failures in eval_test show as
    // err0.
    EXPECT_EQ(node.error().level, ErrorLevel::Silent) << line;
    return "err " + node.error().message;
  }
  // node holds a NodePtr, so the first dereference unwraps the result and the second reaches the
  // ExprNode.
  return tree(**node);
}

// Radix prefixes ignore case and allow underscores anywhere. A 25-digit hex value reports "number
// too large", but 33 digits is rejected as "not a number". In the '.' locale, a comma followed by
// exactly three digits groups ("1,500" is 1500); any other count makes it a decimal point. Space
// grouping also needs exactly three digits, so "12 34" is two numbers. An exponent needs digits,
// so "2e" leaves e as a word. A trailing separator ("5.") is rejected.
TEST(Tokenizer, NumbersInEachLocale) {
  struct Case {
    const char* line;
    char32_t sep;
    const char* expected;
  } cases[] = {
      {"0xFFkg", '.', R"(Number(255) Word("kg"))"},
      {"0x_ff_", '.', "Number(255)"},
      {"0b1010_1010", '.', "Number(170)"},
      {"0O17", '.', "Number(15)"},
      {"0x", '.', "err not a number"},
      {"0x1000000000000000000000000", '.', "err number too large"},
      {"0xFFFFFFFFFFFFFFFFFFFFFFFF", '.', "Number(79228162514264337593543950335)"},
      {"0x800000000000000000000000000000000", '.', "err not a number"},
      {"0x8g", '.', R"(Number(8) Word("g"))"},
      {".5", '.', "Number(0.5)"},
      {",5", '.', "Number(0.5)"},
      {",5", ',', "Number(0.5)"},
      {"5.", '.', "err unexpected ."},
      {"1,500", '.', "Number(1500)"},
      {"1,500", ',', "Number(1.500)"},
      {"1,5", '.', "Number(1.5)"},
      {"1,2345", '.', "Number(1.2345)"},
      {"1.500", ',', "Number(1.500)"},
      {"1 500 000", '.', "Number(1500000)"},
      {"1\u00a0500\u2009000\u202f000", '.', "Number(1500000000)"},
      {"1_000", '.', "Number(1000)"},
      {"1 234,5", ',', "Number(1234.5)"},
      {"1,234,567.5", '.', "Number(1234567.5)"},
      {"12 34", '.', "Number(12) Number(34)"},
      {"1 2345", '.', "Number(1) Number(2345)"},
      {"1.5 000", '.', "Number(1.5) Number(0)"},
      {"2e3", '.', "Number(2000)"},
      {"2E-3", '.', "Number(0.002)"},
      {"1.5e+2", '.', "Number(150)"},
      {"2e", '.', R"(Number(2) Word("e"))"},
      {"2e+", '.', R"(Number(2) Word("e") Sym("+"))"},
      {"1e99", '.', "err not a number"},
      {"123456789012345678901234567890", '.', "err not a number"},
  };
  // Each row passes its own separator, so one number text can be checked under both locales.
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.line, c.sep), c.expected) << c.line;
}

// "km/h" stays one word while "m/h" splits into three tokens. Letters beyond ASCII belong to
// words. Each currency sign is its own word. ×, ÷, · and − become ASCII symbols. "<" counts only
// as part of "<<".
TEST(Tokenizer, WordsAndSymbols) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"km/h m/s", R"(Word("km/h") Word("m/s"))"},
      {"m/h", R"(Word("m") Sym("/") Word("h"))"},
      {"5 m²", R"(Number(5) Word("m²"))"},
      {"°C", R"(Word("°C"))"},
      {"$5 €£¥", R"(Word("$") Number(5) Word("€") Word("£") Word("¥"))"},
      {"2×3÷4·5−1",
       R"(Number(2) Sym("*") Number(3) Sym("/") Number(4) Sym("*") Number(5) Sym("-") Number(1))"},
      {"1<<2>>3", R"(Number(1) Sym("<<") Number(2) Sym(">>") Number(3))"},
      {"a_b2 øre", R"(Word("a_b2") Word("øre"))"},
      {"1 < 2", "err unexpected <"},
      {"12:30", "err unexpected :"},
      {"[1]", "err unexpected ["},
      {"\"", "err unexpected \""},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.line), c.expected) << c.line;
}

TEST(Tokenizer, DebugFormEscapes) {
  EXPECT_EQ(debug_form(Token::make_word("a\"b\\c")), R"(Word("a\"b\\c"))");
  // kSymbols[8] is the closing parenthesis, as the expected text shows; a raw string delimiter
  // keeps its ")" from ending the literal.
  EXPECT_EQ(debug_form(Token::make_sym(kSymbols[8])), R"x(Sym(")"))x");
  EXPECT_EQ(debug_form(Token::make_number(*Decimal::parse("-1.50"))), "Number(-1.50)");
}

// Unary minus binds looser than ^, and ^ groups to the right, with ! tighter still. A unit word
// binds to its number before *. "to" applies last, so it converts the whole sum. << sits below +,
// and | below xor below &. mod shares a level with * and groups left. "in" is the inch unless a
// unit follows it, and then it is a conversion. Function calls need parentheses. % is only a
// postfix percent sign, and parse_all itself rejects =.
TEST(Parser, PrecedenceAssociativityAndConversions) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"-2^2", "(neg (^ 2 2))"},
      {"2^-1", "(^ 2 (neg 1))"},
      {"2^3^2", "(^ 2 (^ 3 2))"},
      {"2^3!", "(^ 2 (! 3))"},
      {"2 * 3 km", "(* 2 (unit 3 km))"},
      {"1 + 2 km to m", "(to (+ 1 (unit 2 km)) m)"},
      {"1 << 2 + 1", "(<< 1 (+ 2 1))"},
      {"1 | 2 xor 3 & 4", "(| 1 (xor 2 (& 3 4)))"},
      {"7 mod 3 * 2", "(* (mod 7 3) 2)"},
      {"20% of 50 kg", "(of (% 20) (unit 50 kg))"},
      {"5 in", "(unit 5 in)"},
      {"5 in + 3", "(+ (unit 5 in) 3)"},
      {"5 in cm", "(to 5 cm)"},
      {"5 km in mi", "(to (unit 5 km) mi)"},
      {"2 in in cm", "(unit (to 2 in) cm)"},
      {"5 in 3", "err two numbers in a row"},
      {"0.5 in %", "(to 0.5 percent)"},
      {"255 to hex to dec", "(to (to 255 hex) dec)"},
      {"10 usd til kr", "(to (unit 10 USD) NOK)"},
      {"$5^2", "(unit (^ 5 2) USD)"},
      {"$ + 1", "(+ $ 1)"},
      {"sqrt(4)", "(sqrt 4)"},
      {"sqrt 4", "err two numbers in a row"},
      {"sqrt", "sqrt"},
      {"~5", "(~ 5)"},
      {"+5", "5"},
      {"10 % 3", "err two numbers in a row"},
      {"12 34", "err two numbers in a row"},
      {"x = 2", "err unexpected ="},
      {"(1 + 2", "err missing )"},
      {"sqrt(4", "err missing )"},
      {"(1))", "err unexpected Sym(\")\")"},
      {"1 +", "err unfinished"},
      {"*2", "err unexpected Sym(\"*\")"},
      {"5 to", "err convert to what?"},
      {"5 to 3", "err convert to what?"},
      {"5 to (", "err convert to what?"},
      {"5 to foo", "err can't convert to foo"},
      {"5 ans", "err unexpected ans"},
      {"5 (", "err unexpected ("},
      {"km", "km"},
  };
  // Every row goes through parsed, so a parse failure must also be Silent.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// Parentheses, prefix minus, chained powers and nested "-(1" all build depth, and each is refused
// with a message instead of recursing without bound. Two hundred nested parentheses are still
// accepted.
TEST(Parser, DeepNestingIsRefusedNotOverflowed) {
  const std::string parens(100000, '(');
  EXPECT_EQ(parsed(parens + "1"), "err too deeply nested");
  EXPECT_EQ(parsed(std::string(20000, '-') + "1"), "err too deeply nested");
  std::string powers = "2";
  for (int i = 0; i < 20000; ++i) powers += "^2";
  EXPECT_EQ(parsed(powers), "err too deeply nested");
  std::string right = "1";
  for (int i = 0; i < 20000; ++i) right += "-(1";
  EXPECT_EQ(parsed(right), "err too deeply nested");
  // As deep as allowed still parses.
  EXPECT_EQ(parsed(std::string(200, '(') + "7" + std::string(200, ')')), "7");
}

TEST(Parser, FreeingAVeryDeepTreeNeedsNoDeepStack) {
  // Built by hand: the parser never makes trees this deep.
  NodePtr root = std::make_unique<ExprNode>();
  ExprNode* tip = root.get();
  for (int i = 0; i < 200000; ++i) {
    // Alternating Neg and Binary puts both one-child and two-child nodes in the chain, and the
    // descent always follows left.
    tip->kind = i % 2 ? ExprNode::Kind::Neg : ExprNode::Kind::Binary;
    tip->left = std::make_unique<ExprNode>();
    if (i % 2 == 0) tip->right = std::make_unique<ExprNode>();
    tip = tip->left.get();
  }
  // The test passes simply by returning. drop_node must tear down 200000 levels without using the
  // call stack for each one.
  drop_node(std::move(root));
  SUCCEED();
}

// The conversion words accept non-English spellings, but matching is case-sensitive, so "Hex" is
// not recognized.
TEST(Parser, ConversionBaseWords) {
  using value::DisplayBase;
  EXPECT_EQ(conversion_base("hexadecimal"), DisplayBase::Hex);
  EXPECT_EQ(conversion_base("binær"), DisplayBase::Bin);
  EXPECT_EQ(conversion_base("oktal"), DisplayBase::Oct);
  EXPECT_EQ(conversion_base("prosent"), DisplayBase::Percent);
  EXPECT_EQ(conversion_base("desimal"), DisplayBase::Decimal);
  EXPECT_EQ(conversion_base("Hex"), std::nullopt);
}

}  // namespace
}  // namespace tavlin_calc::parser
