/*
 * Decimal values are an unsigned mantissa times 10^-scale with a separate sign. The checked
 * operations and parsers return through from_parts, which rejects a mantissa above kMaxMantissa or
 * a scale outside 0..kMaxScale. Addition, multiplication, remainder and scientific parsing align
 * scales by powers of ten in 256-bit UInts and compute exactly. They then pass the result to fit,
 * which drops the fewest low digits, rounding half to even, and fails only when integer digits
 * would be lost. Division and plain parsing work in u128 and round their dropped digits the same
 * way.
 */
#include "calc/decimal.h"

#include <algorithm>

#include "calc/bigint.h"

namespace tavlin_calc {
namespace {

using detail::pow10_u128;
using detail::u128;
using detail::UInt;
using U256 = UInt<4>;

// 10^19 is the largest power of ten below 2^64, so mul_small and div_small can handle 19 digits
// per step.
constexpr uint64_t kTen19 = 10000000000000000000ull;

// For example, k = 40 is done as two multiplications by 10^19, then one by 10^2.
U256 times_pow10(U256 v, int k) {
  while (k >= 19) {
    v.mul_small(kTen19);
    k -= 19;
  }
  if (k > 0) v.mul_small(static_cast<uint64_t>(pow10_u128(k)));
  return v;
}

// v / 10^k, truncated.
U256 div_pow10(U256 v, int k) {
  while (k >= 19) {
    v.div_small(kTen19);
    k -= 19;
  }
  if (k > 0) v.div_small(static_cast<uint64_t>(pow10_u128(k)));
  return v;
}

// Decides whether the truncated quotient's magnitude goes up. It does when the remainder is above
// half the divisor, or exactly half with nonzero lower dropped digits (sticky) or an odd quotient.
// For example, with divisor 100 and remainder 50, it rounds up when the quotient is odd and stays
// when it is even with no sticky.
bool round_half_even_up(u128 rem, u128 divisor, bool sticky, bool odd) {
  const u128 half = divisor / 2;  // divisor is a power of ten, so even
  return rem > half || (rem == half && (sticky || odd));
}

}  // namespace

// mantissa × 10^-scale with a wide mantissa and a scale that may exceed 28:
// drops the fewest low digits (rounding half to even) that make it fit.
static std::optional<Decimal> fit(const U256& mag, int scale, bool negative) {
  int drop = std::max(0, scale - Decimal::kMaxScale);
  // Once more than 29 digits are dropped from a value below 2^190 nothing is left
  // that could round up beyond zero's neighbourhood; keep the work bounded.
  if (drop > 60) return Decimal::from_parts(0, Decimal::kMaxScale, negative);
  U256 q = div_pow10(mag, drop);
  // After the forced drop brings the scale down to kMaxScale, further digits are dropped until the
  // quotient fits in 96 bits.
  while (!q.fits_bits(96)) {
    ++drop;
    q.div_small(10);
  }
  // Dropping more digits than the scale has would remove integer digits, so the result cannot be
  // represented.
  if (drop > scale) return std::nullopt;
  if (drop == 0) return Decimal::from_parts(q.low128(), scale, negative);
  // Divide again from the original, keeping track of the dropped digits.
  U256 v = mag;
  bool sticky = false;
  int left = drop;
  while (left > 19) {
    // The division is repeated on the original to keep the dropped digits. Whole chunks of 10^19
    // only feed sticky, and the last 1–19 digits give the remainder compared against half. Because
    // the loop uses `left > 19`, left never reaches 0 here.
    sticky |= v.div_small(kTen19) != 0;
    left -= 19;
  }
  const u128 divisor = pow10_u128(left);
  const u128 rem = v.div_small(static_cast<uint64_t>(divisor));
  u128 m = v.low128();
  if (round_half_even_up(rem, divisor, sticky, m & 1)) ++m;
  int s = scale - drop;
  // Rounding up can carry into one more digit. In that case one more digit is dropped and rounded,
  // lowering the scale; at scale 0 this is an overflow.
  if (m > Decimal::kMaxMantissa) {
    if (s == 0) return std::nullopt;
    const u128 r = m % 10;
    m /= 10;
    if (round_half_even_up(r, 10, false, m & 1)) ++m;
    --s;
  }
  return Decimal::from_parts(m, s, negative);
}

std::optional<Decimal> Decimal::from_i128(i128 v) {
  // Negating v + 1 and adding one back avoids negating the most negative i128. For example, v = -5
  // gives 4 + 1 = 5.
  const u128 mag = v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  return from_parts(mag, 0, v < 0);
}

std::optional<Decimal> Decimal::from_parts(u128 mantissa, int scale, bool negative) {
  if (mantissa > kMaxMantissa || scale < 0 || scale > kMaxScale) return std::nullopt;
  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = static_cast<uint8_t>(scale);
  d.negative_ = negative;
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // An optional leading sign, then digits with at most one point. "-", "." and "" fail because
  // they contain no digit.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  u128 mag = 0;
  int scale = 0;
  bool point = false, any_digit = false, rounding = false, sticky = false;
  int first_dropped = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    const int digit = c - '0';
    if (rounding) {
      if (first_dropped < 0) {
        first_dropped = digit;
      } else if (digit) {
        sticky = true;
      }
      continue;
    }
    const u128 next = mag * 10 + digit;
    // A digit that no longer fits fails when it belongs to the integer part. After the point it
    // starts rounding mode, which records the first dropped digit and whether any later dropped
    // digit is nonzero.
    if (next > kMaxMantissa || (point && scale == kMaxScale)) {
      if (!point) return std::nullopt;
      rounding = true;
      first_dropped = digit;
      continue;
    }
    mag = next;
    if (point) ++scale;
  }
  if (!any_digit) return std::nullopt;
  // Rounds half to even on the dropped tail. A first dropped 5 rounds up when later digits are
  // nonzero or the kept mantissa is odd, and stays otherwise.
  if (first_dropped >= 0 && (first_dropped > 5 || (first_dropped == 5 && (sticky || (mag & 1))))) {
    ++mag;
    // The carry overflowed the mantissa, so one more digit is dropped and rounded. If the scale
    // was already 0, it becomes -1 and from_parts rejects it.
    if (mag > kMaxMantissa) {
      const u128 r = mag % 10;
      mag /= 10;
      if (round_half_even_up(r, 10, false, mag & 1)) ++mag;
      --scale;
    }
  }
  return from_parts(mag, scale, negative);
}

