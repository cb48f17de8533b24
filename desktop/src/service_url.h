#pragma once
// The address of the service's own page.

#include <string>

#include "platform/result.h"

namespace quilm {

// "http://127.0.0.1:<BACKEND_PORT>/", parsed and normalised as a URL.
platform::Result<std::string> service_url();

}  // namespace quilm
