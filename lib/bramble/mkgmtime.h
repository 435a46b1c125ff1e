/*
 * libbramble: mkgmtime, the inverse of the C library's UTC conversion.
 */
#ifndef BRAMBLE_MKGMTIME_H
#define BRAMBLE_MKGMTIME_H

#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* Seconds since the epoch of a broken-down UTC time. Out-of-range fields are
 * normalised (and tm updated) as mktime does; tm_isdst is ignored and set to 0.
 * (time_t)-1 for NULL or a time that time_t cannot hold. */
OVK_EXPORT time_t mkgmtime(struct tm* tm);

OVK_END_C

#endif
