// How results are written: in the result column (grouped) and when copied.
#include "base/utf8.h"
#include "calc/unicode_tables.h"
#include "calc/value.h"

namespace tavlin_calc::value {

// Rounds first, then writes the magnitude and adds the sign itself, so grouping only ever sees
// digits. Money gets exactly two places (5 becomes 5.00); other values are rounded to ten places
// and normalized.
std::string format_decimal(const Decimal& d, char32_t decimal_sep, char32_t group_sep,
                           bool grouping, bool money) {
  const Decimal rounded = money ? d.round_to(2) : d.round_to(10).normalized();
  const std::string plain = rounded.abs().to_string();
  const size_t point = plain.find('.');
  const std::string_view whole = std::string_view(plain).substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : plain.substr(point + 1);
  if (money) fraction.resize(2, '0');

  std::string out;
  if (rounded.is_negative()) out += '-';
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before digit i when the digits left from i are a positive multiple of
    // three: for 1234567, before i = 1 (six left) and i = 4 (three left), giving 1 234 567.
    if (grouping && i > 0 && (whole.size() - i) % 3 == 0) tavlin_base::append_utf8(out, group_sep);
    out += whole[i];
  }
  if (!fraction.empty()) {
    tavlin_base::append_utf8(out, decimal_sep);
    out += fraction;
  }
  return out;
}

// Drops the fraction, then builds digits least significant first, inserting each at the front; the
// do-while writes zero as one digit. For 31 in base 16, 31 % 16 = 15 gives F, then 1, so 0x1F,
// with any sign before the prefix.
std::string format_radix(const CalcValue& v, std::string_view prefix, unsigned base) {
  const Decimal whole = v.number.trunc();
  unsigned __int128 mag = whole.mantissa();  // scale 0 after truncation
  std::string digits;
  do {
    const unsigned d = static_cast<unsigned>(mag % base);
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    mag /= base;
  } while (mag);
  std::string out;
  if (whole.is_negative()) out += '-';
  out += prefix;
  out += digits;
  return out;
}

std::string format_value(const CalcValue& v, char32_t decimal_sep, char32_t group_sep,
                         bool grouping) {
  std::string text;
  // Percent returns early, so it never gets the unit name; the radix forms ignore both separators
  // and grouping.
  switch (v.display) {
    case DisplayBase::Percent: {
      // A fraction this large cannot be shown as a percentage.
      const auto hundredfold = v.number.checked_mul(Decimal::from_int(100));
      if (!hundredfold) return "number too large";
      return format_decimal(*hundredfold, decimal_sep, group_sep, grouping, false) + "%";
    }
    case DisplayBase::Decimal:
      text = format_decimal(v.number, decimal_sep, group_sep, grouping,
                            v.unit && v.unit->is_currency());
      break;
    case DisplayBase::Hex:
      text = format_radix(v, "0x", 16);
      break;
    case DisplayBase::Bin:
      text = format_radix(v, "0b", 2);
      break;
    case DisplayBase::Oct:
      text = format_radix(v, "0o", 8);
      break;
  }
  if (v.unit) {
    text += ' ';
    text += v.unit->name;
  }
  return text;
}

}  // namespace tavlin_calc::value
