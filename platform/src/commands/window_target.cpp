/*
 * Reads the arguments of window and web-view commands and picks the window a call is about. Every
 * accessor goes through find_argument and argument_object, so null arguments read as "nothing
 * given" while arguments that are not an object are an error. optional_text_argument and
 * required_number_argument check one argument's type on top of that. target_window reads the
 * optional "label" text and falls back to the caller's own window. The last helpers shape the JSON
 * that commands answer with.
 */
#include "window_target.h"

#include <cmath>

#include "json_args.h"
#include "platform/app.h"

namespace platform {
namespace {

// Quotes the command name in backticks for error messages, e.g. `move` becomes "`move`".
std::string command_name(const Invocation& call) { return "`" + std::string(call.command) + "`"; }

// The arguments as an object, or null when the call sent none.
Result<const nlohmann::json*> argument_object(const Invocation& call) {
  if (call.args.is_null()) return nullptr;
  if (!call.args.is_object()) return arguments_not_an_object();
  return &call.args;
}

// The argument `name`, or null when it is absent.
Result<const nlohmann::json*> find_argument(const Invocation& call, std::string_view name) {
  auto args = argument_object(call);
  if (!args) return forward_error(args);
  // Null arguments mean the argument is absent, not an error.
  if (!*args) return nullptr;
  auto it = (*args)->find(name);
  if (it == (*args)->end()) return nullptr;
  return &*it;
}

}  // namespace

Result<std::optional<std::string>> optional_text_argument(const Invocation& call,
                                                          std::string_view name) {
  auto value = find_argument(call, name);
  if (!value) return forward_error(value);
  // An explicit JSON null counts the same as a missing argument.
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return argument_error(name, "a string");
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<double> required_number_argument(const Invocation& call, std::string_view name) {
  auto value = find_argument(call, name);
  if (!value) return forward_error(value);
  // A missing argument gets the same "a number" error as a wrongly typed one, because this
  // argument is required.
  if (!*value || !(*value)->is_number()) return argument_error(name, "a number");
  const double number = (*value)->get<double>();
  // get<double> takes integers and floats alike; NaN and infinities, which a JSON double can hold,
  // are refused.
  if (!std::isfinite(number)) return argument_error(name, "a finite number");
  return number;
}

Result<Window*> target_window(const Invocation& call) {
  auto label = optional_text_argument(call, "label");
  if (!label) return forward_error(label);
  // With no label, the window the call came from is used; a call from outside any window then has
  // no target.
  if (!*label) {
    if (call.caller.window) return call.caller.window;
    return fail("command " + command_name(call) +
                " names no window: give its `label`, or call it from a window");
  }
  // An empty label names no window, even one that the shell left unlabelled.
  if (Window* window = call.app.window(**label); window && !(*label)->empty()) return window;
  // The message quotes the label as sent, so an empty label shows as "``".
  return fail("window `" + **label + "` not found");
}

int scale_of(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

nlohmann::json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

nlohmann::json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }

}  // namespace platform
