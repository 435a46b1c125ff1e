/*
 * libledgerlegacy: read access to a legacy (version "1.0.0") calendar database.
 *
 * One database per process; its state is gCalDB. The source directory is only read:
 * the open copies the store's files (caldb.conf, the four database files and the
 * log files) into a private working directory under $TMPDIR (or /tmp) and runs the
 * Berkeley DB environment there, so region files, recovery, checkpoints and log
 * removal touch the copy alone. CloseDB removes the copy.
 *
 * Results are 0 on success, the library's codes (ovk2.h), Berkeley DB's codes or
 * NSPR's thread codes. Records handed out are owned by the caller and released with
 * the release operations of ovk2.h. A calendar-properties argument must carry its
 * calIdHash. Reads may run on several threads; open and close run on one.
 */
#ifndef OVK2DB_H
#define OVK2DB_H

#include <db.h>
#include <prmon.h>
#include <stdint.h>

#include "array.h"
#include "ovk2.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Thread bits of ovk2_pvt_OpenDB. */
#define OVK2_THREAD_CHECKPOINT 1u
#define OVK2_THREAD_DEADLOCK 2u

/* Selection bits of ovk2_pvt_GetStats. */
#define OVK2_STATS_FILESIZE 1u
#define OVK2_STATS_CALENDARS 2u
#define OVK2_STATS_EVENTS 4u
#define OVK2_STATS_TODOS 8u
#define OVK2_STATS_ALARMS 16u

/* Search attributes and modes of ovk2_pvt_SearchCalProps. */
#define OVK2_SEARCH_CALID 1u
#define OVK2_SEARCH_NAME 2u
#define OVK2_SEARCH_OWNERS 4u
#define OVK2_SEARCH_CONTAINS 0u
#define OVK2_SEARCH_BEGINS 1u
#define OVK2_SEARCH_ENDS 2u
#define OVK2_SEARCH_EQUALS 3u

/* The version text of caldb.conf's key caldb.version. */
#define OVK2_DB_VERSION "1.0.0"
#define OVK2_DB_VERSION_SUFFIX " [BerkeleyDB]"

/* How many links one read follows before it gives up (a cycle of links). */
#define OVK2_MAX_LINK_DEPTH 16

typedef struct oVK2_CALDB {
  DB_ENV* pDBEnv;
  DB* pEventDB;
  DB* pToDoDB;
  DB* pCalPropsDB;
  DB* pAlarmDB;
  uint32_t iCheckpointInterval; /* seconds */
  char* pHomeDir;               /* the source directory */
  int32_t bTransactions;
  int32_t bStop;
  int32_t bServerAlarms;
  int32_t bDebugCheckpointing;
  int32_t bCircularLogging;
  int32_t iRunningThreads; /* changed atomically */
  int32_t iTraceLevel;
  int32_t iAlarmThreads;
  PRMonitor* pEventMonitor;
  PRMonitor* pToDoMonitor;
  PRMonitor* pCalPropsMonitor;
  PRMonitor* pAlarmMonitor;
  uint32_t aCounters[8];
  int32_t bAlarmStop;
  int32_t bCounters;
} oVK2_CALDB;

OVK_EXPORT extern oVK2_CALDB gCalDB;
/* "events.db", "todos.db", "calprops.db", "alarms.db", "caldb.conf" and the names of
 * the shared regions; NULL-terminated. */
OVK_EXPORT extern const char* const ovk2_asDBFiles[10];

/* Filters of the scans: non-zero keeps the record. */
typedef int (*ovk2_CalPropsFilter)(oVK2_CALPROPS* calprops, void* argument);
typedef int (*ovk2_EventFilter)(oVK2_VEVENT* event, void* argument);
typedef int (*ovk2_ToDoFilter)(oVK2_VTODO* todo, void* argument);

/* Argument of ovk2_SearchCalPropsCompare. */
typedef struct oVK2_SEARCH_ARG {
  const char* pPattern;
  uint32_t iAttributes;
  uint32_t iMode;
} oVK2_SEARCH_ARG;

/* Argument of the range filters. */
typedef struct oVK2_RANGE_ARG {
  uint32_t iFlags;
  int32_t dtStart;
  int32_t dtEnd;
} oVK2_RANGE_ARG;

/* ---- Open, close, version, statistics ------------------------------------------ */

/* home: the source directory, NULL for caldb.berkeleydb.homedir.path. With
 * DB_RECOVER or DB_RECOVER_FATAL among flags only recovery runs (on the copy) and
 * the database is closed again: the close result. */
OVK_EXPORT int ovk2_pvt_OpenDB(uint32_t threads, uint32_t flags, const char* home);
/* Stops the threads, closes files and environment, removes the working copy; the
 * environment's close result (0 when closed already). */
