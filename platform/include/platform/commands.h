#pragma once
// Page-script commands: a call that passed the access check reaches the
// handler of its command family.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/acl.h"
#include "platform/result.h"

namespace platform {

class App;
class Window;

// Who is calling: the page, its web view and the window holding it.
struct Caller {
  Window* window = nullptr;
  std::string window_label;
  std::string webview_label;
  std::string url;
  bool own_origin = false;
  std::string document;  // the id the calling document's page script drew
};

struct Invocation {
  App& app;
  std::string_view family;   // "app" in "plugin:app|name"
  std::string_view command;  // "name"
  const nlohmann::json& args;
  std::vector<CommandGrant> grants;
  Caller caller;
};

using CommandHandler = Result<nlohmann::json> (*)(Invocation&);

struct CommandFamily {
  std::string_view name;
  CommandHandler handle;
};

// The families this platform serves. A handler answers
// "Command {} not found" for a command it does not know.
std::span<const CommandFamily> command_families();

// The family named `name` among `families`, or "plugin {name} not found".
Result<const CommandFamily*> find_family(std::span<const CommandFamily> families,
                                         std::string_view name);

// "Command {name} not found".
inline Error command_not_found(std::string_view name) {
  return Error{"Command " + std::string(name) + " not found"};
}

}  // namespace platform
