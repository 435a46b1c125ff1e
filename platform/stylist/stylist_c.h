/* The C side of the document library: counting hooks and the UTF-8 to UCS-2 conversion.
 *
 * Locks are NSPR locks owned by the caller; counters are the caller's ints, added to
 * under the given locks while registered. Strings are NUL-terminated. */
#ifndef STYLIST_C_H
#define STYLIST_C_H

#include <prlock.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* Every node created adds one to *created under `on_create`, every node deleted one to
 * *destroyed under `on_destroy`. NULL counters stop the counting. */
OVK_EXPORT void domSetNodeDefinitionDebugMode(PRLock* on_create, PRLock* on_destroy,
                                              int* created, int* destroyed);
/* The same for strings; *allocated counts the strings' heap allocations. */
OVK_EXPORT void stringSetDebugMode(PRLock* on_create, PRLock* on_destroy, int* created,
                                   int* destroyed, int* allocated);
/* Switches of debugging and timing; accepted, they change nothing. */
OVK_EXPORT void domSetDebugOn(int on);
OVK_EXPORT void domSetTimingMode(int on);
OVK_EXPORT void stringSetTimingMode(int on);

/* Converts UTF-8 text into a new NUL-terminated UCS-2 (UTF-16) buffer in *out; caller
 * frees it with free(). Returns the number of 16-bit units, or -1 (and *out NULL) when
 * memory runs out. Bytes that are not UTF-8 become U+FFFD. */
OVK_EXPORT int utf8_to_ucs2(const unsigned char* in, unsigned short** out);

OVK_END_C

#endif
