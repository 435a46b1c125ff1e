/*
 * zrledger: the head of the alarm queue (ovk50alarms.db) and the alarm dispatcher
 * that delivers due alarms, by mail or as event notifications. The queue's writers
 * (the component write and delete) are in compstore.h.
 *
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_ALARMS_H
#define ZRLEDGER_ALARMS_H

#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"
#include "dbkeys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A question the dispatcher asks its starter about a user. */
struct CALDB_EXTERNAL_INFO_QUERY {
  int32_t iQueryKind; /* CALDB_INFO_* */
  const char* pUserID; /* borrowed */
  char* pResult;       /* filled by the callback; taken over by the asker */
};
#define CALDB_INFO_LANGUAGE 1

/* Delivery status of an alarm (low 16 bits of its store flags, signed). */
#define CALDB_ALARM_PENDING 0
#define CALDB_ALARM_RETRY (-5)
int caldb_pvt_AlarmDeliveryStatus(const CALDB_VALARM* alarm);
void caldb_pvt_SetAlarmDeliveryStatus(CALDB_VALARM* alarm, int status);

/* The head of the queue: the component read from the store (*component, the
 * caller's), the alarm inside its alarm list, the calendar properties of its calendar
 * (*cal, the caller's; left alone when the component has a calendar id), its hash
 * and the record's queue time. Orphaned records on the way are removed. 0, or the
 * error that ended the read (-30990 for an empty queue). */
int caldb_GetNextAlarmFromQueue(DB_SUBSYSTEM* record, CALDB_CALPROPS** cal,
                                CALDB_COMPONENT** component, CALDB_VALARM** alarm,
                                CALDB_COMP_HASH* hash, int32_t* trigger);
/* New calendar properties by the calendar-id digest: 0, the read's error, or 12. */
int caldb_ReadCalPropsFromIDHash(DB_SUBSYSTEM* record, const uint8_t digest[CALDB_HASH_SIZE],
                                 CALDB_CALPROPS** cal);

/* ---- Dispatcher ------------------------------------------------------------------- */

/* 0 started; 1 not started (in time); 2 one runs already; 3 no mail host. */
int caldb_pvt_StartServerAlarmDispatch(DB_SUBSYSTEM* record, const char* host, uint32_t port,
                                       caldb_alarm_callback callback);
/* 2 when none runs; 0 once it has ended. */
int caldb_pvt_StopServerAlarmDispatch(DB_SUBSYSTEM* record);
void caldb_AlarmDispatchThreadMain(void* record);
/* Records the delivery status already set on the worker's alarm by rewriting its
 * component (which queues the alarm again by its status); status is not used. 0 or the
 * error of reading the calendar properties or of the write. */
int caldb_UpdateAlarmDeliveryStatus(void* worker, int status);
/* A component's language: its own, its calendar's, or the primary owner's preferred
 * one as the callback answers. 0 or the callback's error. */
int caldb_pvt_EnsureLangForComp(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                caldb_alarm_callback callback);

#ifdef __cplusplus
}
#endif

#endif
