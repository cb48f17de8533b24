// The resources family: pages release the native objects they hold by id.

#include "families.h"
#include "family_dispatch.h"
#include "platform/app.h"

namespace platform {
namespace {

// Releases the table's hold on the resource; a menu item that still sits in a
// menu stays there, since the menu holds it too.
Result<nlohmann::json> close(Invocation& call, const JsonArgs& args) {
  auto rid = args.resource_id("rid");
  if (!rid) return forward_error(rid);
  if (!call.app.resources().close(*rid)) {
    return fail("resource id " + std::to_string(*rid) + " does not exist");
  }
  return nullptr;
}

constexpr NamedCommand kCommands[] = {
    {"close", close},
};

}  // namespace

Result<nlohmann::json> handle_resources_command(Invocation& call) {
  return dispatch(kCommands, call);
}

}  // namespace platform
