// The broker's logger and its module loader.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "tidings.h"

extern "C" {

// Writes formatted log lines to stderr and resolves symbols from shared libraries, reporting a
// failed lookup through a null result and errno.
void enslog(int category, int level, const char* format, ...) {
  if (!format || level > 6) return;
  char line[2048];
  int head = snprintf(line, sizeof line, "enslog %d %d: ", category, level);
  va_list ap;
  va_start(ap, format);
  vsnprintf(line + head, sizeof line - head, format, ap);
  va_end(ap);
  size_t n = strlen(line);
  if (n == 0 || line[n - 1] != '\n') {
    // Text cut by vsnprintf has 2047 characters; n drops to 2046 so that the newline and the NUL
    // take the last two bytes.
    if (n + 1 >= sizeof line) n = sizeof line - 2;
    line[n++] = '\n';
    line[n] = '\0';
  }
  fputs(line, stderr);
}

void* ens_load_symbol(const char* library, const char* symbol) {
  if (!library || !*library || !symbol || !*symbol) {
    errno = EINVAL;
    return nullptr;
  }
  void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  // A bare name such as "foo" is tried again as "foo.so"; a path or a name containing ".so" gets
  // one attempt.
  if (!handle && !strchr(library, '/') && !strstr(library, ".so")) {
    try {
      handle = dlopen((std::string(library) + ".so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    } catch (...) {
      handle = nullptr;
    }
  }
  if (!handle) {
    errno = ENOENT;
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle, symbol);
  if (!address) errno = ENOENT;
  return address;
}

}  // extern "C"
