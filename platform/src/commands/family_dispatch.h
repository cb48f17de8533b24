#pragma once
// Routing a call to the command of its family by name.

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "json_args.h"
#include "platform/commands.h"

namespace platform {

using FamilyCommand = Result<nlohmann::json> (*)(Invocation&, const JsonArgs&);

struct NamedCommand {
  std::string_view name;
  FamilyCommand run;
};

// Runs the command of `table` that `call` names with its arguments read as an
// object; "Command {name} not found" when the table has no such command.
inline Result<nlohmann::json> dispatch(std::span<const NamedCommand> table, Invocation& call) {
  for (const NamedCommand& command : table) {
    if (command.name != call.command) continue;
    auto args = JsonArgs::of(call.args);
    if (!args) return forward_error(args);
    return command.run(call, *args);
  }
  return Unexpected(command_not_found(call.command));
}

// A command that reads its arguments itself (optional ones, labels).
struct RawCommand {
  std::string_view name;
  Result<nlohmann::json> (*run)(Invocation&);
};

// Runs the command of `table` that `call` names; "Command {name} not found"
// when the table has no such command.
inline Result<nlohmann::json> dispatch(std::span<const RawCommand> table, Invocation& call) {
  for (const RawCommand& command : table) {
    if (command.name == call.command) return command.run(call);
  }
  return Unexpected(command_not_found(call.command));
}

}  // namespace platform