OVK_EXPORT int ovk2_pvt_CloseDB(void);
/* 0; 1 no home directory; 2 caldb.conf unreadable. buffer gets caldb.version's value
 * (cut to size), "" without one. */
OVK_EXPORT int ovk2_pvt_GetDBVersion(char* buffer, uint32_t size);
/* 0 (also for NULL); 1 calendar cursor not opened; 12 event or todo cursor. */
OVK_EXPORT int ovk2_pvt_GetStats(oVK2_DB_STATISTICS* stats, uint32_t bits);
/* 2: no alarm thread runs. */
OVK_EXPORT int ovk2_pvt_StopServerAlarmDispatch(void);
OVK_EXPORT int ovk2_pvt_InitializeDBCounters(void);

/* Environment and files, the steps of ovk2_pvt_OpenDB. */
OVK_EXPORT DB_ENV* ovk2_InitializeEnvironment(uint32_t recovery, int* error);
OVK_EXPORT int ovk2_OpenAllDBFiles(uint32_t flags);
OVK_EXPORT int ovk2_CloseAllDBFiles(void);
OVK_EXPORT int ovk2_pvt_OpenDBCore(DB** db, const char* name, uint32_t flags,
                                   int (*compare)(DB*, const DBT*, const DBT*));
OVK_EXPORT int ovk2_pvt_InitDB(DB** db, int (*compare)(DB*, const DBT*, const DBT*));
OVK_EXPORT int ovk2_pvt_CloseDBFile(DB** db);
OVK_EXPORT void ovk2_CheckpointThreadMain(void* state);
OVK_EXPORT void ovk2_DeadlockThreadMain(void* state);
OVK_EXPORT int ovk2_pvt_SpawnThread(void (*main)(void*));

/* ---- Keys ------------------------------------------------------------------------ */

/* MD5 (RFC 1321) of text without its NUL. */
OVK_EXPORT void ovk2_pvt_MD5Hash(const char* text, uint8_t out[OVK2_HASH_SIZE]);
OVK_EXPORT int ovk2_pvt_IdCompare(const void* a, const void* b);
/* Bytewise order: calendar digest, uid digest, big-endian recurrence id. */
OVK_EXPORT int EventKeyCompare(DB* db, const DBT* a, const DBT* b);
OVK_EXPORT int CalPropsKeyCompare(DB* db, const DBT* a, const DBT* b);
OVK_EXPORT int AlarmKeyCompare(DB* db, const DBT* a, const DBT* b);
/* The 36-byte key of a component: the calendar's calIdHash, MD5 of uid, rid. */
OVK_EXPORT void ovk2_pvt_CompHashCore(const oVK2_CALPROPS* calprops, const char* uid,
                                      int32_t rid, uint8_t key[OVK2_COMPKEY_SIZE]);
/* key gets the calendar's calIdHash and zeros; *dbt names key with a length of 16
 * and room for 36, so that a range search finds the calendar's first component. */
OVK_EXPORT void ovk2_KeyLocateByCalendar(const oVK2_CALPROPS* calprops,
                                         uint8_t key[OVK2_COMPKEY_SIZE], DBT* dbt);
/* Destroys *monitor when set and clears it; 0. */
OVK_EXPORT int ovk2_FreeMonitor(PRMonitor** monitor);

/* ---- Calendar properties --------------------------------------------------------- */

/* 0 with *out; Berkeley DB's code (DB_NOTFOUND) for a missing calendar; 12. */
OVK_EXPORT int ovk2_pvt_ReadCalProps(const char* calid, oVK2_CALPROPS** out);
/* Every calendar in key order that filter keeps, at most maximum (0: all). 0; 1
 * cursor not opened or no filter; 12. */
OVK_EXPORT int ovk2_pvt_ScanCalProps(array_t** out, uint32_t maximum, void* argument,
                                     ovk2_CalPropsFilter filter);
OVK_EXPORT int ovk2_pvt_SearchCalProps(const char* pattern, uint32_t attributes, uint32_t mode,
                                       uint32_t maximum, array_t** out);
OVK_EXPORT int ovk2_SearchCalPropsCompare(oVK2_CALPROPS* calprops, void* argument);
/* Non-zero when text matches pattern in mode. */
OVK_EXPORT int ovk2_search(const char* pattern, const char* text, uint32_t mode);

/* ---- Events and todos ------------------------------------------------------------
 * A link record is replaced by the record it stands for (bLink set, pLink the linked
 * calendar). 10000: not found, or a tombstone without OVK2_READ_TOMBSTONES. */

