// Start and end of the character-set library and its process-wide settings.
#include <unicode/ucnv.h>

#include <cstring>

#include "glossa.h"
#include "internal/glossa_internal.h"

namespace glossa {

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

const char* LocalCharset() {
  const char* name = ucnv_getDefaultName();
  // A locale that names plain ASCII (the C locale) is read as UTF-8, its superset.
  if (name == nullptr || *name == '\0' || std::strcmp(name, "US-ASCII") == 0 ||
      std::strcmp(name, "ANSI_X3.4-1968") == 0)
    return "UTF-8";
  return name;
}

}  // namespace glossa

namespace {

bool CanOpen(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &err);
  if (c != nullptr) ucnv_close(c);
  return U_SUCCESS(err);
}

}  // namespace

extern "C" int GLOSSA_Initialize(const char* instancedir, const GLOSSA_Config* config) {
  (void)instancedir;
  glossa::Settings& s = glossa::CurrentSettings();
  s.allow8bit_headers = config != nullptr && config->allow8bit_headers != 0;
  // The converters the system relies on come from ICU's data; without it they fail.
  for (const char* name : {"UTF-8", "ISO-8859-1", "Shift_JIS", "EUC-JP"})
    if (!CanOpen(name)) return -1;
  return 0;
}

extern "C" int DEZ_Initialize(const char* instancedir, const GLOSSA_Config* config) {
  return GLOSSA_Initialize(instancedir, config);
}

extern "C" void GLOSSA_Terminate(void) { glossa::CurrentSettings() = glossa::Settings{}; }

extern "C" void GLOSSA_SetCustomTimeZoneProc(GLOSSA_TimeZoneProc proc, int enable) {
  glossa::CurrentSettings().tzproc = enable != 0 ? proc : nullptr;
}
