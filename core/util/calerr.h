/*
 * libcommonops: error records. Calendar operations report per-calendar and
 * per-component outcomes as lists (array_t) of ac_err records; the scheduling engine
 * reports double bookings as ac_gse_err records holding double_book_err records; the
 * web interface collects display_error_entry records.
 *
 * Conventions: every string member is an owned heap copy or NULL. Creation functions
 * return NULL when memory runs out. Release functions take the address of the
 * holder, free the record and everything it owns, and set the holder to NULL; a NULL
 * address or holder is ignored. The _FreeList functions return 1 for a NULL address,
 * 2 when it holds NULL, else free every record and the list and return 0. Sort
 * functions receive the addresses of two list elements; NULL records sort first.
 */
#ifndef COMMONOPS_CALERR_H
#define COMMONOPS_CALERR_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Double bookings found while scheduling: a list of double_book_err records. */
typedef struct ac_gse_err {
  array_t* list;
} ac_gse_err;

/* One double-booked calendar: conflict dates are start times stored as values. */
typedef struct double_book_err {
  char* calid;
  array_t* dates;
} double_book_err;

/* One outcome for one calendar or component. */
typedef struct ac_err {
  char* calid;
  int32_t error;      /* 0 success, else the operation's error number */
  int32_t earlier;    /* belongs to the earlier-error list */
  int32_t component;  /* concerns one component */
  int32_t order;      /* sort key among earlier errors */
  int32_t operation;  /* 0 store, 1 delete, 2-6 the callers' own */
  int32_t detail;     /* deletions: non-zero when by range */
  int32_t type;       /* component type code */
  int32_t further;
  array_t* list;      /* elements not owned */
  char* uid;          /* filled by the caller after creation */
  char* rid;
  int32_t ridmodifier; /* 2 this and future, 3 this and prior */
  ac_gse_err* gse;    /* owned copy, or NULL */
} ac_err;

/* One error line of a web page. */
typedef struct display_error_entry {
  char* text1;    /* first key text, e.g. a component uid or "0" */
  int32_t number1; /* first key number, e.g. a recurrence id */
  char* text2;    /* second key text: the user, attendee or calendar */
  int32_t code;
  int32_t count;  /* 1 when created */
  int32_t detail; /* -1 when there is none */
  char* key;      /* "%s-%d-%s-%d" of text1, number1, text2, code */
  int32_t mark;
  int32_t further;
} display_error_entry;

/* ---- ac_err ------------------------------------------------------------------- */

/* A record with a copy of calid, the eight numbers, and a copy of gse_errors; NULL
 * when memory runs out or calid is NULL. */
OVK_EXPORT ac_err* ac_err_new(const char* calid, int32_t error, int32_t earlier, int32_t component,
                              int32_t order, int32_t operation, int32_t detail, int32_t type,
                              int32_t further, const ac_gse_err* gse_errors);
OVK_EXPORT ac_err* ac_err_new_with_calid(const char* calid, int32_t error);
OVK_EXPORT ac_err* ac_err_new_earlier_err_with_calid(const char* calid, int32_t error);
/* Frees the record with its strings and scheduling errors; the list's elements stay. */
OVK_EXPORT void ac_err_free(ac_err** err);
OVK_EXPORT int ac_err_FreeList(array_t** list);
/* Records without a calendar id first, then by calendar id (case counts). */
OVK_EXPORT int ac_err_compare_by_calid(const void* a, const void* b);
/* Earlier errors first, then component errors first, then by order number, then by
 * operation code (signed, ascending). */
OVK_EXPORT int ac_err_compare_by_earlier_no(const void* a, const void* b);
/* The index of the first record at or after start whose calendar id differs from
 * calid (case counts), or the list's count; start itself when start is not below the
 * count. */
OVK_EXPORT int ac_err_getEndIndex(const array_t* list, const char* calid, int start);

/* ---- ac_gse_err and double_book_err --------------------------------------------- */

OVK_EXPORT ac_gse_err* ac_gse_err_new(void);
/* Copies of every double_book_err of gse; NULL for NULL gse or no memory. When one
 * copy fails the record keeps no list. */
OVK_EXPORT ac_gse_err* ac_gse_err_makecopy(const ac_gse_err* gse);
OVK_EXPORT void ac_gse_err_free(ac_gse_err** gse);
OVK_EXPORT int ac_gse_err_FreeList(array_t** list);

/* A record with a copy of calid (NULL stays NULL) and no conflict dates. */
OVK_EXPORT double_book_err* double_book_err_new(const char* calid);
/* Also copies the conflict dates into a new list of the same values. */
OVK_EXPORT double_book_err* double_book_err_new_and_copy_dates(const char* calid,
                                                               const array_t* dates);
OVK_EXPORT double_book_err* double_book_err_makecopy(const double_book_err* err);
OVK_EXPORT void double_book_err_free(double_book_err** err);
OVK_EXPORT int double_book_err_FreeList(array_t** list);

/* ---- display_error_entry ------------------------------------------------------- */

/* Copies of both texts, count 1, mark 0 and the key; NULL when memory runs out or
 * either text is NULL. */
OVK_EXPORT display_error_entry* display_error_entry_new(const char* text1, int32_t number1,
                                                        const char* text2, int32_t code,
                                                        int32_t detail, int32_t further);
/* A new record from entry's texts, numbers, code, detail and count; further 0. */
OVK_EXPORT display_error_entry* display_error_entry_makecopy(const display_error_entry* entry);
OVK_EXPORT void display_error_entry_free(display_error_entry** entry);
OVK_EXPORT int display_error_entry_FreeList(array_t** list);
/* The key text, a new copy (caller frees); "" when either text is NULL; at most 1023
 * characters. NULL only when memory runs out. */
OVK_EXPORT char* display_error_entry_createHashValue(const char* text1, int32_t number1,
                                                     const char* text2, int32_t code);
/* By key (case counts); NULL records and records without a key first. */
OVK_EXPORT int display_error_entry_compare_by_hashkey(const void* a, const void* b);
OVK_EXPORT int Compare_display_error_entry(const display_error_entry* a,
                                           const display_error_entry* b);
/* key: the address of a key text; entry: the address of a list element (fits
 * array_bsearch). A NULL key sorts before any record, a NULL record after any key. */
OVK_EXPORT int display_error_entry_key_compare(const void* key, const void* entry);

OVK_END_C

#endif
