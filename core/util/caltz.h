/*
 * libcommonops: time-zone wrappers. A CAL_VTIMEZONE holds a zone's data record with
 * its two observances, an ICU time-zone object built from them and the list of the
 * zone's crossover points; the calendar parser fills them, this layer creates and
 * releases them. A wrapper owns everything it points to.
 *
 * The ICU object is kept behind an opaque pointer so that this header stays C: it is
 * an icu::TimeZone* created with new (the parser's), deleted with the wrapper.
 */
#ifndef COMMONOPS_CALTZ_H
#define COMMONOPS_CALTZ_H

#include <stdint.h>

#include "array.h"
#include "compcmp.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* One observance. */
typedef struct CAL_VZONE {
  CALDB_VZONE* data;
  /* Filled by the parser; neither read nor released here. */
  int32_t month;      /* 0-11 */
  int32_t dayofweek;
  int32_t weekofmonth; /* negative: counted from the end */
  int32_t timeofday;  /* milliseconds */
  int32_t year;       /* DTSTART split up */
  int32_t mon;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t words[6];
} CAL_VZONE;

typedef struct CAL_VTIMEZONE {
  CALDB_VTIMEZONE* data;
  CAL_VZONE* daylight; /* NULL when the zone has no daylight time */
  CAL_VZONE* standard;
  void* icuzone;       /* icu::TimeZone*, or NULL */
  array_t* aliases;    /* string list */
  array_t* crossovers; /* crossover times stored as values */
} CAL_VTIMEZONE;

/* A zero-filled wrapper whose data field holds a new zero-filled record; NULL when
 * either allocation fails (nothing is left allocated). */
OVK_EXPORT CAL_VTIMEZONE* CAL_VTIMEZONE_NEW(void);
OVK_EXPORT CAL_VZONE* CAL_VZONE_NEW(void);
/* Release the data record, the crossover list, the ICU object, the string list and
 * both observances (for a zone), then the wrapper; *zone becomes NULL. 0, also for a
 * NULL address or wrapper. */
OVK_EXPORT int CAL_VTIMEZONE_FREE(CAL_VTIMEZONE** zone);
OVK_EXPORT int CAL_VZONE_FREE(CAL_VZONE** zone);
/* Releases every element of list (CAL_VTIMEZONE*) from the last to the first and
 * removes it; the empty list stays the caller's. 0, also for NULL. */
OVK_EXPORT int CAL_VTIMEZONE_FreeCalVTimeZoneList(array_t* list);

OVK_END_C

#endif
