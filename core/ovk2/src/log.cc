// The library's log lines: every message goes to the default log as "caldb: ...".
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "ovk2.h"
#include "ovk2db.h"
#include "qzlog.h"

namespace {

// Formats printf-style messages into a fixed buffer and sends them to the default qzlog log. The
// variadic entry points share one writer and differ in the level they pass and in what they
// return. A message longer than the buffer is cut to 4095 characters.
constexpr int kMessageMax = 4096;

void Write(int level, const char* format, va_list args) {
  char message[kMessageMax];
  vsnprintf(message, sizeof message, format, args);
  // The mask keeps the level within 0 to 7, so that it cannot spill into the facility bits: 8
  // would become 0.
  qzlog(nullptr, (level & 7) | QZLOG_FAC_GENERAL, "%s: %s", "caldb", message);
}

}  // namespace

extern "C" {

const char* const asLevels[9] = {"unused",  "unused", "CRITICAL ERROR",
                                            "ERROR",   "WARNING", "NOTICE",
                                            "INFO",    "DEBUG",  nullptr};

OVK_EXPORT int ovk2_Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(level, format, args);
  va_end(args);
  return 0;
}

OVK_EXPORT int ovk2_pvt_TraceLog(int level, const char* format, ...) {
  // The level only decides whether the message is written: with iTraceLevel 3, levels up to 3
  // pass. The line itself is logged at level 7.
  if (gCalDB.iTraceLevel < level) return 0;
  va_list args;
  va_start(args, format);
  Write(7, format, args);
  va_end(args);
  return 0;
}

OVK_EXPORT int ovk2_pvt_LogAndReturnError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(3, format, args);
  va_end(args);
  return code;
}

OVK_EXPORT void ovk2_CheckpointDebugMessage(int on, const char* format, ...) {
  if (!on) return;
  va_list args;
  va_start(args, format);
  Write(7, format, args);
  va_end(args);
}

OVK_EXPORT void operation_out_of_disk_space(void) { ovk2_Log(2, "OUT OF DISK SPACE\n"); }

OVK_EXPORT void ovk2_recover_err(const char*, const char* message) {
  ovk2_Log(3, "Error with calendar database: %s\n", message != nullptr ? message : "");
}

}  // extern "C"
