// Fixed-width unsigned integers of N 64-bit limbs: the wide intermediates of the
// decimal type and of its transcendental functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavlin_calc::detail {

using u128 = unsigned __int128;

// The value is the sum of limb[i] × 2^(64·i). The width is fixed: add and mul_small report
// overflow, while shl and shr drop bits that fall off either end.
template <size_t N>
struct UInt {
  uint64_t limb[N] = {};  // least significant first

  // Takes the low 128 bits of v. When N is 1, only the low 64 bits are kept.
  static constexpr UInt from(u128 v) {
    UInt r;
    r.limb[0] = static_cast<uint64_t>(v);
    if constexpr (N > 1) r.limb[1] = static_cast<uint64_t>(v >> 64);
    return r;
  }

  template <size_t M>
  constexpr UInt<M> resized() const {
    UInt<M> r;
    // Copies the overlapping low limbs: a smaller M truncates the value, and a larger M
    // zero-extends it.
    for (size_t i = 0; i < std::min(N, M); ++i) r.limb[i] = limb[i];
    return r;
  }

  constexpr bool is_zero() const {
    for (uint64_t l : limb)
      if (l) return false;
    return true;
  }

  constexpr int bit_length() const {
    // Returns the index of the highest set bit plus one, or 0 for zero. For example, limb[1] = 1
    // with limb[0] = 5 gives 64 + 64 - 63 = 65.
    for (size_t i = N; i-- > 0;)
      if (limb[i]) return static_cast<int>(i * 64 + 64 - __builtin_clzll(limb[i]));
    return 0;
  }

  // No range check is made: i must be below N × 64.
  constexpr bool bit(int i) const { return (limb[i / 64] >> (i % 64)) & 1; }
  constexpr void set_bit(int i) { limb[i / 64] |= uint64_t{1} << (i % 64); }

  // True when the value fits below 2^bits.
  constexpr bool fits_bits(int bits) const { return bit_length() <= bits; }

  constexpr u128 low128() const {
    u128 v = limb[0];
    if constexpr (N > 1) v |= static_cast<u128>(limb[1]) << 64;
    return v;
  }

  friend constexpr int compare(const UInt& a, const UInt& b) {
    // Limbs are compared from the most significant down, so the first difference decides the
    // order.
    for (size_t i = N; i-- > 0;) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }
  friend constexpr bool operator==(const UInt& a, const UInt& b) { return compare(a, b) == 0; }
  friend constexpr bool operator<(const UInt& a, const UInt& b) { return compare(a, b) < 0; }
  friend constexpr bool operator<=(const UInt& a, const UInt& b) { return compare(a, b) <= 0; }

  // Returns the carry out of the top limb.
  constexpr bool add(const UInt& b) {
    u128 carry = 0;
    for (size_t i = 0; i < N; ++i) {
      // Fits in 128 bits: the largest sum is 2 × (2^64 - 1) + 1.
      u128 s = static_cast<u128>(limb[i]) + b.limb[i] + carry;
      limb[i] = static_cast<uint64_t>(s);
      carry = s >> 64;
    }
    return carry != 0;
  }