std::optional<Decimal> Decimal::parse_scientific(std::string_view text) {
  const size_t e = text.find_first_of("eE");
  // Only the first e or E splits the mantissa from the exponent; without one, the text is parsed
  // plainly.
  if (e == std::string_view::npos) return parse(text);
  auto mantissa = parse(text.substr(0, e));
  if (!mantissa) return std::nullopt;
  std::string_view exp_text = text.substr(e + 1);
  bool exp_negative = false;
  if (!exp_text.empty() && (exp_text[0] == '-' || exp_text[0] == '+')) {
    exp_negative = exp_text[0] == '-';
    exp_text.remove_prefix(1);
  }
  if (exp_text.empty()) return std::nullopt;
  int64_t exponent = 0;
  for (char c : exp_text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Anything beyond a few hundred already decides the outcome.
    exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 100000);
  }
  // Zero with any exponent is zero at scale 0, keeping the mantissa's sign.
  if (mantissa->is_zero()) return from_parts(0, 0, mantissa->negative_);
  const int scale = mantissa->scale_;
  U256 mag = U256::from(mantissa->mantissa_);
  // A negative exponent raises the scale. For example, "1.5e-3" is mantissa 15 at scale 1, which
  // becomes fit(15, 4) = 0.0015.
  if (exp_negative) return fit(mag, static_cast<int>(scale + exponent), mantissa->negative_);
  // An exponent up to the scale lowers it. For example, "1.25e1" becomes 125 at scale 1, that is
  // 12.5.
  if (exponent <= scale) return fit(mag, static_cast<int>(scale - exponent), mantissa->negative_);
  // Here the mantissa is nonzero, so 30 or more appended zeros make a value of at least 10^30,
  // beyond the 96 bits fit keeps at scale 0.
  if (exponent - scale > 29) return std::nullopt;
  return fit(times_pow10(mag, static_cast<int>(exponent - scale)), 0, mantissa->negative_);
}

// The value is whole when the mantissa divides by 10^scale.
bool Decimal::is_integer() const { return scale_ == 0 || mantissa_ % pow10_u128(scale_) == 0; }

