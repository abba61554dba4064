// Exact decimal numbers: a sign, a 96-bit magnitude and a scale of 0 to 28
// decimal places. Every operation that can fail says so in its result instead
// of failing hard, and rounding sends halves to the even neighbour.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin_calc {

class Decimal {
 public:
  using u128 = unsigned __int128;
  using i128 = __int128;

  static constexpr int kMaxScale = 28;
  static constexpr u128 kMaxMantissa = (static_cast<u128>(1) << 96) - 1;

  constexpr Decimal() = default;

  // Any whole number that fits in 64 bits.
  static constexpr Decimal from_int(int64_t v) {
    Decimal d;
    d.negative_ = v < 0;
    d.mantissa_ = v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
    return d;
  }
  // Fails when the magnitude is 2^96 or more.
  static std::optional<Decimal> from_i128(i128 v);
  // mantissa × 10^-scale; fails when the mantissa or the scale is out of range.
  static std::optional<Decimal> from_parts(u128 mantissa, int scale, bool negative);

  // Plain text: an optional sign, digits and at most one ".". Digits beyond what
  // the type can hold after the point are rounded away; an integer part that
  // does not fit fails.
  static std::optional<Decimal> parse(std::string_view text);
  // Plain text followed by an optional exponent ("e" or "E", a sign, digits).
  static std::optional<Decimal> parse_scientific(std::string_view text);

  u128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }
  // The sign bit; a zero may carry it (shown without a sign).
  bool sign_negative() const { return negative_; }
  bool is_zero() const { return mantissa_ == 0; }
  bool is_negative() const { return negative_ && mantissa_ != 0; }
  bool is_integer() const;

  Decimal operator-() const {
    Decimal d = *this;
    d.negative_ = !negative_;
    return d;
  }
  Decimal abs() const {
    Decimal d = *this;
    d.negative_ = false;
    return d;
  }

  // Results that do not fit fail; results with more places than the scale can
  // hold are rounded. Division and remainder by zero fail too.
  std::optional<Decimal> checked_add(const Decimal& b) const;
  std::optional<Decimal> checked_sub(const Decimal& b) const { return checked_add(-b); }
  std::optional<Decimal> checked_mul(const Decimal& b) const;
  std::optional<Decimal> checked_div(const Decimal& b) const;
  // The remainder of truncated division; its sign follows *this.
  std::optional<Decimal> checked_rem(const Decimal& b) const;
  // *this raised to a whole power, by repeated squaring.
  std::optional<Decimal> checked_powi(int64_t exponent) const;

  enum class Rounding { HalfEven, TowardZero, Floor, Ceiling };
  // Rounds to at most `places` decimal places.
  Decimal round_to(int places, Rounding mode = Rounding::HalfEven) const;
  Decimal trunc() const { return round_to(0, Rounding::TowardZero); }
  Decimal floor() const { return round_to(0, Rounding::Floor); }
  Decimal ceil() const { return round_to(0, Rounding::Ceiling); }
  // The same number with the trailing zeros of its fraction removed.
  Decimal normalized() const;

  // The whole part, toward zero.
  i128 trunc_to_i128() const;

  // Plain text such as "-12.50", with "." and no exponent; zero has no sign.
  std::string to_string() const;

  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  u128 mantissa_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;

  friend struct DecimalAccess;
};

// Transcendental functions, correct to well beyond the ten places the calculator
// shows and bounded in time for every argument. Each gives no result where the
// function has none or the result does not fit.
std::optional<Decimal> decimal_sqrt(const Decimal& x);
std::optional<Decimal> decimal_ln(const Decimal& x);
std::optional<Decimal> decimal_log10(const Decimal& x);
std::optional<Decimal> decimal_exp(const Decimal& x);
// base^exponent for any exponent, through e^(exponent × ln |base|) for
// fractional ones; the sign of a negative base is kept.
std::optional<Decimal> decimal_pow(const Decimal& base, const Decimal& exponent);
std::optional<Decimal> decimal_sin(const Decimal& x);
std::optional<Decimal> decimal_cos(const Decimal& x);
std::optional<Decimal> decimal_tan(const Decimal& x);

}  // namespace tavlin_calc
