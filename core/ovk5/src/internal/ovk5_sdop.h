// What the serialised-data operation of this edition reads: a request body is a
// component record followed by its runtime entries.
#ifndef OVK5_INTERNAL_SDOP_H
#define OVK5_INTERNAL_SDOP_H

#include <string.h>
#include <time.h>

#include "ovk5.h"

namespace {

// The component of a request body; the runtime entries (a word, two texts and a word)
// are read only when all of them lie inside the body.
int Ovk5RequestBody(CALDB_CALPROPS* cal, CALDB_COMPONENT* c, const char* body, uint32_t length,
                    const char** end) {
  int rc = ovk5_pvt_DeserializeComponent(cal, c, body, length, end);
  if (rc != 0 || *end == nullptr) return rc;
  const char* stop = body + length;
  const char* p = *end + 4;
  for (int i = 0; i < 2 && p != nullptr && p < stop; i++) {
    const void* nul = memchr(p, '\0', static_cast<size_t>(stop - p));
    p = nul != nullptr ? static_cast<const char*>(nul) + 1 : nullptr;
  }
  if (p != nullptr && p + 4 <= stop) ovk5_pvt_DeserializeComponentRuntimeEntries(nullptr, c, *end);
  return rc;
}

}  // namespace

#endif
