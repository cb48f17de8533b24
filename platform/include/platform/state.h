#pragma once
// Application state managed by type: one value per type, kept for the life of
// the application and looked up from anywhere that holds the app handle.

#include <any>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/fatal.h"

namespace platform {

// Human-readable name of a type, for reports.
std::string type_name(const std::type_info& type);

class StateRegistry {
 public:
  // Constructs a T from `args` and keeps it; returns false (and drops the new
  // value) when a value of the same type is already managed.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    const auto key = std::type_index(typeid(T));
    if (values_.contains(key)) return false;
    values_.emplace(key, std::make_shared<T>(std::forward<Args>(args)...));
    return true;
  }

  // The managed value of type T. Asking for a type that was never managed is a
  // programming error: fatal, naming the type.
  template <class T>
  T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) {
      throw FatalError("state not managed for type `" + type_name(typeid(T)) +
                       "`: register it with the application builder first");
    }
    return *std::any_cast<const std::shared_ptr<T>&>(it->second);
  }

  template <class T>
  bool contains() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace platform
