// Helpers of the calendar operations shared between their files.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>

namespace zradm_listing {

// What print wrote into a memory stream.
std::string Captured(const std::function<void(FILE*)>& print);

// Replaces the UTF-8 text *field by its copy in the local character set.
void ToLocal(char** field);

}  // namespace zradm_listing
