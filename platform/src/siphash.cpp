/*
 * Computes keyed SipHash with a 128-bit result. siphash_128 starts a SipState from the two key
 * halves. It absorbs the message in 8-byte little-endian blocks, then absorbs one more block that
 * holds the leftover bytes and the length. Two finalisation passes follow, and the folded state
 * after each becomes one output half. The two exported functions only fix the round counts, and no
 * state outlives a call.
 */
#include "siphash.h"

#include <cstddef>

namespace platform {
namespace {

// b must lie in 1..63, since a shift by 64 is undefined; the callers only pass 13, 16, 17, 21 and
// 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

constexpr std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Bytes are read from the highest address down, so p[0] lands in the lowest byte on any host:
  // bytes 01 02 … 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }

  std::uint64_t folded() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// The reference algorithm with its compression and finalisation round counts
// as parameters, in its 128-bit output mode (the 0xee and 0xdd tweaks).
template <int CompressionRounds, int FinalRounds>
Hash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;

  // Only bytes that fill whole 8-byte blocks; for a 13-byte message whole is 8, leaving 5 bytes
  // for the last block.
  const std::size_t whole = message.size() - message.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(message.data() + i);
    s.v3 ^= m;
    s.rounds(CompressionRounds);
    s.v0 ^= m;
  }

  // The last block: the remaining bytes, with the message length in its top byte.
  std::uint64_t last = static_cast<std::uint64_t>(message.size()) << 56;
  // Leftover byte j goes to bit 8*j under the length byte; only the length's low byte survives the
  // shift by 56. With 13 bytes, last holds 13 in its top byte and message bytes 8..12 in its low
  // five.
  for (std::size_t i = whole; i < message.size(); ++i) {
    last |= static_cast<std::uint64_t>(message[i]) << (8 * (i - whole));
  }
  s.v3 ^= last;
  s.rounds(CompressionRounds);
  s.v0 ^= last;

  s.v2 ^= 0xee;
  s.rounds(FinalRounds);
  // This fold is taken before the 0xdd step, so it is the low half and the second pass gives the
  // high half.
  const std::uint64_t first = s.folded();
  s.v1 ^= 0xdd;
  s.rounds(FinalRounds);
  return Hash128{.low = first, .high = s.folded()};
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  return siphash_128<1, 3>(k0, k1, message);
}

Hash128 siphash24_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  return siphash_128<2, 4>(k0, k1, message);
}

}  // namespace platform
