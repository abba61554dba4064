// Evaluation of a calculator sheet: every line on its own, in order, sharing
// variables, the previous result and the results since the last blank line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/parser.h"
#include "calc/value.h"

namespace tavlin_calc::eval {

struct LineResult {
  enum class Kind : uint8_t { Empty, Value, Error };
  Kind kind = Kind::Empty;
  value::CalcValue value;  // Value
  CalcError error;         // Error

  static LineResult empty() { return {}; }
  static LineResult of(value::CalcValue v) { return {Kind::Value, std::move(v), {}}; }
  static LineResult failed(CalcError e) { return {Kind::Error, {}, std::move(e)}; }
};

struct SheetResult {
  std::vector<LineResult> lines;    // one per line of the text
  bool missing_rate = false;        // some line failed for lack of an exchange rate
  bool asked_foreign_rate = false;  // the rate of a currency other than NOK was asked for
};

// What the lines of one evaluation share.
struct Context {
  explicit Context(value::RateLookup lookup, char32_t decimal_sep = '.');
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::unordered_map<std::string, value::CalcValue> variables;
  std::optional<value::CalcValue> previous;
  std::vector<value::CalcValue> above;
  bool read_sum = false;  // the current line read "sum" or "total"
  bool asked_foreign_rate = false;
  char32_t decimal_sep;
  value::RateLookup lookup;  // the caller's
  value::RateLookup rates;   // the caller's, through note_rate_request
};

SheetResult evaluate_sheet(std::string_view text, const value::RateLookup& rates,
                           char32_t decimal_sep);
LineResult evaluate_line(Context& cx, std::string_view line);
Outcome<value::CalcValue> eval_node(const parser::ExprNode& node, Context& cx);
// Records that a foreign rate was wanted, then asks the caller's lookup.
std::optional<Decimal> note_rate_request(Context& cx, std::string_view code);

}  // namespace tavlin_calc::eval
