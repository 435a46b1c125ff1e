// Process state of heraldd shared between its files.
#pragma once

#include <string>

#include "heraldd.h"

namespace heraldd {

extern std::string module_name;  // -m; "libwhisper" by default
// The protocol module the listener hands its connections to.
extern enp_module* loaded_module;
// Called by the process that a stop request for this broker on the service bus reached
// (each forked copy has subscribers of its own, and the request reaches one copy only).
extern void (*stop_heard)(void);

}  // namespace heraldd
