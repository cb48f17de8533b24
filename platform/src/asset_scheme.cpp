#include "internal.h"

namespace platform {

// Placeholder until the asset origin is served.
void register_asset_scheme(App&, WebKitWebContext*) {}

}  // namespace platform
