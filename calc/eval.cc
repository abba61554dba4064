/*
 * Evaluates a calculator sheet line by line. evaluate_sheet splits the text on newlines and passes
 * each line to evaluate_line. That function strips comments and labels, puts "ans " before lines
 * that start with an operator, then tokenizes, parses and evaluates the tree with eval_node. A
 * Context shared by every line holds the variables, the previous result, the results above that
 * sum and total add up, and a rate lookup wrapped to record requests for foreign currencies.
 * eval_node walks the left spine of the tree without recursion, and apply evaluates the right
 * operands recursively.
 */
#include "calc/eval.h"

#include <algorithm>

#include "base/utf8.h"
#include "calc/unicode_tables.h"

namespace tavlin_calc::eval {
namespace {

using parser::ExprNode;
using value::CalcValue;
using value::DisplayBase;

// Names that a line may not assign to. Assignment checks this list before anything is parsed.
constexpr std::string_view kReserved[] = {
    "to",  "as",  "in",  "of",  "av",  "ln",   "til",  "mod",  "xor",   "ans",   "sum",  "abs",
    "log", "exp", "sin", "cos", "tan", "prev", "sqrt", "ceil", "total", "round", "floor"};

bool is_reserved(std::string_view w) {
  return std::find(std::begin(kReserved), std::end(kReserved), w) != std::end(kReserved);
}

// Trims Unicode white space, not only ASCII. The backward scan finds where the last character
// begins, never going before `start`. It stops if that character does not end exactly at `end`, so
// a broken trailing sequence is kept.
std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(s, start);
    if (!unicode::is_white_space(c.code_point)) break;
    start += c.length;
  }
  size_t end = s.size();
  while (end > start) {
    const size_t begin = std::max(start, tavlin_base::utf8_cut(s, end - 1));
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(s, begin);
    if (begin + c.length != end || !unicode::is_white_space(c.code_point)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

// The text before the first ":" names a label when it holds a letter and no "=".
bool is_label(std::string_view head) {
  if (head.find('=') != std::string_view::npos) return false;
  for (size_t p = 0; p < head.size();) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(head, p);
    if (unicode::is_alphabetic(c.code_point)) return true;
    p += c.length;
  }
  return false;
}

// A leading "-" continues the line above only when white space follows it. So "- 5" subtracts from
// the previous result, while "-5" is a negative number. The size check keeps a lone "-" from being
// decoded past its end.
bool continues_previous(std::string_view s) {
  for (std::string_view lead : {"/", "*", "+", "^", "×", "÷"})
    if (s.starts_with(lead)) return true;
  if (s.size() > 1 && s[0] == '-') {
    return unicode::is_white_space(tavlin_base::decode_utf8(s, 1).code_point);
  }
  return false;
}

Outcome<CalcValue> unit_value(const value::Unit& unit) {
  return CalcValue{Decimal::from_int(1), unit, DisplayBase::Decimal};
}

// Variables are looked up first, so a variable can shadow e, pi, a unit or a currency. The
// reserved names ans, prev, sum and total can never be variables. After those come the constants,
// the previous result, the running sum, units and currencies.
Outcome<CalcValue> resolve_name(const std::string& name, Context& cx) {
  if (auto it = cx.variables.find(name); it != cx.variables.end()) return it->second;
  if (name == "e") return CalcValue::plain(*Decimal::parse("2.7182818284590452353602874714"));
  if (name == "pi" || name == "π") {
    return CalcValue::plain(*Decimal::parse("3.1415926535897932384626433833"));
  }
  if (name == "ans" || name == "prev") {
    if (!cx.previous) return shown("no result above");
    return *cx.previous;
  }
  if (name == "sum" || name == "total") {
    // Set before the empty check, so even a failed sum keeps this line's result out of the running
    // list.
    cx.read_sum = true;
    if (cx.above.empty()) return shown("nothing to sum");
    CalcValue total = cx.above.front();
    // Adds the results left to right through value::add with the sheet's rates. The first failure
    // is returned as it is.
    for (size_t i = 1; i < cx.above.size(); ++i) {
      auto next = value::add(total, cx.above[i], cx.rates);
      if (!next) return next;
      total = *next;
    }
    return total;
  }
  if (const value::UnitDef* row = value::unit_by_alias(name)) return unit_value(row->unit());
  if (auto currency = value::currency_code(name)) return unit_value(*currency);
  return silent(fill("unknown name {}", name));
}

Outcome<CalcValue> call(const std::string& fn, const CalcValue& arg) {
  // abs, ceil, floor and round keep the unit and display base. round sends halves to even:
  // round(2.5) gives 2 and round(3.5) gives 4.
  auto keep = [&](const Decimal& d) { return CalcValue{d, arg.unit, arg.display}; };
  if (fn == "abs") return keep(arg.number.abs());
  if (fn == "ceil") return keep(arg.number.ceil());
  if (fn == "floor") return keep(arg.number.floor());
  if (fn == "round") return keep(arg.number.round_to(0));

  const CalcError no_value = shown(fill("{} has no value here", fn));
  std::optional<Decimal> result;
  if (fn == "ln" || fn == "log") {
    // The sign is checked before the plain-number conversion, so ln(-1) reports that it has no
    // value here.
    if (arg.number.is_negative() || arg.number.is_zero()) return no_value;
    auto x = value::plain_number(arg);
    if (!x) return x.error();
    result = fn == "ln" ? decimal_ln(*x) : decimal_log10(*x);
  } else if (fn == "sqrt" || fn == "exp" || fn == "sin" || fn == "cos" || fn == "tan") {
    auto x = value::plain_number(arg);
    if (!x) return x.error();
    if (fn == "sqrt") result = decimal_sqrt(*x);
    if (fn == "exp") result = decimal_exp(*x);
    if (fn == "sin") result = decimal_sin(*x);
    if (fn == "cos") result = decimal_cos(*x);
    if (fn == "tan") result = decimal_tan(*x);
  } else {
    return silent(fill("unknown function {}", fn));
  }
  // Reached when the math function gives no result, for example sqrt of a negative number or exp
  // above 67.
  if (!result) return no_value;
  return CalcValue::plain(result->normalized());
}

Outcome<CalcValue> binary(parser::BinaryOp op, const CalcValue& l, const CalcValue& r,
                          Context& cx) {
  using parser::BinaryOp;
  switch (op) {
    case BinaryOp::Add:
      return value::add(l, r, cx.rates);
    case BinaryOp::Sub:
      return value::sub(l, r, cx.rates);
    case BinaryOp::Mul:
      return value::mul(l, r);
    case BinaryOp::Div:
      return value::div(l, r, cx.rates);
    case BinaryOp::Mod:
      return value::rem(l, r);
    case BinaryOp::Pow:
      return value::pow(l, r);
    case BinaryOp::Of:
      return value::percent_of(l, r);
    case BinaryOp::And:
      return value::bit_op(value::BitOp::And, l, r);
    case BinaryOp::Or:
      return value::bit_op(value::BitOp::Or, l, r);
    case BinaryOp::Xor:
      return value::bit_op(value::BitOp::Xor, l, r);
    case BinaryOp::Shl:
      return value::bit_op(value::BitOp::Shl, l, r);
    case BinaryOp::Shr:
      return value::bit_op(value::BitOp::Shr, l, r);
  }
  return silent("unknown operator");
}

LineResult finish(Outcome<CalcValue> out) {
  if (!out) return LineResult::failed(std::move(out.error()));
  return LineResult::of(std::move(*out));
}

}  // namespace

// The rates lambda captures this. A Context must therefore stay at the address where it was built,
// or its rates would record requests on another object.
Context::Context(value::RateLookup caller, char32_t sep)
    : decimal_sep(sep), lookup(std::move(caller)) {
  rates = [this](std::string_view code) { return note_rate_request(*this, code); };
}

// Any code other than "NOK" marks a foreign request, even when no lookup is set. Without a lookup
// the rate is simply missing.
std::optional<Decimal> note_rate_request(Context& cx, std::string_view code) {
  if (code != "NOK") cx.asked_foreign_rate = true;
  if (!cx.lookup) return std::nullopt;
  return cx.lookup(code);
}

namespace {

// One operator node applied to its evaluated operand (the left side of a
// binary node); the right side of a binary node is evaluated here.
Outcome<CalcValue> apply(const ExprNode& node, const CalcValue& v, Context& cx) {
  using Kind = ExprNode::Kind;
  switch (node.kind) {
    case Kind::Binary: {
      // The right side is evaluated only after the whole left side. So effects such as reading sum
      // happen in left-to-right order.
      auto r = eval_node(*node.right, cx);
      if (!r) return r;
      return binary(node.op, v, *r, cx);
    }
    case Kind::Neg:
      return value::negate(v);
    case Kind::BitNot:
      return value::bit_not(v);
    case Kind::Percent:
      return value::percent(v);
    case Kind::Factorial:
      return value::factorial(v);
    case Kind::WithUnit:
      return value::with_unit(v, node.unit);
    case Kind::Call:
      return call(node.name, v);
    case Kind::Convert:
      // A base change keeps the number and unit and sets only the display base. Hex, binary and
      // octal are refused unless the value is whole.
      if (const auto* base = std::get_if<DisplayBase>(&node.target)) {
        if (*base == DisplayBase::Hex || *base == DisplayBase::Bin || *base == DisplayBase::Oct) {
          auto whole = value::whole_number(v);
          if (!whole) return whole.error();
        }
        return CalcValue{v.number, v.unit, *base};
      }
      return value::convert_to_unit(v, std::get<value::Unit>(node.target), cx.rates);
    // Leaves end the walk in eval_node, so they never arrive here.
    case Kind::Number:
    case Kind::Name:
      break;
  }
  return silent("unknown node");
}

}  // namespace

Outcome<CalcValue> eval_node(const ExprNode& root, Context& cx) {
  using Kind = ExprNode::Kind;
  // Operands hang on the left: walk down that chain without recursion (a long
  // 1 + 2 + 3 … is a long chain), then apply the operators from the bottom up.
  // Only right sides recurse, and the parser bounds their nesting.
  constexpr size_t kInline = 16;
  const ExprNode* inline_path[kInline];
  std::vector<const ExprNode*> long_path;
  size_t depth = 0;
  const ExprNode* node = &root;
  while (node->kind != Kind::Number && node->kind != Kind::Name) {
    if (depth < kInline) {
      inline_path[depth] = node;
    } else {
      if (long_path.empty()) long_path.assign(inline_path, inline_path + kInline);
      long_path.push_back(node);
    }
    ++depth;
    node = node->left.get();
  }
  Outcome<CalcValue> acc = node->kind == Kind::Number
                               ? Outcome<CalcValue>(CalcValue::plain(node->number))
                               : resolve_name(node->name, cx);
  // Applies the operators from the deepest node up to the root. The loop stops at the first
  // failure, which is returned unchanged.
  for (size_t i = depth; i-- > 0 && acc;) {
    const ExprNode& op = depth <= kInline ? *inline_path[i] : *long_path[i];
    acc = apply(op, *acc, cx);
  }
  return acc;
}

LineResult evaluate_line(Context& cx, std::string_view line) {
  // Reset for each line, so only this line's use of sum or total holds back its result.
  cx.read_sum = false;
  std::string_view text = line;
  if (size_t comment = text.find("//"); comment != std::string_view::npos) {
    text = text.substr(0, comment);
  }
  text = trim(text);
  if (text.empty() || text.front() == '#') {
    // Only a truly blank line starts a new group for sum. A line with just a comment or "#" keeps
    // the group going.
    if (trim(line).empty()) cx.above.clear();
    return LineResult::empty();
  }
  // "Rent: 1200" evaluates 1200. "12:30" is not a label, because its head holds no letter. A head
  // with "=" is also not a label, so an assignment is never cut at a colon.
  if (size_t colon = text.find(':');
      colon != std::string_view::npos && colon > 0 && is_label(text.substr(0, colon))) {
    text = trim(text.substr(colon + 1));
    if (text.empty()) return LineResult::empty();
  }
  // Declared at this scope because `text` views into it until tokenizing ends.
  std::string continued;
  if (continues_previous(text)) {
    continued = "ans ";
    continued += text;
    text = continued;
  }

  auto tokens = parser::tokenize(text, cx.decimal_sep);
  if (!tokens) return LineResult::failed(std::move(tokens.error()));
  if (tokens->empty()) return LineResult::failed(silent("empty"));

  LineResult result;
  const std::vector<parser::Token>& t = *tokens;
  // A Word followed by "=" makes the line an assignment. The variable is stored only when the
  // value evaluates, so a failed assignment keeps the old value.
  if (t.size() >= 2 && t[0].kind == parser::Token::Kind::Word && t[1].is_sym("=")) {
    const std::string& name = t[0].word;
    if (is_reserved(name)) return LineResult::failed(silent(fill("{} can't be a variable", name)));
    auto tree = parser::parse_all(std::span(t).subspan(2));
    if (!tree) return LineResult::failed(std::move(tree.error()));
    auto v = eval_node(**tree, cx);
    if (v) cx.variables.insert_or_assign(name, *v);
    result = finish(std::move(v));
  } else {
    auto tree = parser::parse_all(t);
    if (!tree) return LineResult::failed(std::move(tree.error()));
    result = finish(eval_node(**tree, cx));
  }
  // A line that read sum or total is not recorded. Otherwise a total would be counted again in the
  // next total and would become ans.
  if (result.kind == LineResult::Kind::Value && !cx.read_sum) {
    cx.previous = result.value;
    cx.above.push_back(result.value);
  }
  return result;
}

SheetResult evaluate_sheet(std::string_view text, const value::RateLookup& rates,
                           char32_t decimal_sep) {
  Context cx(rates, decimal_sep);
  SheetResult sheet;
  // Reserves one result per newline plus one, matching the loop below. A trailing newline
  // therefore yields a final empty line.
  sheet.lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    LineResult r = evaluate_line(cx, line);
    // Records that some line failed for lack of an exchange rate. The line's own error is still
    // kept in the results.
    if (r.kind == LineResult::Kind::Error && r.error.level == ErrorLevel::MissingRate) {
      sheet.missing_rate = true;
    }
    sheet.lines.push_back(std::move(r));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  sheet.asked_foreign_rate = cx.asked_foreign_rate;
  return sheet;
}

}  // namespace tavlin_calc::eval
