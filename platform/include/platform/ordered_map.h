#pragma once
// A map keyed by text that iterates in byte order, a key that is a prefix of
// another first. Inserting under a key already present replaces the value in
// place, keeps the key text already stored and hands the old value back.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

template <class V>
class OrderedMap {
 public:
  using Storage = std::map<std::string, V, std::less<>>;
  using const_iterator = typename Storage::const_iterator;

  std::optional<V> insert(std::string key, V value) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(std::move(key), std::move(value));
      return std::nullopt;
    }
    return std::exchange(it->second, std::move(value));
  }

  const V* find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const OrderedMap&) const = default;

 private:
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values: exactly byte order.
  Storage entries_;
};

}  // namespace platform
