// Output helpers: one formatting path for terminals (converted to the local character
// set) and reply streams (written unchanged).
#include <prio.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>

#include "glossa.h"
#include "internal/context.h"
#include "prot.h"

extern "C" {

OVK_EXPORT int zradm_vfprintf(zradm_handle* z, void* channel, const char* format,
                              va_list args) {
  if (z == nullptr || channel == nullptr || format == nullptr) return -1;
  char* text = PR_vsmprintf(format, args);
  if (text == nullptr) return -1;
  int result;
  if (z->output_mode == 1) {
    result = prot_write(static_cast<protstream*>(channel), text, strlen(text));
  } else {
    char* local = GLOSSA_UTF8ToLocal(text, nullptr);
    const char* out = local != nullptr ? local : text;
    result = PR_Write(static_cast<PRFileDesc*>(channel), out, static_cast<PRInt32>(strlen(out)));
    free(local);
  }
  PR_smprintf_free(text);
  return result;
}

OVK_EXPORT int zradm_fprintf(zradm_handle* z, void* channel, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = zradm_vfprintf(z, channel, format, ap);
  va_end(ap);
  return r;
}

OVK_EXPORT int zradm_verbose_fprintf(zradm_handle* z, void* channel, const char* format, ...) {
  if (z == nullptr || z->verbose != 1 || z->quiet != 0) return 0;
  va_list ap;
  va_start(ap, format);
  int r = zradm_vfprintf(z, channel, format, ap);
  va_end(ap);
  return r;
}

OVK_EXPORT int zradm_quiet_fprintf(zradm_handle* z, void* channel, const char* format, ...) {
  if (z == nullptr || z->quiet != 0) return 0;
  va_list ap;
  va_start(ap, format);
  int r = zradm_vfprintf(z, channel, format, ap);
  va_end(ap);
  return r;
}

OVK_EXPORT int zradm_print_version(zradm_handle* z, void* channel, const char* build_date,
                                   const char* version) {
  zradm_fprintf(z, channel, "\nBuild date is: %s\n", build_date);
  return zradm_fprintf(z, channel, "\nVersion is: %s\n", version);
}

}  // extern "C"
