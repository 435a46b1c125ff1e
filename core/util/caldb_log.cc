// caldb_Log: the layer's log call, also used by the store plug-in.

#include <cstdarg>
#include <cstdio>

#include "caldb.h"
#include "qzlog.h"

extern "C" int caldb_Log(int level, const char* format, ...) {
  char message[4096];
  message[0] = '\0';
  if (format) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);  // cut at 4095 characters
    va_end(ap);
  }
  qzlog(nullptr, level, "%s: %s", "caldb", message);
  return 0;
}
