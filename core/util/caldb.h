/*
 * libcommonops: the calendar-database dispatch layer. Every calendar-database call
 * goes through these operations; on first use they bind to the DBFuncs table of
 * the first database plug-in the plug-in framework loaded (zrapi.h) and forward to
 * the slot of the same name, the caller's arguments unchanged. Results are the
 * plug-in's (caldb_records.h and the store define the records they pass).
 *
 * Without a database plug-in (or in test mode) every operation returns its fixed
 * result, given with each prototype, leaves out-parameters untouched and logs
 * nothing. Callers test the result against 0.
 *
 * db is the store's opaque database handle; NULL means its default database.
 * The layer takes no lock; binding is written once, with the same value by
 * whichever thread binds first.
 */
#ifndef CALDB_H
#define CALDB_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"
#include "zrapi_functable.h"

OVK_BEGIN_C

/* Write option of caldb_WriteComponent for the instances of one series written by one
 * request: more instances of the same series (calendar, uid, file) follow on this
 * thread. The store keeps the instance and answers 0; the series' write without the
 * option writes every kept instance and itself in one transaction, with one log
 * flush, and answers for all of them (nothing of the series is written on a failure).
 * The components stay the caller's and unchanged until that write. A calendar on
 * another back-end server takes each instance as a write of its own. */
#define CALDB_WRITE_SERIES_MORE 0x08000000u
/* With a NULL component: 0 when writes of a series are kept on this thread (none of
 * them is written yet), non-zero when none is kept. */
#define CALDB_WRITE_SERIES_HELD 0x01000000u
/* With a NULL component: gives up the series kept on this thread; nothing of it is
 * written. Answers 0. A scheduling-queue entry of the series' uid written on the thread
 * while the series is kept waits for it and is written in its transaction. */
#define CALDB_WRITE_SERIES_ABANDON 0x04000000u

/* Write option of caldb_WriteComponent for bulk writers: the write commits without
 * waiting for its log to reach the disk. caldb_WriteComponent(db, NULL, NULL,
 * CALDB_WRITE_DEFER_FLUSH) then flushes the log once for every write before it, and
 * only its 0 makes them durable. A calendar on another back-end server writes as
 * without the option. */
#define CALDB_WRITE_DEFER_FLUSH 0x04000000u

/* Delete option of caldb_DeleteComponent with a component: the stored component is kept,
 * and the delete answers 10006, when its sequence is higher than the given one's (a
 * later version replaced the one the caller read). */
#define CALDB_DELETE_NOT_NEWER 0x00100000u

/* Binds to the first database plug-in when not bound yet; 1 when bound, 0 when no
 * database plug-in is loaded. */
OVK_EXPORT int check_db(void);
/* 0 in test mode, else check_db(). */
OVK_EXPORT int check_plugins(void);
/* Test mode: every operation behaves as if no plug-in were loaded. */
OVK_EXPORT void caldb_EnablePluginTest(void);
OVK_EXPORT void caldb_DisablePluginTest(void);

/* Writes "caldb: <message>" to the default log with the logger level (3 error,
 * 7 debug, ...); the message is cut at 4095 characters. Returns 0. */
OVK_EXPORT int caldb_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* A Berkeley DB 5.3 result in the 4.2 numbering the system reports (not found
 * -30990, deadlock -30995, key exists -30996, old version -30989, run recovery
 * -30978, ...); every other value unchanged. */
OVK_EXPORT int caldb_MapBerkeleyCode(int code);

/* Forwarded operations; after each, its result without a plug-in. */
OVK_EXPORT void* caldb_GetCalDB(void);                                          /* NULL */
OVK_EXPORT int caldb_CloseDB(void* db);                                         /* -1 */
OVK_EXPORT int caldb_NewCalProps(void* db, const char* calid, CALDB_CALPROPS** out); /* -1 */
OVK_EXPORT int caldb_DeleteCalProps(void* db, const char* calid);               /* -1 */
OVK_EXPORT int caldb_DeleteDB(const char* path);                                /* -1 */
OVK_EXPORT int caldb_DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                 uint32_t flags, CALDB_COMPONENT* component);   /* -1 */
OVK_EXPORT int caldb_DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                     int32_t rid, uint32_t flags,
                                     CALDB_COMPONENT* component);               /* -1 */
OVK_EXPORT int caldb_QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id,
                                     CALDB_COMPQUERYDATA* query, array_t** out); /* 3 */
