/*
 * libledgerbase: the alarm dispatcher of the format-5 edition. Its start, stop, the
 * head of the queue and the language of a component are the store's operations of
 * alarms.h under their ovk5_ names; the dispatcher runs until stopped or until
 * ovk5_pvt_CloseDB. Only alarms whose type word is 0 are delivered: another type, or
 * a message that cannot be built, is logged and left in the queue, and the queue is
 * looked at again after the polling interval.
 */
#ifndef OVK5_OVK5ALARM_H
#define OVK5_OVK5ALARM_H

#include "alarms.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The timer's work: the head of the queue taken and, when due, dispatched. */
OVK_EXPORT void caldb_AlarmDispatchThreadWork(void* worker);
/* Delivers the worker's due alarm by the dispatch type and arms the timer again. */
OVK_EXPORT void ovk5_pvt_DispatchAlarm(void (*work)(void*), void* worker);

OVK_END_C

#endif
