#pragma once
// Events between native code and pages: pages listen through the event
// command family; native code and pages emit.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace platform {

class App;

// Whom an event is for: every listener, or those of one window or web-view label.
struct AnyTarget {};
struct LabelTarget {
  std::string label;
};
using EventTarget = std::variant<AnyTarget, LabelTarget>;

// Delivers `event` with `payload` to the page listeners that `target` selects.
void emit_event(App& app, std::string_view event, const nlohmann::json& payload,
                const EventTarget& target = AnyTarget{});

}  // namespace platform