OVK_EXPORT int caldb_ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               uint32_t flags, CALDB_VEVENT** out);             /* -1 */
OVK_EXPORT int caldb_ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out); /* -1 */
OVK_EXPORT int caldb_LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               CALDB_CALPROPS* target, uint32_t flags);         /* -1 */
OVK_EXPORT int caldb_StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                                              caldb_alarm_callback callback);   /* -1 */
OVK_EXPORT int caldb_StopServerAlarmDispatch(void* db);                         /* -1 */
OVK_EXPORT int caldb_StartServerPurgeDeleteLogDispatch(void* db);               /* -1 */
OVK_EXPORT int caldb_StopServerPurgeDeleteLogDispatch(void* db);                /* -1 */
/* out_db NULL: open the default database. */
OVK_EXPORT int caldb_OpenDB(uint32_t flags, uint32_t option, const char* path,
                            void** out_db);                                     /* -1 */
OVK_EXPORT int caldb_GetDBVersion(void* db, char* buffer, unsigned int size);   /* -1 */
OVK_EXPORT int caldb_GetDBPluginVersion(void* db, char* buffer, unsigned int size); /* -1 */
OVK_EXPORT int caldb_ReloadPrefs(void* db);                                     /* -1 */
OVK_EXPORT int caldb_InitStatCounts(void* db);                                  /* -1 */
OVK_EXPORT int caldb_GetStats(void* db, DB_STATISTICS* stats, uint32_t flags);  /* -1 */
OVK_EXPORT int caldb_WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags); /* -1 */
OVK_EXPORT int caldb_WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                uint32_t flags);                                /* -1 */
OVK_EXPORT int caldb_WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                    uint32_t flags);                            /* -1 */
OVK_EXPORT int caldb_ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                   int32_t rid, uint32_t flags,
                                   CALDB_COMPONENT** out);                      /* -1 */
OVK_EXPORT int caldb_WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info,
                                   CALDB_GSE_ENTRY* entry);                     /* -1 */
OVK_EXPORT int caldb_ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query,
                                  CALDB_GSE_ENTRY** out);                       /* -1 */
OVK_EXPORT int caldb_DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query);      /* -1 */
OVK_EXPORT int caldb_QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query,
                                     array_t** out);                            /* -1 */
/* Does nothing without a plug-in. */
OVK_EXPORT void caldb_EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash);
OVK_EXPORT int caldb_GenerateGUID(CALDB_GUID* guid);                            /* -1 */
/* filter: non-zero keeps a calendar. */
OVK_EXPORT int caldb_ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                                  caldb_calprops_filter filter);                /* 1 */
OVK_EXPORT int caldb_QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                                    array_t** out);                             /* 1 */
OVK_EXPORT int caldb_SearchCalProps(void* db, const char* text, uint32_t option1,
                                    uint32_t option2, uint32_t option3,
                                    array_t** out);                             /* 1 */
OVK_EXPORT int caldb_ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                   uint32_t flags, CALDB_VEVENT** out);         /* -1 */
OVK_EXPORT int caldb_ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                  uint32_t flags, CALDB_VTODO** out);           /* -1 */
OVK_EXPORT int caldb_ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                        CALDB_DELETELOG_QUERYINFO* query,
                                        array_t** out);                         /* 3 */
OVK_EXPORT int caldb_WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                         CALDB_COMPONENT* component);           /* 3 */
OVK_EXPORT int caldb_DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                          CALDB_DELETELOG_ENTRY* entry);        /* 3 */
OVK_EXPORT int caldb_QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal,
                                           CALDB_DELETELOG_QUERYINFO* query,
                                           array_t** out);                      /* 3 */
OVK_EXPORT int caldb_GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time); /* 3 */
OVK_EXPORT int caldb_DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                uint32_t flags, CALDB_COMPONENT* component);    /* 1 */
OVK_EXPORT int caldb_ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              uint32_t flags, CALDB_VTODO** out);               /* 1 */
OVK_EXPORT int caldb_LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              CALDB_CALPROPS* target, uint32_t flags);          /* -1 */
OVK_EXPORT int caldb_WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo,
                               uint32_t flags);                                 /* 1 */
/* *out_buffer: the caller's, freed with free(). */
OVK_EXPORT int caldb_GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                                       uint32_t* out_length);                   /* 1 */
OVK_EXPORT int caldb_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                          const char* buffer, uint32_t length,
                                          const char** out_next);               /* 1 */
OVK_EXPORT int caldb_RecoverScanComponents(void* db, void* db2, int option);    /* -1 */
OVK_EXPORT int caldb_RecoverScanCalProps(void* db, void* db2, int option);      /* -1 */
OVK_EXPORT int caldb_CldvdMigrate(void* db, void* target, struct hashtable_s* map,
                                  struct PRFileDesc* report);                   /* -1 */
OVK_EXPORT int caldb_Rename(void* db, void* target, struct hashtable_s* map);   /* -1 */

OVK_END_C

#endif
