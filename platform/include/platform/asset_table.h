#pragma once
// The compiled-in asset table: a small fixed-size value over static data that
// owns nothing. A build-time generator emits the data and a function that
// returns the table over it.

#include <span>
#include <string_view>

#include "platform/assets.h"
#include "platform/perfect_hash_map.h"

namespace platform {

// The content-security-policy hashes of one page.
struct PageCspHashes {
  std::string_view key;  // the page's path
  std::span<const CspHash> hashes;
};

class EmbeddedAssetTable final : public Assets {
 public:
  // A table with no files and no hashes.
  constexpr EmbeddedAssetTable() = default;

  // `files` maps asset keys ("/index.html") to Brotli-compressed bytes;
  // `page_csp_hashes` maps page paths to their hashes. All of it is static data.
  constexpr EmbeddedAssetTable(PerfectHashMap<StoredFile> files,
                               std::span<const CspHash> global_csp_hashes,
                               PerfectHashMap<PageCspHashes> page_csp_hashes)
      : files_(files), global_csp_hashes_(global_csp_hashes), page_csp_hashes_(page_csp_hashes) {}

  // Does nothing: the table needs no set-up.
  void on_setup(App& app) override;

  // Decompresses on every call, into a buffer of the caller's.
  std::optional<std::vector<std::uint8_t>> get_file(std::string_view key) const override;

  std::span<const StoredFile> list_files() const override { return files_.entries; }

  std::vector<CspHash> csp_hashes_for(std::string_view page) const override;

 private:
  PerfectHashMap<StoredFile> files_;
  std::span<const CspHash> global_csp_hashes_;
  PerfectHashMap<PageCspHashes> page_csp_hashes_;
};

}  // namespace platform
