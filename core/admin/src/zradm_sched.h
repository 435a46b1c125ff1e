/*
 * libstewardops: listing and deleting entries of the group scheduling engine's queue,
 * selected by the context's calendar id and the selection below. Conventions of
 * zradm.h; the selection is 0 or NULL unless set. The database is the caller's, held
 * open.
 */
#ifndef STEWARDOPS_ZRADM_SCHED_H
#define STEWARDOPS_ZRADM_SCHED_H

#include "zradm.h"

OVK_BEGIN_C

struct dbut_handle;

/* Numbers: 1. The uid is copied (NULL clears); 1. */
OVK_EXPORT int zradm_sched_set_listCount(zradm_handle* context, unsigned int count);
OVK_EXPORT int zradm_sched_set_offset(zradm_handle* context, unsigned int offset);
OVK_EXPORT int zradm_sched_set_sequenceNumber(zradm_handle* context, unsigned int sequence);
OVK_EXPORT int zradm_sched_set_startPosition(zradm_handle* context, unsigned int position);
OVK_EXPORT int zradm_sched_set_compUid(zradm_handle* context, const char* uid);
/* ISO 8601 basic date-times (a time without "Z" is UTC); NULL or "0" leave the field.
 * 1, or 0 when the text does not convert. */
OVK_EXPORT int zradm_sched_set_startTime(zradm_handle* context, const char* text);
OVK_EXPORT int zradm_sched_set_endTime(zradm_handle* context, const char* text);
OVK_EXPORT int zradm_sched_set_scheduleTime(zradm_handle* context, const char* text);
OVK_EXPORT int zradm_sched_set_recurid(zradm_handle* context, const char* text);

/* Prints the selected entries on the output channel (in full when verbose): the
 * queue reader's result, 0 on success. */
OVK_EXPORT int zradm_sched_print_list(zradm_handle* context, struct dbut_handle* db);
/* Deletes the selected entries; *count the number deleted. 1, or 0 (printed). */
/* The number of entries the last zradm_sched_print_list printed. */
OVK_EXPORT long zradm_sched_get_listed(zradm_handle* context);
OVK_EXPORT int zradm_sched_delete(zradm_handle* context, struct dbut_handle* db, long* count);

OVK_END_C

#endif
