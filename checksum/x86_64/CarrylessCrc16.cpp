// Crc16 by carry-less multiplication. The register after a block is a remainder of polynomials
// over GF(2): with the block's bits M(x), first byte's top bit highest, and n its length in bytes,
//   Crc16(seed, block) = (seed * x^(8n) + M(x) * x^16) mod G,  G = x^16 + x^12 + x^5 + 1 (0x11021).
// So the seed can be XORed into the block's first two bytes, and any part of M may be replaced by
// a smaller polynomial of the same remainder. The block is taken in 16-byte chunks, each one a
// 128-bit polynomial (its bytes swapped so that the first byte is the most significant). A state
// S that stands for the bytes so far moves past the next chunk C as S * x^128 + C; S * x^128 is
// "folded": with S = H * x^64 + L, it has the remainder of H * (x^192 mod G) + L * (x^128 mod G),
// two carry-less products of 64 by 16 bits that fit in 80 bits. Long blocks run eight such states
// side by side, each over every eighth chunk, so that the multiplier never waits for a product;
// they are joined at the end, each folded by its distance from the end. A 128-bit state is
// brought to the 16-bit register by two more folds and a Barrett reduction.
#include "checksum/x86_64/CarrylessCrc16.h"

#include <immintrin.h>

#include <cstddef>

#include "checksum/PortableCrc16.h"

namespace checksum {

namespace {

constexpr std::uint64_t kGenerator = 0x11021;

// x^power mod G, for the fold constants.
constexpr std::uint64_t XPowerMod(unsigned power) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < power; ++i) {
    r <<= 1;
    if ((r & 0x10000) != 0) r ^= kGenerator;
  }
  return r;
}

// floor(x^64 / G), of degree 48: the quotient that Barrett's reduction multiplies by. Long
// division of x^64, one dividend bit at a time from the top.
constexpr std::uint64_t BarrettQuotient() {
  std::uint64_t quotient = 0, remainder = 0;
  for (int bit = 64; bit >= 0; --bit) {
    remainder = remainder << 1 | (bit == 64 ? 1 : 0);
    quotient <<= 1;
    if ((remainder & 0x10000) != 0) {
      remainder ^= kGenerator;
      quotient |= 1;
    }
  }
  return quotient;
}

constexpr unsigned kLanes = 8;
constexpr std::size_t kChunk = 16;

// The constants that fold a state forward by `bits`: the low half x^(bits+64) mod G multiplies
// the state's high half, the high half x^bits mod G its low half.
struct FoldConstant {
  std::uint64_t low, high;
};
constexpr FoldConstant ForwardBy(unsigned bits) {
  return {XPowerMod(bits + 64), XPowerMod(bits)};
}
// kForward[k]: forward by k chunks, 1 to kLanes.
constexpr FoldConstant kForward[kLanes + 1] = {{0, 0},
                                               ForwardBy(128 * 1),
                                               ForwardBy(128 * 2),
                                               ForwardBy(128 * 3),
                                               ForwardBy(128 * 4),
                                               ForwardBy(128 * 5),
                                               ForwardBy(128 * 6),
                                               ForwardBy(128 * 7),
                                               ForwardBy(128 * 8)};

// The last stage: the state S = H * x^64 + L becomes S * x^16 mod G. Folds by x^80 (for H) and
// x^64 (for the 16 bits above 64 that remain), then Barrett with floor(x^64 / G) and G.
constexpr std::uint64_t kX80 = XPowerMod(80), kX64 = XPowerMod(64);
constexpr std::uint64_t kBarrett = BarrettQuotient();

