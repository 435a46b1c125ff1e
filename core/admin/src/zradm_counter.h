/*
 * libstewardops: listing the statistics registry that the daemons keep their counter
 * objects in, for the statistics tool. Conventions of zradm.h; listings go to the
 * output channel, failures to the error channel.
 */
#ifndef STEWARDOPS_ZRADM_COUNTER_H
#define STEWARDOPS_ZRADM_COUNTER_H

#include "zradm.h"

OVK_BEGIN_C

/* Subsystem mask bits. */
#define ZRADM_COUNTER_ALARM 1
#define ZRADM_COUNTER_AUTH 2
#define ZRADM_COUNTER_DB 4
#define ZRADM_COUNTER_DISK 8
#define ZRADM_COUNTER_GSE 16
#define ZRADM_COUNTER_HTTP 32
#define ZRADM_COUNTER_RESPONSE 64
#define ZRADM_COUNTER_SESS 128
#define ZRADM_COUNTER_WCAP 256

/* 0 when the counter library is ready. */
OVK_EXPORT int zradm_counter_init(void);
/* The default registry name, or NULL. Caller frees with free(). */
OVK_EXPORT char* zradm_counter_get_registry(void);
/* The registry's summary and the subsystems it holds: 1, or 0 (printed). */
OVK_EXPORT int zradm_counter_list_registry(zradm_handle* context, const char* registry);
/* The counters of the subsystems of mask, count times (-1 none, 0 once) with delay
 * seconds after each listing: 1, or 0 (printed). */
OVK_EXPORT int zradm_counter_list_counters(zradm_handle* context, const char* registry,
                                           int mask, int count, int delay);
/* Prints one counter of instance for the library's walk (argument: the context); 0. */
OVK_EXPORT int zradm_counter_list_callback(const char* instance, void* context,
                                           const char* object, const char* counter, int type,
                                           const void* value, unsigned int size);

OVK_END_C

#endif
