// Build-time placement of keys for PerfectHashMap. Kept in its own file so the
// program itself, which only looks keys up, never links it.

#include <algorithm>
#include <numeric>
#include <set>

#include "perfect_hash.h"

namespace platform {
namespace {

// Average keys per bucket: small buckets are easy to place.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kHashKeyAttempts = 1000;

// A fixed sequence of candidate hash keys, so that builds are reproducible.
std::uint64_t next_candidate(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Tries to place every bucket under one hash key; biggest buckets first, each
// given the first displacement pair that lands all its keys on free entries.
std::optional<PerfectHashLayout> try_hash_key(std::uint64_t hash_key,
                                              std::span<const std::string> keys) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<HashParts> parts;
  parts.reserve(keys.size());
  for (const std::string& key : keys) parts.push_back(hash_parts(hash_key, key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[parts[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> bucket_order(bucket_count);
  std::iota(bucket_order.begin(), bucket_order.end(), std::size_t{0});
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  PerfectHashLayout layout{.hash_key = hash_key,
                           .displacements = std::vector<Displacement>(bucket_count, {0, 0}),
                           .key_at_position = std::vector<std::size_t>(n, kFree)};
  std::vector<std::uint32_t> positions;
  for (std::size_t b : bucket_order) {
    const auto& bucket = buckets[b];
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        positions.clear();
        for (std::size_t k : bucket) {
          const std::uint32_t at = displaced_position(parts[k], {d1, d2}, n);
          if (layout.key_at_position[at] != kFree ||
              std::find(positions.begin(), positions.end(), at) != positions.end()) {
            break;
          }
          positions.push_back(at);
        }
        if (positions.size() != bucket.size()) continue;
        for (std::size_t j = 0; j < bucket.size(); ++j) layout.key_at_position[positions[j]] = bucket[j];
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::optional<PerfectHashLayout> layout_perfect_hash(std::span<const std::string> keys) {
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
    return std::nullopt;
  }
  std::uint64_t state = 0x51e11a55e7ab1e00ULL;
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    if (auto layout = try_hash_key(next_candidate(state), keys)) return layout;
  }
  return std::nullopt;
}

}  // namespace platform
