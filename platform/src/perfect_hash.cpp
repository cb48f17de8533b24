/*
 * Finds a key's slot in a perfect-hash table laid out with displacement pairs. hash_parts splits
 * one keyed 128-bit SipHash-1-3 digest into three 32-bit parts: g picks the displacement pair, and
 * f1 and f2 are mixed with that pair into a position. Any key, stored or not, gets a position, so
 * the slot is only a candidate for the caller to check.
 */
#include "perfect_hash.h"

#include "siphash.h"

namespace platform {

HashParts hash_parts(std::uint64_t hash_key, std::string_view key) {
  const auto hash = siphash13_128(
      0, hash_key, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  // g is the high 32 bits of the low half, f1 its low 32 bits, and f2 the low 32 bits of the high
  // half.
  return HashParts{.g = static_cast<std::uint32_t>(hash.low >> 32),
                   .f1 = static_cast<std::uint32_t>(hash.low),
                   .f2 = static_cast<std::uint32_t>(hash.high)};
}

std::uint32_t displaced_position(const HashParts& parts, Displacement pair,
                                 std::uint32_t entry_count) {
  // Unsigned 32-bit arithmetic wraps, which is what the layout was built with.
  const std::uint32_t mixed = pair.d1 * parts.f1 + pair.d2 + parts.f2;
  return mixed % entry_count;
}

std::optional<std::size_t> perfect_hash_position(std::uint64_t hash_key,
                                                 std::span<const Displacement> displacements,
                                                 std::size_t entry_count, std::string_view key) {
  // Empty tables give nullopt, which also avoids a modulo by zero.
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const HashParts parts = hash_parts(hash_key, key);
  const Displacement pair = displacements[parts.g % displacements.size()];
  return displaced_position(parts, pair, static_cast<std::uint32_t>(entry_count));
}

}  // namespace platform
