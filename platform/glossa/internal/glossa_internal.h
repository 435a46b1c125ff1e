// Shared internals of libglossa; not exported.
#pragma once

#include <string>

#include "glossa.h"

namespace glossa {

struct Settings {
  bool allow8bit_headers = false;
  GLOSSA_TimeZoneProc tzproc = nullptr;
};

// Written during start-up only, read afterwards.
Settings& CurrentSettings();

// The ICU name of the process's local character set.
const char* LocalCharset();

// True when text has the shape of a language tag: 1-8 letters, then subtags of 1-8
// letters or digits after "-" or "_".
bool IsLanguageTag(const char* text);

// Converts a whole text; false for an unknown character set or a failed conversion.
bool ConvertText(const char* text, size_t length, const char* from, const char* to,
                 std::string* out);

}  // namespace glossa