  // Requires *this >= b.
  constexpr void sub(const UInt& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < N; ++i) {
      uint64_t x = limb[i];
      uint64_t d = x - b.limb[i] - borrow;
      // A borrow occurs when the limb is below b's limb, or when taking the previous borrow off
      // wraps. For example, x = 0, b = 0 and borrow 1 give d = 2^64 - 1 and a new borrow of 1.
      borrow = (x < b.limb[i]) || (x - b.limb[i] < borrow);
      limb[i] = d;
    }
  }

  constexpr void add_small(uint64_t v) {
    // Stops as soon as there is no carry left. A carry out of the top limb is lost.
    for (size_t i = 0; i < N && v; ++i) {
      limb[i] += v;
      v = limb[i] < v ? 1 : 0;
    }
  }

  // Returns the part that did not fit.
  constexpr uint64_t mul_small(uint64_t m) {
    u128 carry = 0;
    for (size_t i = 0; i < N; ++i) {
      // (2^64 - 1)^2 + (2^64 - 1) is below 2^128, so the product plus the carry cannot overflow.
      u128 p = static_cast<u128>(limb[i]) * m + carry;
      limb[i] = static_cast<uint64_t>(p);
      carry = p >> 64;
    }
    return static_cast<uint64_t>(carry);
  }

  // Divides in place; returns the remainder.
  constexpr uint64_t div_small(uint64_t d) {
    u128 rem = 0;
    for (size_t i = N; i-- > 0;) {
      // rem is below d, so the quotient of cur by d fits in one limb. d must not be zero.
      u128 cur = (rem << 64) | limb[i];
      limb[i] = static_cast<uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<uint64_t>(rem);
  }

  constexpr UInt shl(int bits) const {
    UInt r;
    // A shift by the full width or more leaves zero.
    if (bits >= static_cast<int>(N * 64)) return r;
    const int whole = bits / 64, part = bits % 64;
    for (size_t i = N; i-- > static_cast<size_t>(whole);) {
      uint64_t v = limb[i - whole] << part;
      // The part check avoids shifting a 64-bit value by 64, which C++ leaves undefined.
      if (part && i - whole > 0) v |= limb[i - whole - 1] >> (64 - part);
      r.limb[i] = v;
    }
    return r;
  }

  constexpr UInt shr(int bits) const {
    UInt r;
    if (bits >= static_cast<int>(N * 64)) return r;
    const int whole = bits / 64, part = bits % 64;
    for (size_t i = 0; i + whole < N; ++i) {
      uint64_t v = limb[i + whole] >> part;
      if (part && i + whole + 1 < N) v |= limb[i + whole + 1] << (64 - part);
      r.limb[i] = v;
    }
    return r;
  }
};

// Schoolbook multiplication into N + M limbs, which always hold the full product, so nothing is
// lost. Rows for zero limbs of a are skipped. Each row's final carry goes into limb i + M, which
// no earlier row has written.
template <size_t N, size_t M>
constexpr UInt<N + M> mul(const UInt<N>& a, const UInt<M>& b) {
  UInt<N + M> r;
  for (size_t i = 0; i < N; ++i) {
    if (!a.limb[i]) continue;
    u128 carry = 0;
    for (size_t j = 0; j < M; ++j) {
      u128 p = static_cast<u128>(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
      r.limb[i + j] = static_cast<uint64_t>(p);
      carry = p >> 64;
    }
    r.limb[i + M] = static_cast<uint64_t>(carry);
  }
  return r;
}

// Long division by shifting and subtracting; `d` must not be zero.
template <size_t N>
constexpr void divmod(const UInt<N>& n, const UInt<N>& d, UInt<N>& q, UInt<N>& r) {
  q = UInt<N>{};
  r = UInt<N>{};
  const int dbits = d.bit_length();
  const int nbits = n.bit_length();
  if (nbits < dbits) {
    r = n;
    return;
  }
  // Start with the top dbits-1 bits of n, which are certainly below d.
  const int start = nbits - dbits + 1;
  // After the shift, r holds dbits - 1 bits. Each step brings in the next bit of n, subtracts d
  // when r has reached it, and sets that quotient bit. Tracing 13 / 3: r = 1, then 3 (subtract, q
  // bit 2), then 0, then 1, giving q = 4 and r = 1.
  r = n.shr(start);
  for (int i = start - 1; i >= 0; --i) {
    r = r.shl(1);
    if (n.bit(i)) r.limb[0] |= 1;
    if (!(r < d)) {
      r.sub(d);
      q.set_bit(i);
    }
  }
}

// 10^k for k from 0 to 38.
constexpr u128 pow10_u128(int k) {
  u128 v = 1;
  for (int i = 0; i < k; ++i) v *= 10;
  return v;
}

}  // namespace tavlin_calc::detail
