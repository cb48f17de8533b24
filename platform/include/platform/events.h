#pragma once
// Events between native code and pages: pages listen through the event
// command family; native code and pages emit. Listeners belong to the
// document that registered them, hear nothing in any other, and go when that
// document goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace platform {

class App;

// Whom an event is for, or whose events a listener hears: everyone, any window
// or web view of one label, or one window or one web view by label.
struct AnyTarget {
  bool operator==(const AnyTarget&) const = default;
};
struct LabelTarget {
  std::string label;
  bool operator==(const LabelTarget&) const = default;
};
struct WindowTarget {
  std::string label;
  bool operator==(const WindowTarget&) const = default;
};
struct WebviewTarget {
  std::string label;
  bool operator==(const WebviewTarget&) const = default;
};
using EventTarget = std::variant<AnyTarget, LabelTarget, WindowTarget, WebviewTarget>;

// Reads {"kind": "Any"} or {"kind": "AnyLabel" | "Window" | "Webview", "label": ...};
// nothing for any other value (the caller words the error for its argument).
std::optional<EventTarget> parse_event_target(const nlohmann::json& value);

// Event names are non-empty and made of ASCII letters, digits, "-", "/", ":"
// and "_".
bool is_valid_event_name(std::string_view name);

// Whether a listener for `listening` hears an event emitted to `emitted`: an
// Any on either side always; otherwise the labels must agree, and a window (or
// web-view) target on both sides must be of the same kind.
bool target_hears(const EventTarget& listening, const EventTarget& emitted);

// A document shown in a web view: the web view's label and the id the page
// script drew for the document.
struct PageDocument {
  std::string webview_label;
  std::string document;
  bool operator==(const PageDocument&) const = default;
};

struct EventListener {
  std::uint64_t id;
  std::string event;
  EventTarget target;
  PageDocument page;      // the document that listens
  std::uint64_t handler;  // its callback id in that document
};

// Every page listener of the application, in the order they were registered.
// Ids are never reused within a run.
class EventHub {
 public:
  std::uint64_t listen(std::string event, EventTarget target, PageDocument page,
                       std::uint64_t handler);

  // Removes the listener `id` of `event` that the document `page` holds;
  // false when it holds no such listener.
  bool unlisten(std::string_view event, std::uint64_t id, const PageDocument& page);

  // Drops every listener of the documents shown in `webview_label`.
  void drop_page(std::string_view webview_label);

  // The listeners that hear `event` emitted to `target`.
  std::vector<EventListener> hearing(std::string_view event, const EventTarget& target) const;

  std::size_t size() const { return listeners_.size(); }

 private:
  std::uint64_t next_id_ = 1;
  std::vector<EventListener> listeners_;
};

// Delivers `event` with `payload` to the page listeners that `target` selects.
// Each listener's callback receives {"event", "id" (the listener's id),
// "payload"}, in the document that registered it only. The payload is
// serialised once, and each listening document gets one script.
void emit_event(App& app, std::string_view event, const nlohmann::json& payload,
                const EventTarget& target = AnyTarget{});

}  // namespace platform
