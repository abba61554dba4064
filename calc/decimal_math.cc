// Transcendental functions of Decimal. They compute in binary fixed point with
// 192 fraction bits (far beyond the 28 places a Decimal holds), reduce their
// arguments exactly, and convert back with one rounding, so each result is
// right to its last place in all but astronomically rare ties. Every loop runs
// a bounded number of times whatever the argument.
#include <algorithm>

#include "calc/bigint.h"
#include "calc/decimal.h"

namespace tavlin_calc {
namespace {

using detail::pow10_u128;
using detail::u128;
using detail::UInt;
using U256 = UInt<4>;
using U512 = UInt<8>;

constexpr int kFrac = 192;
constexpr uint64_t kTen19 = 10000000000000000000ull;

// A signed fixed-point number: magnitude × 2^-192, magnitude below 2^256.
struct Fixed {
  bool negative = false;
  U256 mag;
};

constexpr U256 kHalfPi = {
    {0x52049c1114cf98e8ull, 0x898cc51701b839a2ull, 0x921fb54442d18469ull, 0x1ull}};
constexpr UInt<5> kHalfPi256 = {{0x04177d4c76273644ull, 0x52049c1114cf98e8ull,
                                 0x898cc51701b839a2ull, 0x921fb54442d18469ull, 0x1ull}};
constexpr U256 kLn2 = {{0x40f343267298b62dull, 0xc9e3b39803f2f6afull, 0xb17217f7d1cf79abull, 0}};
constexpr U256 kLn10 = {
    {0x8a3fb3e76977e43aull, 0xa95b58ae0b4c28a3ull, 0x4d763776aaa2b05bull, 0x2ull}};
constexpr U256 kInvLn2 = {
    {0xd6aef551bad2b4b1ull, 0x7d0ffda0d23a7d11ull, 0x71547652b82fe177ull, 0x1ull}};
constexpr U256 kInvLn10 = {
    {0x1f71a30122e4d101ull, 0x9aadd557d699ee19ull, 0x6f2dec549b9438caull, 0}};

constexpr U256 kInvSqrt2 = {
    {0x1d6f60ba893ba84cull, 0x597d89b3754abe9full, 0xb504f333f9de6484ull, 0}};

U256 one_mag() {
  U256 v;
  v.set_bit(kFrac);
  return v;
}

Fixed fixed_from(const U256& mag, bool negative = false) { return Fixed{negative, mag}; }

Fixed add(const Fixed& a, const Fixed& b) {
  Fixed r;
  if (a.negative == b.negative) {
    r = a;
    r.mag.add(b.mag);
    return r;
  }
  if (b.mag <= a.mag) {
    r = a;
    r.mag.sub(b.mag);
  } else {
    r = b;
    r.mag.sub(a.mag);
  }
  return r;
}

Fixed neg(Fixed a) {
  a.negative = !a.negative;
  return a;
}

Fixed sub(const Fixed& a, const Fixed& b) { return add(a, neg(b)); }

Fixed mul(const Fixed& a, const Fixed& b) {
  const U512 p = detail::mul(a.mag, b.mag);
  return Fixed{a.negative != b.negative, p.shr(kFrac).resized<4>()};
}

Fixed mul_small(Fixed a, uint64_t m) {
  a.mag.mul_small(m);
  return a;
}

Fixed div_small(Fixed a, uint64_t d) {
  a.mag.div_small(d);
  return a;
}

Fixed div(const Fixed& a, const Fixed& b) {
  U512 q, r;
  detail::divmod(a.mag.resized<8>().shl(kFrac), b.mag.resized<8>(), q, r);
  return Fixed{a.negative != b.negative, q.resized<4>()};
}

// Divides a wide value by 10^k, truncating.
template <size_t N>
UInt<N> div_pow10(UInt<N> v, int k) {
  while (k >= 19) {
    v.div_small(kTen19);
    k -= 19;
  }
  if (k > 0) v.div_small(static_cast<uint64_t>(pow10_u128(k)));
  return v;
}

template <size_t N>
UInt<N> mul_pow10(UInt<N> v, int k) {
  while (k >= 19) {
    v.mul_small(kTen19);
    k -= 19;
  }
  if (k > 0) v.mul_small(static_cast<uint64_t>(pow10_u128(k)));
  return v;
}

// |x| < 2^63 as fixed point.
Fixed to_fixed(const Decimal& x) {
  UInt<5> v = UInt<5>::from(x.mantissa()).shl(kFrac);
  v = div_pow10(v, x.scale());
  return Fixed{x.is_negative(), v.resized<4>()};
}

// N × 2^-e rounded to the most decimal places (at most 28) that fit, or nothing
// when even the whole part does not fit. N must stay below 2^416.
std::optional<Decimal> to_decimal(const U512& n, int e, bool negative) {
  const int int_bits = n.bit_length() - e;
  int places = Decimal::kMaxScale;
  if (int_bits > 0) places = std::min(places, (97 - int_bits) * 1000 / 3322 + 1);
  for (; places >= 0; --places) {
    const U512 scaled = mul_pow10(n, places);
    U512 m = e > 0 ? scaled.shr(e) : scaled.shl(-e);
    if (e > 0) {
      // Round half to even on the bits shifted out.
      const bool half = scaled.bit(e - 1);
      bool below = false;
      for (int i = 0; i < e - 1 && !below; ++i) below = scaled.bit(i);
      if (half && (below || (m.limb[0] & 1))) m.add_small(1);
    }
    if (m.fits_bits(96)) return Decimal::from_parts(m.low128(), places, negative);
  }
  return std::nullopt;
}

std::optional<Decimal> to_decimal(const Fixed& f) {
  auto d = to_decimal(f.mag.resized<8>(), kFrac, f.negative);
  if (d) d = d->normalized();
  return d;
}

// ln x for x > 0, from x = m × 10^-s = f × 2^k × 10^-s with f near 1.
Fixed ln_fixed(const Decimal& x) {
  const u128 m = x.mantissa();
  int k = UInt<2>::from(m).bit_length();
  // f = m × 2^-k in [1/2, 1); move it to [1/√2, √2) for a short series.
  U256 f = U256::from(m).shl(kFrac - k);
  if (f < kInvSqrt2) {
    f = f.shl(1);
    --k;
  }
  const Fixed one = fixed_from(one_mag());
  const Fixed ff = fixed_from(f);
  // ln f = 2 atanh(z), z = (f - 1) / (f + 1), |z| < 0.172.
  const Fixed z = div(sub(ff, one), add(ff, one));
  const Fixed z2 = mul(z, z);
  Fixed term = z;
  Fixed sum = z;
  for (uint64_t n = 3; n < 200; n += 2) {
    term = mul(term, z2);
    const Fixed t = div_small(term, n);
    if (t.mag.is_zero()) break;
    sum = add(sum, t);
  }
  Fixed result = mul_small(sum, 2);
  const Fixed ln2k = mul_small(fixed_from(kLn2), static_cast<uint64_t>(k < 0 ? -k : k));
  result = k < 0 ? sub(result, ln2k) : add(result, ln2k);
  return sub(result, mul_small(fixed_from(kLn10), static_cast<uint64_t>(x.scale())));
}

// e^x for |x| below about 70, as N × 2^-e.
std::optional<Decimal> exp_fixed(const Fixed& x) {
  // x = k ln 2 + r with |r| <= ln2 / 2.
  const Fixed scaled = mul(x, fixed_from(kInvLn2));
  U256 rounded = scaled.mag;
  rounded.add(one_mag().shr(1));
  const uint64_t k_mag = rounded.shr(kFrac).limb[0];
  const int64_t k = scaled.negative ? -static_cast<int64_t>(k_mag) : static_cast<int64_t>(k_mag);
  Fixed kln2 = mul_small(fixed_from(kLn2), k_mag);
  kln2.negative = scaled.negative;
  const Fixed r = sub(x, kln2);
  const Fixed one = fixed_from(one_mag());
  Fixed term = one;
  Fixed sum = one;
  for (uint64_t n = 1; n < 200; ++n) {
    term = div_small(mul(term, r), n);
    if (term.mag.is_zero()) break;
    sum = add(sum, term);
  }
  auto d = to_decimal(sum.mag.resized<8>(), static_cast<int>(kFrac - k), false);
  if (d) d = d->normalized();
  return d;
}

// |x| reduced modulo π/2: the quadrant count modulo 4 and the remainder, moved
// to [-π/4, π/4]. The reduction divides exact integers, so even the largest
// arguments keep their full precision.
struct Reduced {
  int quadrant;
  Fixed t;
};

Reduced reduce_half_pi(const Decimal& x) {
  using U384 = UInt<6>;
  const U384 num = U384::from(x.mantissa()).shl(256);
  const U384 den = mul_pow10(kHalfPi256.resized<6>(), x.scale());
  U384 q, r;
  detail::divmod(num, den, q, r);
  int quadrant = static_cast<int>(q.limb[0] & 3);
  const U384 t256 = div_pow10(r, x.scale());
  Fixed t = fixed_from(t256.shr(256 - kFrac).resized<4>());
  if (kHalfPi.shr(1) < t.mag) {
    t = sub(t, fixed_from(kHalfPi));
    quadrant = (quadrant + 1) & 3;
  }
  return Reduced{quadrant, t};
}

Fixed sin_series(const Fixed& t) {
  const Fixed t2 = mul(t, t);
  Fixed term = t;
  Fixed sum = t;
  for (uint64_t n = 2; n < 200; n += 2) {
    term = neg(div_small(mul(term, t2), n * (n + 1)));
    if (term.mag.is_zero()) break;
    sum = add(sum, term);
  }
  return sum;
}

Fixed cos_series(const Fixed& t) {
  const Fixed t2 = mul(t, t);
  const Fixed one = fixed_from(one_mag());
  Fixed term = one;
  Fixed sum = one;
  for (uint64_t n = 1; n < 200; n += 2) {
    term = neg(div_small(mul(term, t2), n * (n + 1)));
    if (term.mag.is_zero()) break;
    sum = add(sum, term);
  }
  return sum;
}

// sin (or cos, when `cosine`) of |x| by quadrant.
Fixed sin_cos_abs(const Reduced& red, bool cosine) {
  const int q = (red.quadrant + (cosine ? 1 : 0)) & 3;
  Fixed v = (q & 1) ? cos_series(red.t) : sin_series(red.t);
  if (q >= 2) v = neg(v);
  return v;
}

UInt<5> isqrt(UInt<5> n) {
  UInt<5> res;
  int top = n.bit_length();
  if (top == 0) return res;
  UInt<5> bit;
  bit.set_bit((top - 1) & ~1);
  while (!bit.is_zero()) {
    UInt<5> trial = res;
    trial.add(bit);
    if (trial <= n) {
      n.sub(trial);
      res = res.shr(1);
      res.add(bit);
    } else {
      res = res.shr(1);
    }
    bit = bit.shr(2);
  }
  return res;
}

}  // namespace

std::optional<Decimal> decimal_sqrt(const Decimal& x) {
  if (x.is_negative()) return std::nullopt;
  if (x.is_zero()) return Decimal();
  const int s = x.scale();
  int digits = 0;
  for (u128 m = x.mantissa(); m; m /= 10) ++digits;
  const int int_digits = std::max(0, digits - s);
  int places = std::min(Decimal::kMaxScale, Decimal::kMaxScale + 1 - (int_digits + 1) / 2);
  places = std::max(places, (s + 1) / 2);
  for (; places >= 0; --places) {
    if (2 * places < s) return std::nullopt;
    // round(sqrt(m × 10^(2p - s))) = (isqrt(4N) + 1) / 2: no exact halves exist.
    UInt<5> n = mul_pow10(UInt<5>::from(x.mantissa()), 2 * places - s);
    n.mul_small(4);
    UInt<5> root = isqrt(n);
    root.add_small(1);
    root = root.shr(1);
    if (root.fits_bits(96)) {
      auto d = Decimal::from_parts(root.low128(), places, false);
      if (d) d = d->normalized();
      return d;
    }
  }
  return std::nullopt;
}

std::optional<Decimal> decimal_ln(const Decimal& x) {
  if (x.is_negative() || x.is_zero()) return std::nullopt;
  return to_decimal(ln_fixed(x));
}

std::optional<Decimal> decimal_log10(const Decimal& x) {
  if (x.is_negative() || x.is_zero()) return std::nullopt;
  return to_decimal(mul(ln_fixed(x), fixed_from(kInvLn10)));
}

std::optional<Decimal> decimal_exp(const Decimal& x) {
  // e^67 exceeds the largest Decimal; e^-70 rounds to zero at 28 places.
  if (x > Decimal::from_int(67)) return std::nullopt;
  if (x < Decimal::from_int(-70)) return Decimal();
  return exp_fixed(to_fixed(x));
}

std::optional<Decimal> decimal_pow(const Decimal& base, const Decimal& exponent) {
  if (exponent.is_integer()) {
    const Decimal whole = exponent.trunc();
    if (whole < Decimal::from_int(INT64_MIN) || whole > Decimal::from_int(INT64_MAX)) {
      return std::nullopt;
    }
    return base.checked_powi(static_cast<int64_t>(whole.trunc_to_i128()));
  }
  if (base.is_zero()) return Decimal();
  const Decimal magnitude = base.abs();
  if (magnitude == Decimal::from_int(1))
    return base.is_negative() ? -Decimal::from_int(1) : Decimal::from_int(1);
  const Fixed ln = ln_fixed(magnitude);
  // exponent × ln |base|, exactly enough even for the largest exponents.
  UInt<6> p = detail::mul(UInt<2>::from(exponent.mantissa()), ln.mag);
  p = div_pow10(p, exponent.scale());
  const bool negative = ln.negative != exponent.is_negative();
  // Beyond ±70 the power overflows or rounds to zero.
  if (p.bit_length() > kFrac + 7) {
    if (!negative) return std::nullopt;
    return Decimal();
  }
  const Fixed product{negative, p.resized<4>()};
  const U256 limit = U256::from(70).shl(kFrac);
  if (limit < product.mag) return negative ? std::optional<Decimal>(Decimal()) : std::nullopt;
  auto r = exp_fixed(product);
  if (r && base.is_negative()) r = -*r;
  return r;
}

std::optional<Decimal> decimal_sin(const Decimal& x) {
  Fixed v = sin_cos_abs(reduce_half_pi(x), false);
  if (x.is_negative()) v = neg(v);
  return to_decimal(v);
}

std::optional<Decimal> decimal_cos(const Decimal& x) {
  return to_decimal(sin_cos_abs(reduce_half_pi(x), true));
}

std::optional<Decimal> decimal_tan(const Decimal& x) {
  const Reduced red = reduce_half_pi(x);
  const Fixed s = sin_cos_abs(red, false);
  const Fixed c = sin_cos_abs(red, true);
  if (c.mag.is_zero()) return std::nullopt;
  U512 q, r;
  detail::divmod(s.mag.resized<8>().shl(kFrac), c.mag.resized<8>(), q, r);
  const bool negative = (s.negative != c.negative) != x.is_negative();
  auto d = to_decimal(q, kFrac, negative && !q.is_zero());
  if (d) d = d->normalized();
  return d;
}

}  // namespace tavlin_calc
