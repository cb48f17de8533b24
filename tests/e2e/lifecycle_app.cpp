// A platform application that reports its lifecycle on standard output: the
// setup hook, the ready event, window and exit events, in the order they come.

#include <cstdio>

#include "context.h"
#include "platform/app.h"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void on_event(platform::App&, const platform::RunEvent& event) {
  if (std::holds_alternative<platform::Ready>(event)) say("ready");
  if (std::holds_alternative<platform::ExitRequested>(event)) say("exit-requested");
  if (std::holds_alternative<platform::Exit>(event)) say("exit");
  if (auto* w = std::get_if<platform::WindowEvent>(&event)) {
    if (w->kind == platform::WindowEvent::Kind::destroyed) say("window-destroyed");
    if (w->kind == platform::WindowEvent::Kind::close_requested) say("close-requested");
  }
}

}  // namespace

int main() {
  platform::Builder builder;
  builder.setup([](platform::App& app) -> platform::Result<void> {
    say("setup");
    auto window = platform::WebviewWindowBuilder(app, "main", platform::ExternalUrl{"about:blank"})
                      .title("lifecycle")
                      .inner_size(320, 200)
                      .build();
    if (!window) return platform::forward_error(window);
    return {};
  });
  auto app = builder.build(quilm::build_context(quilm::embedded_assets()));
  if (!app) return 1;
  (*app)->run(on_event);
}
