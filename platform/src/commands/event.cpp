// The event family: pages listen for events and emit them to each other and
// to native code's listeners.

#include "internal.h"
#include "json_args.h"
#include "platform/commands.h"
#include "platform/events.h"

namespace platform {
namespace {

// Page numbers are doubles: larger ids would not survive the trip.
constexpr std::uint64_t kMaxPageInteger = (std::uint64_t{1} << 53) - 1;

Result<std::string> event_name(const nlohmann::json& args) {
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) return argument_error("event", "a string");
  const auto& name = event->get_ref<const std::string&>();
  if (!is_valid_event_name(name)) {
    return fail("invalid event name `" + name +
                "`: use only letters, digits, `-`, `/`, `:` and `_`");
  }
  return name;
}

// Negative and fractional numbers fail is_number_unsigned. A value above 2^53 - 1, such as 2^53,
// is also refused.
Result<std::uint64_t> page_integer(const nlohmann::json& args, const char* field, const char* what) {
  auto value = args.find(field);
  if (value == args.end() || !value->is_number_unsigned() ||
      value->get<std::uint64_t>() > kMaxPageInteger) {
    return argument_error(field, std::string(what) + ", a whole number from 0 to " +
                                     std::to_string(kMaxPageInteger));
  }
  return value->get<std::uint64_t>();
}

Result<EventTarget> target_arg(const nlohmann::json& args) {
  auto target = args.find("target");
  constexpr std::string_view kTargetKind =
      R"({"kind": "Any"} or {"kind": "AnyLabel" | "Window" | "Webview", "label": text})";
  std::optional<EventTarget> parsed;
  if (target != args.end()) parsed = parse_event_target(*target);
  // A missing target and a malformed target give the same error.
  if (!parsed) return argument_error("target", kTargetKind);
  return std::move(*parsed);
}

nlohmann::json payload_arg(const nlohmann::json& args) {
  auto payload = args.find("payload");
  // A missing payload is sent as JSON null.
  return payload == args.end() ? nlohmann::json() : *payload;
}

PageDocument calling_document(const Invocation& call) {
  return {call.caller.webview_label, call.caller.document};
}

// Without a target, the event goes to AnyTarget.
Result<nlohmann::json> emit(Invocation& call, bool with_target) {
  auto name = event_name(call.args);
  if (!name) return forward_error(name);
  EventTarget target = AnyTarget{};
  if (with_target) {
    auto parsed = target_arg(call.args);
    if (!parsed) return forward_error(parsed);
    target = std::move(*parsed);
  }
  emit_event(call.app, *name, payload_arg(call.args), target);
  return nlohmann::json();
}

}  // namespace

// The app family calls this with with_target false, so its listeners always get AnyTarget.
Result<nlohmann::json> page_listen(Invocation& call, bool with_target) {
  auto name = event_name(call.args);
  if (!name) return forward_error(name);
  auto handler = page_integer(call.args, "handler", "a callback id");
  if (!handler) return forward_error(handler);
  EventTarget target = AnyTarget{};
  if (with_target) {
    auto parsed = target_arg(call.args);
    if (!parsed) return forward_error(parsed);
    target = std::move(*parsed);
  }
  // The listener is recorded together with the calling web view's label and document id and the
  // page's callback id.
  return internal_state<EventHub>(call.app).listen(std::move(*name), std::move(target),
                                                   calling_document(call), *handler);
}

Result<nlohmann::json> page_unlisten(Invocation& call) {
  auto name = event_name(call.args);
  if (!name) return forward_error(name);
  auto id = page_integer(call.args, "eventId", "a listener id");
  if (!id) return forward_error(id);
  // The answer is null whatever unlisten found.
  internal_state<EventHub>(call.app).unlisten(*name, *id, calling_document(call));
  return nlohmann::json();
}

// listen and emit_to read a target from the arguments, while emit always uses AnyTarget.
Result<nlohmann::json> handle_event_command(Invocation& call) {
  if (call.command == "listen") return page_listen(call, true);
  if (call.command == "unlisten") return page_unlisten(call);
  if (call.command == "emit") return emit(call, false);
  if (call.command == "emit_to") return emit(call, true);
  return Unexpected(command_not_found(call.command));
}

}  // namespace platform
