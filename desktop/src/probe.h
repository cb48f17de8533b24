#pragma once
// Whether something accepts TCP connections on the service's loopback port.

#include <chrono>
#include <cstdint>

namespace quilm {

// The local CAD service's TCP port on 127.0.0.1.
inline constexpr std::uint16_t BACKEND_PORT = 4193;

// The longest one probe waits for a connection that is under way.
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{400};

// True when a connection to 127.0.0.1:`port` is established within `timeout`.
// Sends nothing, keeps nothing, never fails.
bool probe(std::uint16_t port, std::chrono::milliseconds timeout = PROBE_TIMEOUT);

// True when a connection to 127.0.0.1:BACKEND_PORT is established within
// PROBE_TIMEOUT: whatever listens there counts as the service.
bool backend_ready();

}  // namespace quilm
