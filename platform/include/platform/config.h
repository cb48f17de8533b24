#pragma once
// The application's build-time configuration as the platform sees it. At run
// time the platform reads the identifier, the window list, the front-end
// location, `use_gtk_app_id` and the two About texts; the packaging groups are
// carried for packaging tools and read by nothing here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A window that the platform creates by itself when the loop is ready.
struct WindowSettings {
  std::string label;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool visible = true;
};

// Which paths under the asset origin a page may read from disk: off and empty.
struct FileScope {
  std::vector<std::string> allow;
  bool enabled = false;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::optional<std::map<std::string, std::string>> extra_headers;
  std::optional<std::string> isolation_path;
  std::vector<std::string> dangerous_remote_origins;
  FileScope file_scope;
  // Either a switch or a list of page globals to freeze.
  std::variant<bool, std::vector<std::string>> freeze_globals = false;
  bool disable_script_escaping = false;
};

struct StatusIconSettings {
  std::string icon_path;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
};

struct AppSettings {
  std::vector<WindowSettings> window_list;
  SecuritySettings security_settings;
  bool use_gtk_app_id = false;
  std::optional<StatusIconSettings> status_icon;
  bool expose_page_globals = false;
  bool private_platform_api = false;
};

struct FrontendDirectory {
  std::string path;
};
struct FrontendUrl {
  std::string url;
};
using FrontendLocation = std::variant<FrontendDirectory, FrontendUrl>;

struct BuildSettings {
  FrontendLocation frontend_location = FrontendDirectory{};
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::string> dev_frontend_directory;
  std::vector<std::string> features;
  bool strip_unused_commands = false;
};

// The packaging values, in groups by target.
struct BundleTargets {
  struct All {};
  std::variant<All, std::vector<std::string>> selection = All{};
};

struct WindowsInstaller {
  // How the installer provides the web engine: four fixed modes and a fifth
  // that names a fixed directory.
  struct Skip {};
  struct DownloadBootstrapper {};
  struct EmbedBootstrapper {};
  struct OfflineInstaller {};
  struct FixedRuntime {
    std::string path;
  };
  std::variant<Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>
      engine_install_mode = DownloadBootstrapper{};
  bool engine_install_silent = true;
  bool allow_downgrades = false;
  bool sign_all_binaries = true;
  std::optional<std::map<std::string, std::string>> msi_settings;
  std::optional<std::map<std::string, std::string>> nsis_settings;
  std::optional<std::map<std::string, std::string>> signing_settings;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> timestamp_url;
  std::optional<std::string> sign_command;
};

struct RpmPackage {
  std::string release = "1";
  std::uint32_t epoch = 0;
  std::uint32_t compression_level = 5;
  std::map<std::string, std::string> files;
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, obsoletes;
  std::optional<std::string> desktop_template, pre_install_script, post_install_script,
      pre_remove_script, post_remove_script;
};

struct DebianPackage {
  std::map<std::string, std::string> files;
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, replaces,
      breaks;
  std::optional<std::string> section, priority, changelog, desktop_template, pre_install_script,
      post_install_script, post_remove_script;
};

struct AppImagePackage {
  std::map<std::string, std::string> files;
  bool bundle_media_framework = false;
};

struct MacosBundle {
  std::string minimum_system_version = "10.13";
  struct DiskImage {
    std::uint32_t window_width = 660, window_height = 400;
    std::uint32_t app_x = 180, app_y = 170;
    std::uint32_t applications_link_x = 480, applications_link_y = 170;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_position;
  } disk_image;
  std::map<std::string, std::string> files;
  bool hardened_runtime = true;
  std::optional<std::vector<std::string>> frameworks;
  std::optional<std::string> exception_domain, signing_identity, provider_short_name,
      entitlements, info_plist, background_image, license_file, bundle_name;
};

struct IosBundle {
  std::string minimum_system_version = "14.0";
  std::optional<std::string> development_team, bundle_version, template_path, info_plist;
  std::optional<std::vector<std::string>> frameworks;
};

struct AndroidBundle {
  std::uint32_t min_sdk_version = 24;
  bool auto_increment_version_code = false;
  std::optional<std::string> version_name;
  std::optional<std::uint32_t> version_code;
};

struct BundleSettings {
  std::vector<std::string> icon_files;
  BundleTargets targets;
  bool active = true;
  bool create_update_artifacts = false;
  bool use_local_tools_dir = false;
  std::optional<std::variant<std::vector<std::string>, std::map<std::string, std::string>>>
      resources;
  std::optional<std::string> about_author;    // read by the default menu's About entry
  std::optional<std::string> copyright_text;  // likewise
  std::optional<std::string> category, short_description, long_description, homepage, license,
      license_file;
  std::optional<std::vector<std::string>> external_binaries, file_associations;
  WindowsInstaller windows;
  RpmPackage rpm;
  DebianPackage deb;
  AppImagePackage appimage;
  MacosBundle macos;
  IosBundle ios;
  AndroidBundle android;
};

struct ShellConfig {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version_text;
  std::string identifier;
  AppSettings app_settings;
  BuildSettings build_settings;
  BundleSettings bundle_settings;
  std::map<std::string, nlohmann::json> plugin_settings;
};

}  // namespace platform