// Shuffle controls that move a state by r bytes: 16 bytes read from &kShift[16 - r] move it up
// (towards the top) by r bytes, from &kShift[32 - r] down by 16 - r bytes; 0x80 clears a byte.
alignas(16) constexpr unsigned char kShift[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#define CARRYLESS_TARGET __attribute__((target("pclmul,sse4.1")))

CARRYLESS_TARGET inline __m128i Pair(FoldConstant k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// The 16 bytes at p as a 128-bit polynomial, the byte at p the most significant.
CARRYLESS_TARGET inline __m128i LoadChunk(const unsigned char* p) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// A state with the same remainder as `state` times x^bits, for the constant of `bits`: at most
// 80 bits wide.
CARRYLESS_TARGET inline __m128i Fold(__m128i state, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(state, k, 0x01), _mm_clmulepi64_si128(state, k, 0x10));
}

// state * x^16 mod G: the register.
CARRYLESS_TARGET inline std::uint16_t Reduce(__m128i state) {
  const __m128i folds = _mm_set_epi64x(static_cast<long long>(kX64), static_cast<long long>(kX80));
  // H * (x^80 mod G) + L * x^16: below x^80.
  __m128i y = _mm_clmulepi64_si128(state, folds, 0x01);
  y = _mm_xor_si128(y, _mm_slli_si128(_mm_move_epi64(state), 2));
  // The 16 bits above x^64 times (x^64 mod G), plus the low 64 bits: below x^64.
  const __m128i z = _mm_xor_si128(_mm_move_epi64(y), _mm_clmulepi64_si128(y, folds, 0x11));
  // Barrett: the quotient z / G is floor((z / x^16) * floor(x^64 / G) / x^48), exactly, because
  // z / x^16 is below x^48; the remainder is z minus quotient times G, in the low 16 bits.
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kGenerator), static_cast<long long>(kBarrett));
  const __m128i product = _mm_clmulepi64_si128(_mm_srli_epi64(z, 16), barrett, 0x00);
  const __m128i quotient = _mm_srli_si128(product, 6);
  const __m128i remainder = _mm_xor_si128(z, _mm_clmulepi64_si128(quotient, barrett, 0x10));
  return static_cast<std::uint16_t>(_mm_cvtsi128_si32(remainder));
}

}  // namespace

CARRYLESS_TARGET std::uint16_t CarrylessCrc16(std::uint16_t seed, const void* data,
                                              std::uint16_t count) {
  if (count < kChunk) return PortableCrc16(seed, data, count);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::size_t rest = count;
  // The seed meets the first two bytes: the top 16 bits of the first chunk.
  const __m128i seeded = _mm_slli_si128(_mm_cvtsi32_si128(seed), 14);
  __m128i state;
  if (rest >= kLanes * kChunk) {
    __m128i lane[kLanes];
    for (unsigned k = 0; k < kLanes; ++k) lane[k] = LoadChunk(p + k * kChunk);
    lane[0] = _mm_xor_si128(lane[0], seeded);
    p += kLanes * kChunk;
    rest -= kLanes * kChunk;
    const __m128i round = Pair(kForward[kLanes]);
    for (; rest >= kLanes * kChunk; p += kLanes * kChunk, rest -= kLanes * kChunk)
      for (unsigned k = 0; k < kLanes; ++k)
        lane[k] = _mm_xor_si128(Fold(lane[k], round), LoadChunk(p + k * kChunk));
    // Lane k last took the chunk kLanes - 1 - k chunks before the end of the round.
    state = lane[kLanes - 1];
    for (unsigned k = 0; k + 1 < kLanes; ++k)
      state = _mm_xor_si128(state, Fold(lane[k], Pair(kForward[kLanes - 1 - k])));
  } else {
    state = _mm_xor_si128(LoadChunk(p), seeded);
    p += kChunk;
    rest -= kChunk;
  }
  const __m128i one = Pair(kForward[1]);
  for (; rest >= kChunk; p += kChunk, rest -= kChunk)
    state = _mm_xor_si128(Fold(state, one), LoadChunk(p));
  if (rest != 0) {
    // The last r = rest bytes: S * x^(8r) + T. The state moves up by r bytes; the r bytes that
    // leave its top (at most 120 bits) are folded back by one chunk; T comes from the 16 bytes
    // that end the block (all inside it, as the block has at least 16), whose low r bytes it is.
    const __m128i last = LoadChunk(p + rest - kChunk);
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kShift[16 - rest]));
    const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kShift[32 - rest]));
    // The control `up` has its top bit set exactly in the low r bytes, where T goes.
    const __m128i moved = _mm_blendv_epi8(_mm_shuffle_epi8(state, up), last, up);
    state = _mm_xor_si128(moved, Fold(_mm_shuffle_epi8(state, down), one));
  }
  return Reduce(state);
}

}  // namespace checksum
