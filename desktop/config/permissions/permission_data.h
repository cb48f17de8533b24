#pragma once
// The permission tables as compiled-in data, generated at build time from the
// *.list files beside this header by tools/gen_permissions.

#include <span>
#include <string_view>

namespace quilm::permission_data {

// One permission of a family: "allow-" or "deny-" and the command's dashed
// name, naming the one command it allows or denies.
struct Entry {
  std::string_view permission_id;
  std::string_view command;
  bool allows;
};

// One manifest: its key ("core", "core:app"), its entries in map order (the
// "allow-" entries ascending, then the "deny-" ones) and its default list in
// its own order.
struct Manifest {
  std::string_view key;
  std::span<const Entry> entries;
  std::span<const std::string_view> default_list;
};

// "core" first, then the families by short name.
std::span<const Manifest> manifests();

// The command keys ("plugin:app|name") that the "core" default set reaches
// through the family default sets, ascending in byte order.
std::span<const std::string_view> grant_keys();

}  // namespace quilm::permission_data
