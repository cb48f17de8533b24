// QUILM desktop shell: starts the local CAD service unless one already answers,
// waits for it, shows one window on its page, and stops it when the last
// window closes.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "backend.h"
#include "context.h"
#include "context_thread.h"
#include "launch.h"
#include "pause.h"
#include "platform/app.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "probe.h"
#include "service_url.h"

namespace quilm {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs once, before any window exists: finds the service, starts it unless
// something already answers on its port, waits for it, opens the window.
platform::Result<void> setup_hook(platform::App& app) {
  auto layout = choose_layout(std::getenv("QUILM_DEV_ROOT"), app.context().package);
  if (!layout) return platform::forward_error(layout);
  auto data_dir = platform::app_data_dir(app.context().config);
  if (!data_dir) return platform::forward_error(data_dir);
  create_data_dir(*data_dir);

  if (!backend_ready()) {
    auto child = launch_service(*layout, *data_dir);
    if (!child) return platform::forward_error(child);
    // Stored before waiting, so the exit event stops it even if it never answers.
    *app.state<Backend>().child.lock() = std::move(*child);
    wait_for_backend(backend_ready, pause_for);
  }

  auto url = service_url();
  if (!url) return platform::forward_error(url);
  auto window = platform::WebviewWindowBuilder(app, "main", platform::ExternalUrl{*url})
                    .title("QUILM")
                    .inner_size(1440, 900)
                    .build();
  if (!window) return platform::forward_error(window);
  return {};
}

// Acts on the exit event alone: stops the service this shell launched.
void on_run_event(platform::App& app, const platform::RunEvent& event) {
  if (!std::holds_alternative<platform::Exit>(event)) return;
  auto child = app.state<Backend>().child.lock();
  if (auto launched = std::exchange(*child, std::nullopt)) stop_backend(std::move(*launched));
}

// Builds the context on a thread with a stack of its own; a failure there ends
// the process at once.
platform::Context context_from_thread(platform::EmbeddedAssetTable assets) {
  std::optional<platform::Context> built;
  auto ran = run_on_thread(kContextThreadStack, "quilm-context", [&] {
    try {
      built = build_context(std::move(assets));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fatal error on thread 'quilm-context': %s\n", e.what());
    }
  });
  if (!ran) {
    const auto& failure = ran.error();
    platform::die(failure.stage == ThreadFailure::Stage::create
                      ? "unable to create thread with 8MiB stack: " + platform::os_error_text(failure.error)
                      : "failed to join the context thread: " + platform::os_error_text(failure.error));
  }
  if (!built) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(platform::kFatalExitStatus);
  }
  return std::move(*built);
}

int run() {
  platform::Builder builder;
  builder.manage<Backend>().setup(setup_hook);
  platform::Context context = context_from_thread(embedded_assets());
  auto app = builder.build(std::move(context));
  if (!app) platform::die("error while building QUILM: " + platform::debug_form(app.error()));
  (*app)->run(on_run_event);
}

}  // namespace
}  // namespace quilm

int main() {
  try {
    quilm::run();
  } catch (const std::exception& e) {
    platform::die(e.what());
  }
}
