// The trace lines of the engine: entry, exit and progress, with the calling thread.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "convene.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

// Formats each trace line on the caller's stack and passes it to qzlog with the calling thread's
// id and a prefix that marks entry, exit or progress. The three exported calls differ only in that
// prefix; Write does the work for them.
constexpr size_t kMessageBuffer = 3072;

void Write(qzlog_handle* log, int level, const char* prefix, const char* format, va_list args) {
  char text[kMessageBuffer];
  // Text beyond 3071 characters is cut; the prefix is added later and does not count towards that
  // limit.
  vsnprintf(text, sizeof text, format, args);
  auto id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread_id()));
  qzlog(log, level & 7, "[0x%x] %s%s", id, prefix, text);
}

}  // namespace

extern "C" {

OVK_EXPORT void qzlogEnter(qzlog_handle* log, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(log, level, "Enter - ", format, args);
  va_end(args);
}

OVK_EXPORT void qzlogExit(qzlog_handle* log, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(log, level, "Exit  - ", format, args);
  va_end(args);
}

OVK_EXPORT void qzlogMsg(qzlog_handle* log, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(log, level, "  ", format, args);
  va_end(args);
}

}  // extern "C"
