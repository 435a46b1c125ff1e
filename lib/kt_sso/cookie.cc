// The value of one cookie of a request's Cookie header.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "signon.h"

namespace {

std::string ValueAt(const char* p) {
  std::string v;
  if (*p != '"') {
    const char* end = strchr(p, ';');
    return end != nullptr ? std::string(p, end) : std::string(p);
  }
  for (++p; *p != '\0' && *p != '"'; ++p) {
    if (*p == '\\' && p[1] != '\0') ++p;
    v += *p;
  }
  return v;
}

}  // namespace

extern "C" char* get_cookie(http_request* request, const char* name) {
  if (request == nullptr || name == nullptr || *name == '\0') return nullptr;
  const char* p = header_value(request, "Cookie");
  size_t n = strlen(name);
  while (p != nullptr && *p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (strncasecmp(p, name, n) == 0 && p[n] == '=') return strdup(ValueAt(p + n + 1).c_str());
    p = strchr(p, ';');
    if (p != nullptr) ++p;
  }
  return nullptr;
}
