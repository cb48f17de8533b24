#pragma once
// The arithmetic behind PerfectHashMap, shared by the lookup and by the
// build-time generator that places the keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/perfect_hash_map.h"

namespace platform {

// The three numbers a key's hash is cut into: `g` picks the displacement pair,
// `f1` and `f2` are displaced by it.
struct HashParts {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

// SipHash-1-3-128 of the key's bytes under the key halves (0, hash_key).
HashParts hash_parts(std::uint64_t hash_key, std::string_view key);

// (d1 * f1 + d2 + f2) mod entry_count, in wrapping 32-bit arithmetic.
std::uint32_t displaced_position(const HashParts& parts, Displacement pair,
                                 std::uint32_t entry_count);

// Where a set of keys goes: the hash key, one displacement pair per bucket, and
// for each entry position the index of the key that lands there.
struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> key_at_position;
};

// Chooses a hash key and displacement pairs that put every one of `keys` on an
// entry of its own (hash, displace and compress). Deterministic: the same keys
// give the same layout. Nothing when the keys repeat, or no layout was found.
std::optional<PerfectHashLayout> layout_perfect_hash(std::span<const std::string> keys);

}  // namespace platform
