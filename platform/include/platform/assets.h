#pragma once
// The application's own files, compiled into the program and served under the
// platform's asset origin. The platform uses a table of them only through this
// interface.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

class App;

// A content-security-policy hash of an inline script or style.
struct CspHash {
  enum class Kind { script, style };
  Kind kind;
  std::string_view value;
  bool operator==(const CspHash&) const = default;
};

// One stored file: its asset key and its bytes as stored (compressed).
struct StoredFile {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
};

class Assets {
 public:
  virtual ~Assets() = default;

  // Called once when the event loop is ready, right before the setup hook.
  virtual void on_setup(App& app) = 0;

  // The decompressed file stored under `key` ("/index.html"), or nothing when
  // the key is unknown or the stored bytes do not decode.
  virtual std::optional<std::vector<std::uint8_t>> get_file(std::string_view key) const = 0;

  // Every stored file, in table order.
  virtual std::span<const StoredFile> list_files() const = 0;

  // The hashes for every page, then those of `page`.
  virtual std::vector<CspHash> csp_hashes_for(std::string_view page) const = 0;
};

}  // namespace platform
