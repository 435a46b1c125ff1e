/*
 * libtoolbox: the processors of the machine for the services that bind their worker
 * processes to processors. Safe from any thread.
 */
#ifndef TOOLBOX_CALCPU_H
#define TOOLBOX_CALCPU_H

#include <sys/types.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* Fills ids (up to max) with the ids of the online processors this process may run
 * on; *count their number. 0. */
OVK_EXPORT int FindAllProcessorsID(int* count, long* ids, int max);
/* Binds process pid to processor cpu: 0, or -1 with errno set. */
OVK_EXPORT int processor_bind(pid_t pid, long cpu);

OVK_END_C

#endif
