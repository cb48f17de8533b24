#pragma once
// Whether something accepts TCP connections on the service's loopback port.

#include <chrono>
#include <cstdint>
#include <functional>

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

// How long a service just launched is given to listen: this many probes, with
// a pause after each one that fails.
inline constexpr int READY_WAIT_ATTEMPTS = 120;
inline constexpr std::chrono::milliseconds READY_WAIT_INTERVAL{250};

// Probes with `ready` until it answers true, at most READY_WAIT_ATTEMPTS times,
// calling `pause` with READY_WAIT_INTERVAL after every failed probe, the last
// one included. The service is not looked at meanwhile: one that has died is
// simply waited for in full.
void wait_for_backend(const std::function<bool()>& ready,
                      const std::function<void(std::chrono::nanoseconds)>& pause);

}  // namespace quilm
