#include "internal.h"

namespace platform {

// Placeholder until the page-script bridge exists.
void attach_bridge(App&, WebKitWebView*, WebKitUserContentManager*) {}

}  // namespace platform
