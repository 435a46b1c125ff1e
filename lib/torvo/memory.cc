// Allocation that waits for memory instead of failing.
#include <stdlib.h>
#include <string.h>

#include "torvo.h"

namespace {

// Retries the allocation once a second for as long as the C library refuses it.
template <class F>
void* Retrying(F allocate) {
  for (;;) {
    if (void* p = allocate()) return p;
    torvo_sleep(1);
  }
}

}  // namespace

extern "C" {

void* xmalloc(size_t size) {
  // malloc(0) may legitimately return NULL; never loop on it.
  if (size == 0) size = 1;
  return Retrying([size] { return malloc(size); });
}

void* xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  return Retrying([count, size] { return calloc(count, size); });
}

void* fs_get(size_t size) { return xmalloc(size); }

char* xstrdup(const char* s) {
  size_t n = strlen(s) + 1;
  auto* copy = static_cast<char*>(xmalloc(n));
  memcpy(copy, s, n);
  return copy;
}

char* xstrndup(const char* s, size_t n) {
  size_t len = strnlen(s, n);
  auto* copy = static_cast<char*>(xmalloc(len + 1));
  memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

void* xrealloc(void* p, size_t size) {
  if (p == nullptr) return xmalloc(size);
  return realloc(p, size);
}

void fs_give(void** p) {
  if (p == nullptr) return;
  free(*p);
  *p = nullptr;
}

}  // extern "C"
