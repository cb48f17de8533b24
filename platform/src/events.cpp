#include "platform/events.h"

namespace platform {

// Placeholder until the event family delivers to pages.
void emit_event(App&, std::string_view, const nlohmann::json&, const EventTarget&) {}

}  // namespace platform
