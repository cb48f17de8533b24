#pragma once
// What the window and web-view commands read from a call: their arguments and
// the window the call is about.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/commands.h"
#include "platform/result.h"
#include "platform/window.h"

namespace platform {

// The optional text argument `name` of the call; absent when the arguments
// are null or lack it. Arguments that are no object, or a `name` that is no
// text, are an error naming the command and the argument.
Result<std::optional<std::string>> optional_text_argument(const Invocation& call,
                                                          std::string_view name);

// The number argument `name` of the call, which must be present.
Result<double> required_number_argument(const Invocation& call, std::string_view name);

// The window labelled by the call's optional "label" argument, else the window
// the call came from.
Result<Window*> target_window(const Invocation& call);

// How many physical pixels one logical pixel of `widget` covers.
int scale_of(GtkWidget* widget);

// {x, y} and {width, height} as the commands answer them.
nlohmann::json point_json(int x, int y);
nlohmann::json size_json(int width, int height);

}  // namespace platform
