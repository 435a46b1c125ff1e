// Socket steps shared by the client connections and the probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/wire.h"

namespace tidings::net {

using Clock = std::chrono::steady_clock;

enum class Greet { kOk, kRefused, kTimeout, kAborted };

// Connects to host:port and exchanges HELLO / SESSION before deadline. On kOk *fd is
// the connected non-blocking socket, *sid the session id, and reader holds whatever
// the broker sent after its greeting. A byte on abort_fd (when >= 0) gives kAborted.
Greet ConnectAndGreet(const std::string& host, uint16_t port, Clock::time_point deadline,
                      int abort_fd, int* fd, std::string* sid, wire::Reader* reader);

// Milliseconds from now until t, 0 when past, capped for poll().
int MillisUntil(Clock::time_point t);

}  // namespace tidings::net
