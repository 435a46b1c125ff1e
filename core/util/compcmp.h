/*
 * libcommonops: small shared functions over the calendar records: comparison
 * functions for the pointer array's sort and locate operations, the texts of the
 * alarm-action, status, method and transparency codes, the time-zone data records
 * and their release, the attendee lookup by address, the current time, and the
 * output-format descriptor.
 *
 * Conventions:
 * - Sort functions (array_compare_fn) receive the addresses of two list elements,
 *   that is pointers to the record pointers; the result is negative, 0 or positive
 *   as strcmp's. A NULL record sorts first: two NULLs are equal.
 * - Release functions take the address of the caller's pointer, free everything the
 *   record owns and set the pointer to NULL.
 * - Nothing here keeps state or takes a lock.
 */
#ifndef COMMONOPS_COMPCMP_H
#define COMMONOPS_COMPCMP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Codes and their texts -------------------------------------------------- */

/* Method codes of the output formats (a numbering of their own, beside the method
 * half of the component state word). */
typedef enum eCAL_FMT_METHOD {
  eCAL_FMT_METHOD_PUBLISH = 0,
  eCAL_FMT_METHOD_REQUEST = 1,
  eCAL_FMT_METHOD_REFRESH = 2,
  eCAL_FMT_METHOD_CANCEL = 3,
  eCAL_FMT_METHOD_ADD = 4,
  eCAL_FMT_METHOD_REPLY = 5,
  eCAL_FMT_METHOD_COUNTER = 6,
  eCAL_FMT_METHOD_DECLINECOUNTER = 7
} eCAL_FMT_METHOD;

/* Status codes: the status field of a component's flags. */
#define CAL_STATUS_CONFIRMED 0
#define CAL_STATUS_CANCELLED 1
#define CAL_STATUS_TENTATIVE 2
#define CAL_STATUS_NEEDSACTION 3
#define CAL_STATUS_COMPLETED 4
#define CAL_STATUS_INPROCESS 5
#define CAL_STATUS_DRAFT 6
#define CAL_STATUS_FINAL 7

/* Alarm action codes. */
#define CAL_ACTION_EMAIL 0
#define CAL_ACTION_AUDIO 1
#define CAL_ACTION_DISPLAY 2
#define CAL_ACTION_PROCEDURE 3
#define CAL_ACTION_FLASHING 4

/* Transparency codes. */
#define CAL_TRANSP_OPAQUE 0
#define CAL_TRANSP_TRANSPARENT 1

/* Each writes the code's text into buffer and returns 0; returns 1 and writes
 * nothing when buffer is NULL, size is below the function's minimum (10, 13, 15 and
 * 12), the code is unknown, or the text with its NUL does not fit size. */
OVK_EXPORT int comp_util_ActionToString(int code, char* buffer, size_t size);
OVK_EXPORT int comp_util_StatusToString(int code, char* buffer, size_t size);
OVK_EXPORT int comp_util_MethodToString(int code, char* buffer, size_t size);
OVK_EXPORT int comp_util_TranspToString(int code, char* buffer, size_t size);

/* ---- Comparison functions ---------------------------------------------------- */

/* Attendees (CALDB_ATTENDEE** elements): by calendar address, then calendar id; case
 * counts; an absent string sorts before any string. */
OVK_EXPORT int comp_util_attendee_compare(const void* a, const void* b);
/* Attendees without a common name first, then by common name, then by calendar
 * address (case counts). */
OVK_EXPORT int comp_util_attendee_compare_for_display(const void* a, const void* b);
/* Events (CALDB_VEVENT** elements): recurring masters first; then start, end (signed,
 * ascending), uid (absent first). */
OVK_EXPORT int comp_util_vEvent_compare(const void* a, const void* b);
/* Todos (CALDB_VTODO** elements): masters first; not completed before completed,
 * then completed time; with a due time before without, then due time; then uid. */
OVK_EXPORT int comp_util_vTodo_compare(const void* a, const void* b);
/* By calendar id (case counts) when both have one; when equal or either lacks one,
 * as comp_util_vEvent_compare / comp_util_vTodo_compare. */
OVK_EXPORT int comp_util_vEvent_compare_by_calid(const void* a, const void* b);
OVK_EXPORT int comp_util_vTodo_compare_by_calid(const void* a, const void* b);
/* Calendar properties (CALDB_CALPROPS** elements) by calendar id; none first. */
OVK_EXPORT int comp_util_calprops_compare(const void* a, const void* b);
/* Two components themselves (CALDB_COMPONENT*, the head of events and todos): equal
 * when neither has a uid nor a recurrence id; else by uid (absent first), then by
 * recurrence id (signed, ascending; 0 first). Fits array_locate. */
OVK_EXPORT int comp_util_vComponent_compare_by_uid_rid(const void* a, const void* b);

/* ---- Lookup and time --------------------------------------------------------- */

/* The first attendee of attendees (CALDB_ATTENDEE* elements) whose calendar address
 * equals address ignoring case; borrowed from the list. NULL when none, for a NULL
 * address or an empty or NULL list. */
OVK_EXPORT CALDB_ATTENDEE* comp_util_GetAttendee(const array_t* attendees, const char* address);

/* The current time in seconds; also stored through t when t is not NULL. */
OVK_EXPORT time_t calutil_Time(time_t* t);

/* ---- Time-zone data records --------------------------------------------------- */

