// The store's trace and error logging.

#include <stdarg.h>
#include <stdio.h>

#include "caldb.h"
#include "dbenv.h"

// Formats trace and error lines into a 4096-byte buffer, cutting longer text, and hands them to
// caldb_Log; a NULL record skips the level test, so its trace lines are written.
extern "C" int caldb_pvt_TraceLog(DB_SUBSYSTEM* r, int level, const char* format, ...) {
  if (r != nullptr && r->iTraceLevel < level) return 0;
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  caldb_Log(7, "%s", text);
  return 0;
}

extern "C" int caldb_pvt_LogAndReturnError(DB_SUBSYSTEM*, int code, const char* format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Passing the finished text through "%s" keeps percent signs in it from being read as a format
  // again.
  caldb_Log(3, "%s", text);
  return code;
}

extern "C" int caldb_pvt_DbCode(int rc) { return caldb_MapBerkeleyCode(rc); }
