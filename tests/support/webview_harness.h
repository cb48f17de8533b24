#pragma once
// Driving real web views of the platform from a test: build the application
// with QUILM's context (without running its loop), open windows, run page
// scripts and wait on the main loop. Needs a display (the tests run under a
// private Xvfb).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace support {

using namespace std::chrono_literals;

// The application built from QUILM's compiled-in context.
std::unique_ptr<platform::App> make_app();

// Turns the main loop until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// Turns the main loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Opens a window labelled `label` on `url` and waits until its page has loaded.
platform::Window* open_window(platform::App& app, const std::string& label,
                              platform::WebviewUrl url);

// Runs `body` as the body of an async function in the page's main world and
// waits for it: the JSON of its value, or the text of what it threw.
platform::Result<nlohmann::json> run_js(platform::Window* window, const std::string& body);

// Calls `key` through the page's bridge: {"ok": answer} or {"err": text,
// "type": typeof the rejection}; {"script_failed": text} if the script itself failed.
nlohmann::json invoke_from_page(platform::Window* window, const std::string& key,
                                const nlohmann::json& args = nlohmann::json::object());

}  // namespace support
