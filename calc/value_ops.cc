// The operators of the calculator language on values: the number, the unit and
// the display of each result, and the failures in the user's words.
#include "calc/value.h"

namespace tavlin_calc::value {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

CalcError too_large() { return shown("number too large"); }

// With 10% × 3 the result takes the 3's Decimal display.
DisplayBase left_unless_percent(const CalcValue& l, const CalcValue& r) {
  return l.display == DisplayBase::Percent ? r.display : l.display;
}

CalcError has_unit(const Unit& u) { return shown(fill("{} has a unit here", u.name)); }

// Whole numbers whose magnitude fits the decimal type.
Outcome<Decimal> from_whole(i128 v) {
  auto d = Decimal::from_i128(v);
  if (!d) return too_large();
  return *d;
}

}  // namespace

// A unit is reported before a fraction, so 1.5 kg fails with the unit message. The truncation only
// drops a zero fraction.
Outcome<i128> whole_number(const CalcValue& v) {
  if (v.unit) return has_unit(*v.unit);
  if (!v.number.is_integer()) return shown("needs a whole number");
  return v.number.trunc_to_i128();
}

Outcome<Decimal> plain_number(const CalcValue& v) {
  if (v.unit) return has_unit(*v.unit);
  return v.number;
}

// A percentage on the right of a non-percentage scales the left: in 200 + 10%, r is 0.1, giving
// 200 × 1.1 = 220 with the left's unit and display. sub passes a negated right, so 200 − 10% is
// 180.
Outcome<CalcValue> add(const CalcValue& l, const CalcValue& r, const RateLookup& rates) {
  if (r.display == DisplayBase::Percent && l.display != DisplayBase::Percent) {
    const auto factor = Decimal::from_int(1).checked_add(r.number);
    if (!factor) return too_large();
    const auto n = l.number.checked_mul(*factor);
    if (!n) return too_large();
    return CalcValue{*n, l.unit, l.display};
  }
  Decimal right = r.number;
  // Both sides with units: the right is converted into the left's unit, so 1 m + 50 cm is 1 + 0.5
  // = 1.5 m.
  if (l.unit && r.unit) {
    auto converted = convert_to_unit(r, *l.unit, rates);
    if (!converted) return converted.error();
    right = converted->number;
  }
  const auto n = l.number.checked_add(right);
  if (!n) return too_large();
  return CalcValue{*n, l.unit ? l.unit : r.unit, left_unless_percent(l, r)};
}

Outcome<CalcValue> sub(const CalcValue& l, const CalcValue& r, const RateLookup& rates) {
  return add(l, negate(r), rates);
}

Outcome<CalcValue> mul(const CalcValue& l, const CalcValue& r) {
  if (l.unit && r.unit) return shown("can't multiply two units");
  const auto n = l.number.checked_mul(r.number);
  if (!n) return too_large();
  return CalcValue{*n, l.unit ? l.unit : r.unit, left_unless_percent(l, r)};
}

// Two units give a plain ratio once the right is converted, so 1 m / 50 cm is 2.
Outcome<CalcValue> div(const CalcValue& l, const CalcValue& r, const RateLookup& rates) {
  if (!l.unit && r.unit) return shown(fill("can't divide by {}", r.unit->name));
  Decimal right = r.number;
  std::optional<Unit> unit = l.unit;
  if (l.unit && r.unit) {
    auto converted = convert_to_unit(r, *l.unit, rates);
    if (!converted) return converted.error();
    right = converted->number;
    unit.reset();  // a ratio of two like quantities
  }
  if (right.is_zero()) return shown("division by zero");
  const auto n = l.number.checked_div(right);
  if (!n) return too_large();
  // 50% / 2 is a percentage of 0.25, while 50% / 25% is 0.5 / 0.25 = 2 shown as Decimal.
  const bool percent = l.display == DisplayBase::Percent && r.display != DisplayBase::Percent;
  return CalcValue{*n, unit, percent ? DisplayBase::Percent : DisplayBase::Decimal};
}

