// Log lines of the parser: the service's default log, General facility, and the
// component name "calparser" that every message carries.
#pragma once

#include "qzlog.h"

namespace icalread {

inline constexpr const char* kLogName = "calparser";

}  // namespace icalread

#define ICALREAD_LOG(level, ...) qzlog(nullptr, (level) | QZLOG_FAC_GENERAL, __VA_ARGS__)
