#pragma once
// Native objects that pages refer to by number (images, menus, menu items).
// Ids are never reused within a run.

#include <cstdint>
#include <map>
#include <memory>

namespace platform {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource) {
    const ResourceId id = next_id_++;
    entries_.emplace(id, std::move(resource));
    return id;
  }

  // The resource `id` if it exists and is a T.
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // Releases `id`; false when there was no such resource.
  bool close(ResourceId id) { return entries_.erase(id) > 0; }

 private:
  ResourceId next_id_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
};

}  // namespace platform
