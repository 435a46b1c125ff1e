/*
 * libbusytime: the containers in which a calendar operation collects what it has
 * fetched for an output translator (calendar properties, time zones, events, todos,
 * free/busy lists), the miscellaneous information that goes with them, and free/busy
 * periods computed from events.
 *
 * Conventions:
 * - Lists are array_t pointer arrays; a NULL list handle is an empty list. A list of a
 *   container is created on its first insertion.
 * - Functions taking &handle free what it holds and set the caller's handle to NULL.
 * - Times are 32-bit seconds since 1970 (UTC).
 * - Nothing here keeps state or logs; records belong to one thread at a time.
 */
#ifndef BUSYTIME_H
#define BUSYTIME_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Free/busy period types. */
#define CAL_FB_FREE 0
#define CAL_FB_BUSY 1
#define CAL_FB_BUSY_TENTATIVE 2
#define CAL_FB_BUSY_UNAVAILABLE 3

/* The component container. */
typedef struct cal_comparray {
  array_t* calprops;  /* CALDB_CALPROPS*, owned */
  array_t* timezones; /* CAL_VTIMEZONE* of the parser's table, borrowed */
  array_t* events;    /* CALDB_VEVENT*, owned */
  array_t* todos;     /* CALDB_VTODO*, owned */
  array_t* freebusy;  /* cal_vfreebusy*, owned */
} cal_comparray;

/* One free/busy period. */
typedef struct cal_fb {
  int32_t type; /* CAL_FB_* */
  int32_t start;
  int32_t end;
} cal_fb;

/* The free/busy answer of one calendar, or of several merged. */
typedef struct cal_vfreebusy {
  array_t* fblist; /* cal_fb*, owned */
  int32_t start;   /* the range, set by the creator */
  int32_t end;
  char* calid;     /* owned copy or NULL */
  int32_t combined; /* 0 one calendar's list, 1 merged over several */
} cal_vfreebusy;

/* Owned calendar-id strings: list 0 owned calendars, list 1 subscribed calendars. */
typedef struct cal_miscinfo {
  array_t* calendars[2];
} cal_miscinfo;

/* ---- Containers --------------------------------------------------------------- */

/* An empty container (all five lists NULL); NULL when memory runs out. */
OVK_EXPORT cal_comparray* cal_comparray_new(void);
/* Deletes the five lists and the container, leaving the elements alone. Returns c. */
OVK_EXPORT cal_comparray** cal_comparray_delete(cal_comparray** c);
/* Frees calendar properties, events, todos and free/busy lists with their lists,
 * deletes the time-zone list (its records are borrowed), then the container. */
OVK_EXPORT cal_comparray** cal_comparray_free_and_destroy(cal_comparray** c);
/* Append to the list; 0, 1 when the list cannot be created (or c is NULL). */
OVK_EXPORT int cal_comparray_insertCalProps(cal_comparray* c, CALDB_CALPROPS* calprops);
OVK_EXPORT int cal_comparray_insertCalTimeZone(cal_comparray* c, void* timezone);
OVK_EXPORT int cal_comparray_insertEvent(cal_comparray* c, CALDB_VEVENT* event);
OVK_EXPORT int cal_comparray_insertTodo(cal_comparray* c, CALDB_VTODO* todo);
OVK_EXPORT int cal_comparray_insertVFreeBusy(cal_comparray* c, cal_vfreebusy* vfb);
/* Append every element of list (NULL or empty: nothing); 0. */
OVK_EXPORT int cal_comparray_insertEventList(cal_comparray* c, const array_t* list);
OVK_EXPORT int cal_comparray_insertTodoList(cal_comparray* c, const array_t* list);
/* Appends each list of src to the same list of dst; elements are shared. 0. */
OVK_EXPORT int cal_comparray_combineComponents(cal_comparray* dst, const cal_comparray* src);
/* From index i of a list of events or todos, the first index whose component has a
 * calendar id other than calid (components without one are passed over); i when i is
 * not below the count. */
OVK_EXPORT unsigned int cal_comparray_getEndIndex(const array_t* list, const char* calid,
                                                  unsigned int i);
/* Gives a merged free/busy answer one calendar identity: 0; 1 unless the free/busy
 * list holds exactly one entry; 2 when new calendar properties cannot be made; 3 when
 * nothing could be kept or created. */
