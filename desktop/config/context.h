#pragma once
// QUILM's build-time application context.

#include "platform/asset_table.h"
#include "platform/context.h"

namespace quilm {

// The compiled-in table of the front end's files.
platform::EmbeddedAssetTable embedded_assets();

// The configuration record; every value fixed at build time.
platform::ShellConfig build_shell_config();

// The whole context, from compiled-in values alone. Cannot fail on its own data;
// a failure would be fatal (FatalError).
platform::Context build_context(platform::EmbeddedAssetTable assets);

}  // namespace quilm
