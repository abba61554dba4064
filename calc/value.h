// Calculator values: an exact decimal that may carry a unit of measure or a
// currency, and remembers how it is to be shown. Also the unit table, the
// currencies, conversion, the operators on values and the display of results.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/expected.h"
#include "calc/decimal.h"

namespace tavlin_calc {

// How much of a failure the result column shows.
enum class ErrorLevel : uint8_t {
  Silent = 0,       // nothing
  Shown = 1,        // the message
  MissingRate = 2,  // the message, or that rates are being fetched
};

struct CalcError {
  std::string message;
  ErrorLevel level = ErrorLevel::Silent;

  friend bool operator==(const CalcError&, const CalcError&) = default;
};

// A value or the error that stopped its computation.
template <typename T>
using Outcome = tavlin_base::Expected<T, CalcError>;

inline CalcError shown(std::string message) {
  return CalcError{std::move(message), ErrorLevel::Shown};
}
inline CalcError silent(std::string message) {
  return CalcError{std::move(message), ErrorLevel::Silent};
}

// Fills the first "{}" of `pattern` with `arg`.
std::string fill(std::string_view pattern, std::string_view arg);
std::string fill(std::string_view pattern, std::string_view arg1, std::string_view arg2);

namespace value {

enum class Dimension : uint8_t { Length, Area, Volume, Mass, Time, Temperature, Data, Speed };

// The unit kind of a currency, next to the eight dimensions.
inline constexpr uint8_t kCurrencyKind = 8;

enum class DisplayBase : uint8_t { Decimal = 0, Percent = 1, Hex = 2, Bin = 3, Oct = 4 };

// A unit as values carry it: the display text of its row (or the currency code),
// its factor to the base unit of its dimension (mantissa × 10^-scale), and its
// kind, a Dimension or kCurrencyKind. The name points into static tables.
struct Unit {
  std::string_view name;
  uint64_t factor_mantissa = 1;
  uint64_t factor_scale = 0;
  uint8_t kind = 0;

  bool is_currency() const { return kind == kCurrencyKind; }
  friend bool operator==(const Unit& a, const Unit& b) {
    return a.name == b.name && a.kind == b.kind;
  }
};

struct UnitDef {
  std::array<std::string_view, 6> aliases;  // unused slots are empty
  std::string_view display;
  uint64_t factor_mantissa;
  uint64_t factor_scale;
  Dimension dimension;

  Unit unit() const {
    return Unit{display, factor_mantissa, factor_scale, static_cast<uint8_t>(dimension)};
  }
};

// The 61 units in their fixed order.
const std::array<UnitDef, 61>& unit_table();
// The 36 currency codes, NOK first.
const std::array<std::string_view, 36>& currency_codes();

// The first unit row one of whose aliases is exactly `word`.
const UnitDef* unit_by_alias(std::string_view word);
// True when some alias starts with `prefix`.
bool unit_alias_has_prefix(std::string_view prefix);
// "kr", "kroner", "$", "€", "£", "¥", or a three-letter code in any letter case.
std::optional<Unit> currency_code(std::string_view word);

struct CalcValue {
  Decimal number;
  std::optional<Unit> unit;
  DisplayBase display = DisplayBase::Decimal;

  static CalcValue plain(const Decimal& d) {
    return CalcValue{d, std::nullopt, DisplayBase::Decimal};
  }
  friend bool operator==(const CalcValue&, const CalcValue&) = default;
};

// Norwegian kroner per unit of a currency, when known.
using RateLookup = std::function<std::optional<Decimal>(std::string_view code)>;

// The value in `target`, with display Decimal.
Outcome<CalcValue> convert_to_unit(const CalcValue& v, const Unit& target, const RateLookup& rates);

// Shared checks of the operators.
Outcome<__int128> whole_number(const CalcValue& v);
Outcome<Decimal> plain_number(const CalcValue& v);

// The binary operators.
Outcome<CalcValue> add(const CalcValue& l, const CalcValue& r, const RateLookup& rates);
Outcome<CalcValue> sub(const CalcValue& l, const CalcValue& r, const RateLookup& rates);
Outcome<CalcValue> mul(const CalcValue& l, const CalcValue& r);
Outcome<CalcValue> div(const CalcValue& l, const CalcValue& r, const RateLookup& rates);
Outcome<CalcValue> rem(const CalcValue& l, const CalcValue& r);
Outcome<CalcValue> pow(const CalcValue& l, const CalcValue& r);
Outcome<CalcValue> percent_of(const CalcValue& l, const CalcValue& r);
enum class BitOp : uint8_t { And, Or, Xor, Shl, Shr };
Outcome<CalcValue> bit_op(BitOp op, const CalcValue& l, const CalcValue& r);

// The unary and postfix operators.
CalcValue negate(const CalcValue& v);
Outcome<CalcValue> bit_not(const CalcValue& v);
Outcome<CalcValue> percent(const CalcValue& v);
Outcome<CalcValue> factorial(const CalcValue& v);
Outcome<CalcValue> with_unit(const CalcValue& v, const Unit& unit);

// Display. Separators are single characters that may lie outside ASCII.
std::string format_value(const CalcValue& v, char32_t decimal_sep, char32_t group_sep,
                         bool grouping);
std::string format_decimal(const Decimal& d, char32_t decimal_sep, char32_t group_sep,
                           bool grouping, bool money);
std::string format_radix(const CalcValue& v, std::string_view prefix, unsigned base);

}  // namespace value
}  // namespace tavlin_calc
