#pragma once
// The compiled-in asset table: a small value over static data that owns
// nothing. (Placeholder form; the perfect-hash lookup replaces it.)

#include <span>

#include "platform/assets.h"

namespace platform {

class EmbeddedAssetTable final : public Assets {
 public:
  void on_setup(App&) override {}
  std::optional<std::vector<std::uint8_t>> get_file(std::string_view) const override {
    return std::nullopt;
  }
  std::span<const StoredFile> list_files() const override { return {}; }
  std::vector<CspHash> csp_hashes_for(std::string_view) const override { return {}; }
};

}  // namespace platform
