#pragma once
// A read-only map over static data whose keys were placed when the program was
// built, so that one hash and one key comparison find any of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// One displacement pair of a perfect-hash map.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The position among `entry_count` entries that `key` hashes to, or nothing
// when the map has no displacement pairs or no entries. The key at that
// position still has to be compared.
std::optional<std::size_t> perfect_hash_position(std::uint64_t hash_key,
                                                 std::span<const Displacement> displacements,
                                                 std::size_t entry_count, std::string_view key);

// A perfect-hash map from text keys to entries that carry their own `key`.
// Refers to its data; owns nothing.
template <class Entry>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  // The entry whose key has exactly the bytes of `key`, or null.
  const Entry* find(std::string_view key) const {
    auto position = perfect_hash_position(hash_key, displacements, entries.size(), key);
    if (!position) return nullptr;
    const Entry& entry = entries[*position];
    return entry.key == key ? &entry : nullptr;
  }
};

}  // namespace platform