std::optional<Decimal> Decimal::checked_add(const Decimal& b) const {
  // Both magnitudes are brought to the larger scale. Equal signs add them. Otherwise the smaller
  // magnitude is subtracted from the larger, and the result takes the larger one's sign. For
  // example, 1.5 + -0.25 gives 150 - 25 = 1.25. Equal magnitudes give positive zero.
  const int s = std::max(scale_, b.scale_);
  U256 x = times_pow10(U256::from(mantissa_), s - scale_);
  U256 y = times_pow10(U256::from(b.mantissa_), s - b.scale_);
  if (negative_ == b.negative_) {
    x.add(y);
    return fit(x, s, negative_);
  }
  const int c = compare(x, y);
  if (c == 0) return from_parts(0, s, false);
  if (c > 0) {
    x.sub(y);
    return fit(x, s, negative_);
  }
  y.sub(x);
  return fit(y, s, b.negative_);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& b) const {
  // Two 96-bit mantissas give at most 192 bits, so the 256-bit product is exact. The scales add,
  // and fit rounds away any excess over kMaxScale.
  const U256 p = detail::mul(UInt<2>::from(mantissa_), UInt<2>::from(b.mantissa_));
  return fit(p, scale_ + b.scale_, negative_ != b.negative_);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& b) const {
  if (b.mantissa_ == 0) return std::nullopt;
  const bool negative = negative_ != b.negative_;
  // The quotient is later stripped of trailing zeros, but never below this scale. For example, 1 /
  // 4 first gets q = 250000000 at s = 9, then ends as 25 at scale 2. In contrast, 1.00 / 2 keeps
  // 0.50.
  const int preferred = std::max(0, scale_ - b.scale_);
  if (mantissa_ == 0) return from_parts(0, preferred, negative);
  const u128 d = b.mantissa_;
  u128 q = mantissa_ / d;
  u128 r = mantissa_ % d;
  int s = scale_ - b.scale_;
  // Append digits of the quotient while they fit; those that bring the scale up
  // to zero are required.
  while (r != 0 || s < 0) {
    if (s >= kMaxScale) break;
    // Up to nine digits are appended per step, with k lowered until q × 10^k stays within
    // kMaxMantissa.
    int k = std::min(9, kMaxScale - s);
    while (k > 0 && q > kMaxMantissa / pow10_u128(k)) --k;
    if (k == 0) {
      if (s < 0) return std::nullopt;
      break;
    }
    const u128 p = pow10_u128(k);
    const u128 scaled = r * p;
    const u128 next = q * p + scaled / d;
    if (next > kMaxMantissa) {
      // Only the last digit could push it over; take one digit at a time.
      if (k == 1) {
        if (s < 0) return std::nullopt;
        break;
      }
      const u128 scaled1 = r * 10;
      const u128 next1 = q * 10 + scaled1 / d;
      if (next1 > kMaxMantissa) {
        if (s < 0) return std::nullopt;
        break;
      }
      q = next1;
      r = scaled1 % d;
      s += 1;
      continue;
    }
    q = next;
    r = scaled % d;
    s += k;
  }
  // Whatever remainder is left after the last appended digit is rounded half to even. r is below
  // d, so 2 × r and 2 × d fit in u128.
  if (r != 0 && round_half_even_up(2 * r, 2 * d, false, q & 1)) {
    // 2r against d: the helper compares against half its divisor.
    ++q;
    if (q > kMaxMantissa) {
      if (s == 0) return std::nullopt;
      const u128 rr = q % 10;
      q /= 10;
      if (round_half_even_up(rr, 10, false, q & 1)) ++q;
      --s;
    }
  }
  // Trailing zeros are removed while the scale exceeds the preferred scale.
  while (s > preferred && q % 10 == 0) {
    q /= 10;
    --s;
  }
  return from_parts(q, s, negative);
}

std::optional<Decimal> Decimal::checked_rem(const Decimal& b) const {
  if (b.mantissa_ == 0) return std::nullopt;
  const int s = std::max(scale_, b.scale_);
  // Magnitudes at a common scale are divided with divmod. The remainder takes the dividend's sign.
  // For example, -7.5 rem 2 gives 75 mod 20 = 15, that is -1.5.
  const U256 x = times_pow10(U256::from(mantissa_), s - scale_);
  const U256 y = times_pow10(U256::from(b.mantissa_), s - b.scale_);
  U256 q, r;
  detail::divmod(x, y, q, r);
  return fit(r, s, negative_);
}

