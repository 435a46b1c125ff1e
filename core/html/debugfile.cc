// The name of the renderer's debug file.
#include <cstdio>

#include "internal/pageview_internal.h"

namespace pageview {
namespace {

// A part of the file name: no directory separator and no "..".
bool PlainPart(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\' || (p[0] == '.' && p[1] == '.')) return false;
  return true;
}

}  // namespace

bool DebugFileName(const char* login, const char* view, const char* user_view, std::string* out) {
  if (!PlainPart(login) || !PlainPart(view) || !PlainPart(user_view)) return false;
  char name[4096];
  int n = snprintf(name, sizeof name, "_ovkDebug-%s_%s_%s.xml", login, view, user_view);
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) return false;
  *out = name;
  return true;
}

}  // namespace pageview