/* One observance (STANDARD or DAYLIGHT part) of a time zone. */
typedef struct CALDB_VZONE {
  int32_t start;      /* DTSTART */
  int32_t offsetfrom; /* TZOFFSETFROM, signed minutes */
  int32_t offsetto;   /* TZOFFSETTO, signed minutes */
  int32_t word1;
  int32_t word2;
  int32_t word3;
  int32_t word4;
  int32_t word5;
  array_t* rdates;   /* RDATE times stored as values: the elements are not freed */
  array_t* rrules;   /* string lists from here on, elements owned */
  array_t* tznames;
  array_t* comments;
  array_t* xprops;
} CALDB_VZONE;

/* A time zone (VTIMEZONE). */
typedef struct CALDB_VTIMEZONE {
  int32_t lastmod; /* LAST-MODIFIED */
  int32_t word1;
  char* tzid;
  char* tzurl;
  array_t* xprops; /* string list, elements owned */
} CALDB_VTIMEZONE;

/* Free the record and what it owns; set *holder to NULL. 0, also for a NULL address
 * or a holder that holds NULL. */
OVK_EXPORT int comp_util_FreeZone(CALDB_VZONE** zone);
OVK_EXPORT int comp_util_FreeTimeZone(CALDB_VTIMEZONE** timezone);

/* ---- Output-format descriptor -------------------------------------------------- */

/*
 * What the output translators read, 38 word-size members (numbered from 1 in the
 * comments). cal_emit_SetupCompFmt of the translator dispatch fills it from an access
 * store and positional values and borrows every text it stores; a descriptor that
 * owns its texts (members 2, 4, 5, 6, 11, 12) is released with cal_compfmt_Free.
 */
typedef struct cal_compfmt {
  intptr_t part;           /* 1: CAL_COMPFMT_WHOLE, or the part of a reply written in parts */
  char* str2;              /* 2 */
  intptr_t stamp;          /* 3: the reply's time stamp; 0: the time of writing */
  char* userid;            /* 4: the caller's user id, or "anonymous" */
  char* sessionid;         /* 5: session id ("id") */
  char* calid;             /* 6: calendar id to report, or "anonymous" */
  intptr_t relaxdomain;    /* 7: relax-document-domain flag */
  intptr_t hasstore;       /* 8: 1 when an access store was given */
  intptr_t statindex;      /* 9: index of the error statistics line */
  intptr_t brief;          /* 10: short script constructors and masks */
  char* language;          /* 11: the session language tag */
  char* tzid;              /* 12: time-zone id of the request */
  char* tzidout;           /* 13: output time-zone id */
  intptr_t calcount;       /* 14: number of calendars found (statistics) */
  intptr_t events;         /* 15: events were asked for */
  intptr_t todos;          /* 16: todos were asked for */
  intptr_t errorno;        /* 17: error number of the reply */
  intptr_t rangestart;     /* 18: start of the requested range */
  intptr_t rangeend;       /* 19: end of the requested range */
  intptr_t components;     /* 20: render fetched components */
  intptr_t loginfailed;    /* 21: render only the login-failure reply */
  intptr_t statkind;       /* 22: statistics kind of the script reply */
  intptr_t maxresults;     /* 23: maximum-result count (statistics) */
  intptr_t word24;         /* 24 */
  intptr_t noenvelope;     /* 25: leave out head and tail */
  intptr_t earliererrors;  /* 26: write the earlier-error list */
  intptr_t calerrors;      /* 27: write per-calendar error numbers */
  intptr_t exportform;     /* 28: one calendar wrapper for all calendars */
  intptr_t busyonly;       /* 29: free/busy without FREE periods */
  intptr_t expanded;       /* 30: expanded recurrences */
  intptr_t alarmform;      /* 31: alarm-trigger form 0-4 */
  intptr_t attendeeform;   /* 32: attendee and organizer form */
  intptr_t plain;          /* 33: leave out state and bookkeeping fields */
  intptr_t detail;         /* 34: detail level 0-2 */
  intptr_t filenameflag;   /* 35 */
  char* filename;          /* 36 */
  intptr_t filesize;       /* 37 */
  intptr_t nocalprops;     /* 38: no calendar properties, no per-calendar errors */
} cal_compfmt;

/* The parts of a reply written in parts (member 1): the opening (envelope head,
 * calendar lists, earlier errors, calendar properties, zones), any number of component
 * parts (the container's events, todos and free/busy records) and the closing (the
 * per-calendar error numbers, envelope tail). The parts share one time stamp (member
 * 3). The XML translator, which writes each calendar in turn, also has a calendar
 * opening and closing around each calendar's component parts. */
#define CAL_COMPFMT_WHOLE 0
#define CAL_COMPFMT_OPENING 1
#define CAL_COMPFMT_COMPONENTS 2
#define CAL_COMPFMT_CLOSING 3
#define CAL_COMPFMT_CALENDAR_OPENING 4
#define CAL_COMPFMT_CALENDAR_CLOSING 5

/* A zero-filled descriptor, or NULL when memory runs out; caller owns it. */
OVK_EXPORT cal_compfmt* cal_compfmt_new(void);
/* 1 for a NULL address, 2 when it holds NULL; else frees the texts of members 2, 4,
 * 5, 6, 11 and 12 and the descriptor, sets *descriptor to NULL and returns 0. */
OVK_EXPORT int cal_compfmt_Free(cal_compfmt** descriptor);

OVK_END_C

#endif