std::optional<Decimal> Decimal::checked_powi(int64_t exponent) const {
  // Computes x^-n as 1 / (x^(n-1) × x), so the exponent is never negated directly.
  if (exponent < 0) {
    // -(exponent + 1) cannot overflow, even for the smallest exponent.
    auto p = checked_powi(-(exponent + 1));
    if (p) p = p->checked_mul(*this);
    if (!p) return std::nullopt;
    return from_int(1).checked_div(*p);
  }
  Decimal result = from_int(1);
  Decimal base = *this;
  uint64_t n = static_cast<uint64_t>(exponent);
  // Square and multiply over the exponent's bits. For example, 5 (binary 101) gives result = b,
  // then base = b^2 and b^4, then result = b^5. Breaking before the last squaring avoids failing
  // on a square that is never used.
  while (n) {
    if (n & 1) {
      auto r = result.checked_mul(base);
      if (!r) return std::nullopt;
      result = *r;
    }
    n >>= 1;
    if (!n) break;
    auto sq = base.checked_mul(base);
    if (!sq) return std::nullopt;
    base = *sq;
  }
  return result;
}

Decimal Decimal::round_to(int places, Rounding mode) const {
  // Negative places count as 0. A value already at or below the requested scale is returned
  // unchanged, without padding.
  places = std::max(0, places);
  if (scale_ <= places) return *this;
  const u128 divisor = pow10_u128(scale_ - places);
  u128 q = mantissa_ / divisor;
  const u128 r = mantissa_ % divisor;
  bool up = false;
  // Each mode works on the magnitude. Floor rounds it up only for negative values, and Ceiling
  // only for positive ones. For example, -1.25 to one place with Floor gives q = 12 and r = 5, so
  // -1.3.
  switch (mode) {
    case Rounding::HalfEven:
      up = round_half_even_up(r, divisor, false, q & 1);
      break;
    case Rounding::TowardZero:
      break;
    case Rounding::Floor:
      up = r != 0 && negative_;
      break;
    case Rounding::Ceiling:
      up = r != 0 && !negative_;
      break;
  }
  if (up) ++q;  // q is below 2^96 / 10, so this cannot overflow
  Decimal d;
  d.mantissa_ = q;
  d.scale_ = static_cast<uint8_t>(places);
  d.negative_ = negative_;
  return d;
}

Decimal Decimal::normalized() const {
  Decimal d = *this;
  // Trailing zeros are stripped until the scale is 0. Zero ends at scale 0, and the sign is left
  // as it is.
  while (d.scale_ > 0 && d.mantissa_ % 10 == 0) {
    d.mantissa_ /= 10;
    --d.scale_;
  }
  if (d.mantissa_ == 0) d.scale_ = 0;
  return d;
}

Decimal::i128 Decimal::trunc_to_i128() const {
  // Drops the fraction, truncating toward zero.
  const i128 whole = static_cast<i128>(mantissa_ / pow10_u128(scale_));
  return negative_ ? -whole : whole;
}

std::string Decimal::to_string() const {
  std::string digits;
  u128 m = mantissa_;
  // Digits are produced least significant first and padded with zeros to scale + 1 digits, so
  // there is always one integer digit. For example, mantissa 5 at scale 3 becomes "0005", printed
  // as "0.005". Zero is never printed with a minus.
  do {
    digits += static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m);
  while (static_cast<int>(digits.size()) <= scale_) digits += '0';
  std::reverse(digits.begin(), digits.end());
  std::string out;
  if (negative_ && mantissa_ != 0) out += '-';
  const size_t int_len = digits.size() - scale_;
  out.append(digits, 0, int_len);
  if (scale_ > 0) {
    out += '.';
    out.append(digits, int_len, std::string::npos);
  }
  return out;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const bool an = a.is_negative(), bn = b.is_negative();
  // Differing signs decide the order at once. Otherwise the aligned magnitudes are compared, and
  // the result is reversed for two negative values.
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  const int s = std::max(a.scale_, b.scale_);
  const U256 x = times_pow10(U256::from(a.mantissa_), s - a.scale_);
  const U256 y = times_pow10(U256::from(b.mantissa_), s - b.scale_);
  int c = compare(x, y);
  if (an) c = -c;
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace tavlin_calc
