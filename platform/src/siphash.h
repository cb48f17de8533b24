#pragma once
// SipHash with its 128-bit output, in the two round counts the platform needs:
// 1-3 for the compiled-in lookup tables, 2-4 (the reference parameters) so the
// code can be checked against the reference implementation's published vectors.

#include <cstdint>
#include <span>

namespace platform {

// A 128-bit hash as two 64-bit halves. `low` is the first 64-bit word the
// algorithm emits (output bytes 0..7, little-endian), `high` the second (bytes
// 8..15): reading the 16 output bytes as one little-endian 128-bit number gives
// high * 2^64 + low.
struct Hash128 {
  std::uint64_t low;
  std::uint64_t high;
  bool operator==(const Hash128&) const = default;
};

// SipHash-1-3, 128-bit output, keyed by the halves (k0, k1).
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message);

// SipHash-2-4, 128-bit output, keyed by the halves (k0, k1).
Hash128 siphash24_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message);

}  // namespace platform
