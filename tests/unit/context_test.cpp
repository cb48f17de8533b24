// The compiled-in application context: the values the running system reads
// and the shape of the parts it carries unread.

#include <gtest/gtest.h>
#include <glib.h>
#include <pthread.h>

#include "context.h"
#include "context_thread.h"

namespace {

// Built on first call and kept in a function-local static, so every test that calls this shares
// one context; C++ makes that first construction happen once even with several threads.
const platform::Context& context() {
  static const platform::Context built = quilm::build_context(quilm::embedded_assets());
  return built;
}

TEST(Context, PackageMetadata) {
  const auto& p = context().package;
  EXPECT_EQ(p.display_name, "QUILM");
  // Empty pre-release and build strings mean a plain release, which is why it prints as "1.0.0"
  // with no trailing separator.
  EXPECT_EQ(p.version, (platform::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(p.version.to_string(), "1.0.0");
  EXPECT_TRUE(p.authors.empty());
  EXPECT_EQ(p.description, "QUILM \u2014 Yrvo's parametric CAD platform (desktop shell)");
  // The size is counted in bytes: the em dash takes three bytes in UTF-8, so 54 code points become
  // 56 bytes.
  EXPECT_EQ(p.description.size(), 56u);
  // g_utf8_strlen counts code points, which here is the byte count minus the two extra em-dash
  // bytes.
  EXPECT_EQ(g_utf8_strlen(p.description.data(), static_cast<gssize>(p.description.size())), 54);
  EXPECT_EQ(p.package_name, "quilm-desktop");
}

// Each optional part is checked for having no value at all, which is different from holding an
// empty value.
TEST(Context, AbsentPartsAreAbsentNotEmpty) {
  const auto& c = context();
  EXPECT_FALSE(c.reserved_bytes.has_value());
  EXPECT_FALSE(c.extra_page_scripts.has_value());
  ASSERT_TRUE(c.default_window_icon.has_value());
  // 32 x 32 pixels times 4 RGBA bytes gives 4096.
  EXPECT_EQ(c.default_window_icon->rgba().size(), 4096u);
  ASSERT_NE(c.assets, nullptr);
  EXPECT_FALSE(c.guard_app_commands);
  EXPECT_TRUE(c.denied.empty());
  EXPECT_TRUE(c.command_scopes.empty());
  EXPECT_TRUE(c.global_scopes.empty());
  EXPECT_TRUE(c.command_scope_cache.empty());
  // ASSERT ends the test here if the pointer is null, so the dereference on the next line never
  // runs on a null cache.
  ASSERT_NE(c.global_scope_cache, nullptr);
  EXPECT_TRUE(c.global_scope_cache->empty());
}

TEST(Context, ConfigurationValues) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "QUILM");
  EXPECT_EQ(config.version_text, "1.0.0");
  EXPECT_EQ(config.identifier, "io.quilm.desktop");
  EXPECT_FALSE(config.schema.has_value());
  EXPECT_FALSE(config.main_binary_name.has_value());
  EXPECT_TRUE(config.plugin_settings.empty());

  const auto& app = config.app_settings;
  EXPECT_TRUE(app.window_list.empty());
  EXPECT_FALSE(app.use_gtk_app_id);
  EXPECT_FALSE(app.status_icon.has_value());
  EXPECT_FALSE(app.security_settings.content_security_policy.has_value());
  EXPECT_FALSE(app.security_settings.extra_headers.has_value());
  EXPECT_FALSE(app.security_settings.file_scope.enabled);
  // Comparing against the bool alternative means even an empty string list would fail, because
  // variant equality checks which alternative is held first.
  EXPECT_EQ(app.security_settings.freeze_globals, (std::variant<bool, std::vector<std::string>>(false)));

  // get_if yields null if frontend_location holds any other alternative; the ASSERT below stops
  // the test before path is read through it.
  const auto* frontend = std::get_if<platform::FrontendDirectory>(&config.build_settings.frontend_location);
  ASSERT_NE(frontend, nullptr);
  EXPECT_EQ(frontend->path, "../placeholder");
  EXPECT_FALSE(config.build_settings.dev_url.has_value());
  EXPECT_TRUE(config.build_settings.features.empty());

  const auto& bundle = config.bundle_settings;
  EXPECT_EQ(bundle.icon_files,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(bundle.about_author.has_value());
  EXPECT_FALSE(bundle.copyright_text.has_value());
  EXPECT_TRUE((std::holds_alternative<platform::BundleTargets::All>(bundle.targets.selection)));
  EXPECT_TRUE(bundle.active);
  EXPECT_EQ(bundle.rpm.release, "1");
  EXPECT_EQ(bundle.rpm.epoch, 0u);
  EXPECT_EQ(bundle.rpm.compression_level, 5u);
  EXPECT_EQ(bundle.macos.minimum_system_version, "10.13");
  EXPECT_EQ(bundle.macos.disk_image.window_width, 660u);
  EXPECT_EQ(bundle.macos.disk_image.window_height, 400u);
  EXPECT_EQ(bundle.macos.disk_image.app_x, 180u);
  EXPECT_EQ(bundle.macos.disk_image.applications_link_x, 480u);
  EXPECT_FALSE(bundle.macos.disk_image.window_position.has_value());
  EXPECT_EQ(bundle.ios.minimum_system_version, "14.0");
  EXPECT_EQ(bundle.android.min_sdk_version, 24u);
  EXPECT_TRUE((std::holds_alternative<platform::WindowsInstaller::DownloadBootstrapper>(
      bundle.windows.engine_install_mode)));
}

// Two separate builds from the same assets are compared field by field, so building must not
// depend on any earlier build.
TEST(Context, TwoBuildsAreEqual) {
  auto a = quilm::build_context(quilm::embedded_assets());
  auto b = quilm::build_context(quilm::embedded_assets());
  EXPECT_EQ(a.package.display_name, b.package.display_name);
  EXPECT_EQ(a.package.version, b.package.version);
  EXPECT_EQ(a.manifests, b.manifests);
  EXPECT_EQ(a.grants, b.grants);
  EXPECT_EQ(a.config.bundle_settings.icon_files, b.config.bundle_settings.icon_files);
  auto pa = a.default_window_icon->rgba();
  auto pb = b.default_window_icon->rgba();
  EXPECT_EQ(pa.data(), pb.data());  // both borrow the compiled-in pixels
}

// Inside the new thread, the body asks pthread for its own attributes to read the stack size it
// actually got; 8 * 1024 * 1024 is 8388608 bytes.
TEST(ContextThread, RunsWithExactlyTheRequestedStack) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::size_t seen = 0;
  auto ran = quilm::run_on_thread(kStack, "quilm-context", [&] {
    pthread_attr_t attr;
    // An ASSERT inside the lambda returns only from the lambda; seen would then stay 0 and the
    // check below would also fail.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  // ASSERT first so that seen is only checked when the thread really ran.
  ASSERT_TRUE(ran);
  EXPECT_EQ(seen, 8388608u);
}

TEST(ContextThread, AStackThatCannotBeHadIsACreateFailure) {
  bool ran_body = false;
  // A 2^62-byte stack cannot be had, so the run must fail at the create stage before the body is
  // ever called.
  auto ran = quilm::run_on_thread(std::size_t{1} << 62, "too-big", [&] { ran_body = true; });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().stage, quilm::ThreadFailure::Stage::create);
  EXPECT_FALSE(ran_body);
}

}  // namespace
