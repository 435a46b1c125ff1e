/*
 * zrledger: change notifications. Writers build a message (topic URL with the
 * calendar id, uid and recurrence id as URL-encoded query values, and a body that
 * renders the component) and put it on their environment's queue; one publisher
 * thread per environment publishes the messages, one at a time, to the notification
 * broker (service.ens.host, service.ens.port). The alarm dispatcher builds its alarm
 * messages here too.
 *
 * A message belongs to whoever holds it: the writer until it is queued, then the
 * queue, then the publisher thread; release it with caldb_ens_DeleteMessage.
 *
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_DBNOTIFY_H
#define ZRLEDGER_DBNOTIFY_H

#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct caldb_ens_message {
  char* url;
  char* body;      /* NUL after length bytes; NULL for calendar messages */
  uint32_t length; /* body bytes without the NUL */
} caldb_ens_message;

/* Kinds of change: the indexes of the environment's notification arrays. */
enum {
  CALDB_ENS_CREATEEVENT = 0,
  CALDB_ENS_DELETEEVENT,
  CALDB_ENS_MODIFYEVENT,
  CALDB_ENS_REFRESHEVENT,
  CALDB_ENS_REPLYEVENT,
  CALDB_ENS_CREATETODO,
  CALDB_ENS_DELETETODO,
  CALDB_ENS_MODIFYTODO,
  CALDB_ENS_REFRESHTODO,
  CALDB_ENS_REPLYTODO,
  CALDB_ENS_CREATECAL,
  CALDB_ENS_MODIFYCAL,
  CALDB_ENS_DELETECAL
};

/* The wait of every enqueue and dequeue, in milliseconds. */
extern const int gtiQTimeout;

/* component NULL: a calendar message (no body); alarm NULL: a component message;
 * both: an alarm message. contenttype NULL: the body is the component's binary
 * record. NULL when memory or the serialisation fails. */
caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* url,
                                        CALDB_COMPONENT* component, CALDB_VALARM* alarm,
                                        const char* contenttype);
/* Renders component (given calid when it has none) for contenttype into the body. */
void caldb_ens_FormatPayload(caldb_ens_message* message, const char* calid,
                             CALDB_COMPONENT* component, const char* contenttype);
void caldb_ens_DeleteMessage(caldb_ens_message* message);
/* 0 queued (the queue owns message); 1 not queued (the queue stayed full, or no
 * publisher runs): message stays with the caller. */
int caldb_ens_AddToQueue(DB_SUBSYSTEM* record, caldb_ens_message* message);
/* 0 with *message, or 12. */
int caldb_local_BuildEnsMessage(caldb_ens_message** message, const char* contenttype,
                                const char* url, const char* calid, CALDB_COMPONENT* component);
/* 0 once handed to the queue (a message the queue did not take is released);
 * 10010 without record, message or publisher (the message stays with the caller). */
int caldb_local_SendEnsMessage(DB_SUBSYSTEM* record, caldb_ens_message* message);
/* Queues a calendar message; 0, 10010 without publisher, 12. */
int caldb_local_QueueCalPropsEnsMessage(DB_SUBSYSTEM* record, const char* calid, const char* url,
                                        const char* contenttype);

/* Non-zero while the record's publisher is connected (writers queue only then). */
int caldb_ens_Publishing(DB_SUBSYSTEM* record);

/* ---- Publisher thread --------------------------------------------------------------- */

/* Non-zero when one of the nine create, delete and modify switches is on. */
int caldb_ens_Wanted(const DB_SUBSYSTEM* record);
/* Starts the publisher thread and waits, bounded, until its broker connection is up
 * or has failed; a broker that does not answer in time leaves the record without
 * notifications (logged). 0, or -1 when the thread could not be created. */
int caldb_ens_Start(DB_SUBSYSTEM* record);
/* Ends the thread (after the record's stop flag was seen or the connection failed)
 * and waits for it. */
void caldb_ens_Stop(DB_SUBSYSTEM* record);
void caldb_ens_ThreadMain(void* record);

/* ---- What the component and calendar writes publish -------------------------------- */

/* After a committed write of component to cal: existed and raised say whether it was
 * stored before and whether its sequence grew. */
void caldb_pvt_NotifyComponentWrite(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                    CALDB_COMPONENT* component, int existed, int raised);
/* Non-zero when a delete of a component of type should keep a copy to publish. */
int caldb_pvt_NotifyDeleteWanted(DB_SUBSYSTEM* record, int type);
/* After a successful delete: publishes copy (the stored component, CANCEL and
 * COMPLETED) with the source and triggered-by texts of given (may be NULL). */
void caldb_pvt_NotifyComponentDelete(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                     CALDB_COMPONENT* copy, const CALDB_COMPONENT* given);
/* Non-zero when the kind of calendar change is switched on. */
int caldb_pvt_NotifyCalPropsWanted(DB_SUBSYSTEM* record, int kind);
/* Queues the calendar message of a calendar-properties write or delete. */
void caldb_pvt_NotifyCalProps(DB_SUBSYSTEM* record, const char* calid, int kind);

#ifdef __cplusplus
}
#endif

#endif
