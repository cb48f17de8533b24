/*
 * Keeps the event listeners that pages register and delivers emitted events to them. EventHub
 * holds listeners in registration order, each with its own id; listen, unlisten and drop_page
 * change that list. hearing picks the listeners whose event name matches and whose target hears
 * the emitted target. emit_event, on the main thread only, takes that selection, groups it by page
 * document and runs one delivery script per document in its web view. All groups share one
 * serialized payload. parse_event_target and is_valid_event_name check the forms that pages send.
 */
#include "platform/events.h"

#include <algorithm>

#include "internal.h"
#include "platform/app.h"
#include "platform/bridge.h"

namespace platform {
namespace {

// Null for AnyTarget; every other alternative yields a pointer to its own label.
const std::string* label_of(const EventTarget& target) {
  return std::visit(
      [](const auto& t) -> const std::string* {
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, AnyTarget>) {
          return nullptr;
        } else {
          return &t.label;
        }
      },
      target);
}

// A LabelTarget agrees with any kind; otherwise both must be the same alternative, so
// WindowTarget{"main"} and WebviewTarget{"main"} do not agree.
bool kind_agrees(const EventTarget& a, const EventTarget& b) {
  const bool a_generic = std::holds_alternative<LabelTarget>(a);
  const bool b_generic = std::holds_alternative<LabelTarget>(b);
  return a_generic || b_generic || a.index() == b.index();
}

// The listeners of one document, in the order they registered.
struct DocumentDeliveries {
  const PageDocument* page;
  std::vector<PageDelivery> deliveries;
};

// Groups are found by comparing page documents with ==, in order of first appearance. The stored
// page pointers point into `listeners`, so the groups must not outlive that vector.
std::vector<DocumentDeliveries> by_document(const std::vector<EventListener>& listeners) {
  std::vector<DocumentDeliveries> groups;
  for (const EventListener& listener : listeners) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const DocumentDeliveries& g) { return *g.page == listener.page; });
    // insert at end() returns an iterator to the new group, which then takes this listener.
    if (group == groups.end()) group = groups.insert(groups.end(), DocumentDeliveries{&listener.page, {}});
    group->deliveries.push_back({listener.handler, listener.id});
  }
  return groups;
}

}  // namespace

// "Any" needs no label; every other kind needs a string label. A wrong shape or an unknown kind
// gives nullopt, and so does a kind without a label.
std::optional<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  const auto& name = kind->get_ref<const std::string&>();
  if (name == "Any") return EventTarget{AnyTarget{}};
  auto label = value.find("label");
  if (label == value.end() || !label->is_string()) return std::nullopt;
  std::string text = label->get<std::string>();
  if (name == "AnyLabel") return EventTarget{LabelTarget{std::move(text)}};
  if (name == "Window") return EventTarget{WindowTarget{std::move(text)}};
  if (name == "Webview") return EventTarget{WebviewTarget{std::move(text)}};
  return std::nullopt;
}

// Non-empty and only ASCII letters, digits and "-", "/", ":" or "_"; "app:ready" passes, "app
// ready" fails.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// An AnyTarget on either side hears everything. Otherwise the labels must be equal and the kinds
// must agree, so a listener on LabelTarget{"main"} hears WindowTarget{"main"}.
bool target_hears(const EventTarget& listening, const EventTarget& emitted) {
  const std::string* heard = label_of(listening);
  const std::string* sent = label_of(emitted);
  if (!heard || !sent) return true;
  return *heard == *sent && kind_agrees(listening, emitted);
}

std::uint64_t EventHub::listen(std::string event, EventTarget target, PageDocument page,
                               std::uint64_t handler) {
  // Each listen takes the next counter value, so ids in one hub stay distinct until the counter
  // wraps.
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(target), std::move(page), handler});
  return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id, const PageDocument& page) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const EventListener& l) {
    // All three must match, so a page cannot remove another page's listener that has the same id.
    return l.id == id && l.event == event && l.page == page;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventHub::drop_page(std::string_view webview_label) {
  // Removes every listener of that web view, whatever document it registered from.
  std::erase_if(listeners_, [&](const EventListener& l) { return l.page.webview_label == webview_label; });
}

std::vector<EventListener> EventHub::hearing(std::string_view event, const EventTarget& target) const {
  std::vector<EventListener> out;
  for (const EventListener& l : listeners_) {
    if (l.event == event && target_hears(l.target, target)) out.push_back(l);
  }
  return out;
}

void emit_event(App& app, std::string_view event, const nlohmann::json& payload,
                const EventTarget& target) {
  assert_main_thread("emit_event");
  // Walks a copy: delivery never runs page code synchronously, but the hub
  // must not be walked while anything could change it.
  const std::vector<EventListener> listeners = internal_state<EventHub>(app).hearing(event, target);
  // With no listener, the payload is never serialized.
  if (listeners.empty()) return;
  // Serialized once and shared by every document's delivery script.
  const std::string literal = payload_literal(payload);
  for (const DocumentDeliveries& group : by_document(listeners)) {
    Window* window = app.window(group.page->webview_label);
    // A web view that is gone is skipped without error.
    if (!window) continue;
    run_page_script(window->webview(),
                    event_delivery_script(group.page->document, event, group.deliveries, literal));
  }
}

}  // namespace platform