OVK_EXPORT int cal_comparray_setCalidForCombined(cal_comparray* c, const char* calid,
                                                 const char* email);
/* Removes and frees every calendar-properties record whose calendar id differs from
 * keep's, ignoring case. 0; 1 when c or keep is NULL. */
OVK_EXPORT int cal_comparray_removeCalPropsExclusive(cal_comparray* c, const CALDB_CALPROPS* keep);
/* A zeroed record holding copies of calid and email (either may be NULL); release with
 * caldb_FreeCalProps. 0; 1 when out is NULL or memory runs out (*out then NULL). */
OVK_EXPORT int cal_comparray_CreateCalProps(const char* calid, const char* email,
                                            CALDB_CALPROPS** out);

/* ---- Free/busy ---------------------------------------------------------------- */

OVK_EXPORT cal_fb* cal_fb_new(void); /* {BUSY, 0, 0} */
OVK_EXPORT cal_fb* cal_fb_new_with_param(int32_t type, int32_t start, int32_t end);
/* 0; 1 NULL address; 2 NULL record. */
OVK_EXPORT int cal_fb_Free(cal_fb** p);
OVK_EXPORT int cal_fb_FreeList(array_t** list);
/* A list with a copy of calid (may be NULL), range 0 and flag as given. */
OVK_EXPORT cal_vfreebusy* cal_vfreebusy_new(const char* calid, int32_t combined);
OVK_EXPORT int cal_vfreebusy_Free(cal_vfreebusy** v);
OVK_EXPORT int cal_vfreebusy_FreeList(array_t** list);
/* Appends p, creating the array first; 1 when an argument is NULL, else 0. */
OVK_EXPORT int cal_vfreebusy_insertFB(array_t** periods, cal_fb* p);
/* From index i, the first index whose calendar id differs from calid. */
OVK_EXPORT unsigned int cal_vfreebusy_getEndIndex(const array_t* list, const char* calid,
                                                  unsigned int i);
/* 1 when p.start <= end and start <= p.end (touching periods intersect), else 0. */
OVK_EXPORT int isIntersecting(const cal_fb* p, int32_t start, int32_t end);
/* FREE and BUSY periods of one calendar over [start, end] from its events (sorted in
 * place); events the calendar's attendee address declined or delegated are free.
 * 0; 1 events or out NULL; 2 out of memory. */
OVK_EXPORT int cal_fb_generate_fblist_from_events(array_t* events, array_t** out, int32_t start,
                                                  int32_t end, const char* address);
/* Merges busy periods (sorted in place) and adds the free gaps over [start, end].
 * 0; 1 busy or out NULL; 2 out of memory. */
OVK_EXPORT int cal_fb_compress_and_create_new_freebusy_list_from_busy_list(array_t* busy,
                                                                          int32_t start,
                                                                          int32_t end,
                                                                          array_t** out);
/* Adds the free gaps of a list of busy periods sorted by start, then sorts it again.
 * 0; 1 NULL list; 2 out of memory. */
OVK_EXPORT int insert_free_periods(array_t* list, int32_t start, int32_t end);

/* ---- Miscellaneous information ------------------------------------------------ */

OVK_EXPORT cal_miscinfo* cal_miscinfo_new(void);
/* Appends a copy of calid to list which (0 owned, 1 subscribed); 1 when calid is NULL,
 * which is neither 0 nor 1, or memory runs out; else 0. */
OVK_EXPORT int cal_miscinfo_insertCalendar(cal_miscinfo* info, const char* calid, int which);
OVK_EXPORT void cal_miscinfo_free_and_destroy(cal_miscinfo** info);

/* ---- Sort functions over two element slots (NULL records first) --------------- */

OVK_EXPORT int cal_fb_sort_compare(const void* a, const void* b);
OVK_EXPORT int cal_fb_compare(const void* a, const void* b);
OVK_EXPORT int cal_vfreebusy_sort_compare(const void* a, const void* b);
OVK_EXPORT int cal_vfreebusy_sort_compare_by_calid(const void* a, const void* b);
/* Start ascending; equal starts: end descending (the longer event first). */
OVK_EXPORT int cal_fb_event_compare(const void* a, const void* b);
/* Two calendar-id strings, byte order. */
OVK_EXPORT int cal_compare_by_calid(const void* a, const void* b);

OVK_END_C

#endif