Outcome<CalcValue> rem(const CalcValue& l, const CalcValue& r) {
  if (r.unit) return has_unit(*r.unit);
  if (r.number.is_zero()) return shown("division by zero");
  const auto n = l.number.checked_rem(r.number);
  if (!n) return too_large();
  return CalcValue{*n, l.unit, l.display};
}

Outcome<CalcValue> pow(const CalcValue& l, const CalcValue& r) {
  if (l.unit) return has_unit(*l.unit);
  if (r.unit) return has_unit(*r.unit);
  // Only whole exponents are range-checked; fractional ones go straight to decimal_pow.
  if (r.number.is_integer()) {
    const Decimal whole = r.number.trunc();
    if (whole < Decimal::from_int(INT64_MIN) || whole > Decimal::from_int(INT64_MAX)) {
      return shown("exponent too large");
    }
  }
  const auto n = decimal_pow(l.number, r.number);
  if (!n) return too_large();
  return CalcValue::plain(*n);
}

// 20% of 50 kr is 0.2 × 50 = 10 with the NOK unit of the right.
Outcome<CalcValue> percent_of(const CalcValue& l, const CalcValue& r) {
  if (l.display != DisplayBase::Percent) return shown("`of` needs a percentage first");
  const auto n = l.number.checked_mul(r.number);
  if (!n) return too_large();
  return CalcValue{*n, r.unit, r.display};
}

Outcome<CalcValue> bit_op(BitOp op, const CalcValue& l, const CalcValue& r) {
  const auto a = whole_number(l);
  if (!a) return a.error();
  const auto b = whole_number(r);
  if (!b) return b.error();
  i128 result = 0;
  switch (op) {
    case BitOp::And:
      result = *a & *b;
      break;
    case BitOp::Or:
      result = *a | *b;
      break;
    case BitOp::Xor:
      result = *a ^ *b;
      break;
    case BitOp::Shl:
    case BitOp::Shr:
      // Counts outside 0..127 are refused because shifting a 128-bit value that far is undefined
      // in C++.
      if (*b < 0 || *b > 127) return shown("shift out of range");
      if (op == BitOp::Shl) {
        // Shifting the unsigned type drops high bits without signed overflow; from_whole then
        // checks the result.
        result = static_cast<i128>(static_cast<u128>(*a) << static_cast<int>(*b));
      } else {
        result = *a >> static_cast<int>(*b);  // arithmetic: keeps the sign
      }
      break;
  }
  auto n = from_whole(result);
  if (!n) return n.error();
  return CalcValue{*n, std::nullopt, left_unless_percent(l, r)};
}

CalcValue negate(const CalcValue& v) { return CalcValue{-v.number, v.unit, v.display}; }

Outcome<CalcValue> bit_not(const CalcValue& v) {
  const auto n = whole_number(v);
  if (!n) return n.error();
  // ~5 is −6; the operand's display is kept, so a hex value stays hex.
  auto d = from_whole(~*n);
  if (!d) return d.error();
  return CalcValue{*d, std::nullopt, v.display};
}

Outcome<CalcValue> percent(const CalcValue& v) {
  if (v.unit) return has_unit(*v.unit);
  const auto n = v.number.checked_div(Decimal::from_int(100));
  if (!n) return too_large();
  return CalcValue{*n, std::nullopt, DisplayBase::Percent};
}

Outcome<CalcValue> factorial(const CalcValue& v) {
  const auto n = whole_number(v);
  if (!n) return n.error();
  // For 0 and 1 the loop never runs and the product stays 1.
  if (*n < 0 || *n > 27) return shown("factorial needs 0 to 27");
  u128 f = 1;
  for (int i = 2; i <= static_cast<int>(*n); ++i) f *= static_cast<u128>(i);
  return CalcValue::plain(*Decimal::from_parts(f, 0, false));
}

Outcome<CalcValue> with_unit(const CalcValue& v, const Unit& unit) {
  if (v.unit) return shown("two units");
  return CalcValue{v.number, unit, v.display};
}

}  // namespace tavlin_calc::value
