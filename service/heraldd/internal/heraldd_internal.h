// Process state of heraldd shared between its files.
#pragma once

#include <string>

#include "heraldd.h"

namespace heraldd {

extern std::string module_name;  // -m; "libwhisper" by default
// The protocol module the listener hands its connections to.
extern enp_module* loaded_module;

}  // namespace heraldd