OVK_EXPORT int ovk2_pvt_ReadEvent(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                  uint32_t flags, oVK2_VEVENT** out);
/* Reads key into value (value->data allocated by Berkeley DB; the caller frees it). */
OVK_EXPORT int ovk2_pvt_ReadEventCore(oVK2_CALPROPS* calprops, DBT* key, DBT* value,
                                      uint32_t flags, oVK2_VEVENT** out);
/* 0; 1 linked calendar not found; 2 linked record not found; 3 the link points to
 * calprops' own calendar or closes a cycle. */
OVK_EXPORT int ovk2_pvt_ReadLinkedEvent(oVK2_CALPROPS* calprops, oVK2_VEVENT* link,
                                        oVK2_VEVENT** out, uint32_t flags);
OVK_EXPORT int ovk2_pvt_ScanEvents(oVK2_CALPROPS* calprops, array_t** out, uint32_t flags,
                                   void* argument, ovk2_EventFilter filter);
/* start or end 0: the whole calendar. */
OVK_EXPORT int ovk2_pvt_ReadEventListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                             uint32_t flags, array_t** out);
OVK_EXPORT int ovk2_ReadEventListByRangeCompare(oVK2_VEVENT* event, void* argument);

OVK_EXPORT int ovk2_pvt_ReadToDo(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                 uint32_t flags, oVK2_VTODO** out);
OVK_EXPORT int ovk2_pvt_ReadToDoCore(oVK2_CALPROPS* calprops, DBT* key, DBT* value,
                                     uint32_t flags, oVK2_VTODO** out);
OVK_EXPORT int ovk2_pvt_ReadLinkedToDo(oVK2_CALPROPS* calprops, oVK2_VTODO* link,
                                       oVK2_VTODO** out, uint32_t flags);
OVK_EXPORT int ovk2_pvt_ScanToDos(oVK2_CALPROPS* calprops, array_t** out, uint32_t flags,
                                  void* argument, ovk2_ToDoFilter filter);
OVK_EXPORT int ovk2_pvt_ReadToDoListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                            uint32_t flags, array_t** out);
OVK_EXPORT int ovk2_ReadToDoListByRangeCompare(oVK2_VTODO* todo, void* argument);

OVK_END_C

#ifdef __cplusplus

struct CALDB_GUID;

/* The reader as a class: every method forwards to the C function of the same
 * operation; the destructor does not close the database. */
class OVK_EXPORT ovk2BerkeleyDatabase {
 public:
  ovk2BerkeleyDatabase();
  virtual ~ovk2BerkeleyDatabase();
  oVK2_CALDB* GetCalDB();
  int CloseDB();
  int ReadEvent(oVK2_CALPROPS* calprops, const char* uid, long rid, unsigned flags,
                oVK2_VEVENT** out);
  int ReadEventListByRange(oVK2_CALPROPS* calprops, long start, long end, unsigned flags,
                           array_t** out);
  int ReadCalProps(const char* calid, oVK2_CALPROPS** out);
  int ScanCalProps(array_t** out, unsigned maximum, void* argument, ovk2_CalPropsFilter filter);
  int SearchCalProps(const char* pattern, unsigned attributes, unsigned mode, unsigned maximum,
                     array_t** out);
  int ReadEventCore(DBT* key, DBT* value, unsigned flags, oVK2_VEVENT** out);
  int ReadToDoCore(DBT* key, DBT* value, unsigned flags, oVK2_VTODO** out);
  int ReadToDo(oVK2_CALPROPS* calprops, const char* uid, long rid, unsigned flags,
               oVK2_VTODO** out);
  int ReadToDoListByRange(oVK2_CALPROPS* calprops, long start, long end, unsigned flags,
                          array_t** out);
  int OpenDB(unsigned threads, unsigned flags, const char* home);
  int GetDBVersion(char* buffer, unsigned size);
  int GetStats(oVK2_DB_STATISTICS* stats, unsigned bits);
  int StopServerAlarmDispatch();
  /* 16 bytes: time, random number, counter, process id. */
  void GenerateGUID(CALDB_GUID* guid);
  /* The release hooks only (pPrivate of events and todos); the full release is
   * ovk2_FreeEvent and its siblings. */
  int FreeCalProps(oVK2_CALPROPS** calprops);
  int FreeEvent(oVK2_VEVENT** event);
  int FreeToDo(oVK2_VTODO** todo);
  int FreeOrganizer(oVK2_ORGANIZER** organizer);
  int FreeAttendee(oVK2_ATTENDEE** attendee);
  int FreeCalPropsList(array_t** list);
  int FreeToDoList(array_t** list);
  int FreeEventList(array_t** list);
};

#endif

#endif
