/*
 * libstewardops: the delete-log purge of the administration context. Conventions of
 * zradm.h.
 */
#ifndef STEWARDOPS_ZRADM_RENAME_H
#define STEWARDOPS_ZRADM_RENAME_H

#include "zradm.h"

OVK_BEGIN_C

struct dbut_handle;

/* Purges the delete-log entries recorded in the context's time range (an end of 0
 * becomes the end of the current second, kept in the context); the count in verbose mode. */
OVK_EXPORT int zradm_purge_deletelog(zradm_handle* context, struct dbut_handle* db);

OVK_END_C

#endif
