/*
 * zrledger: reading, writing, linking and deleting single events and todos, the
 * local halves of the calendar-properties write and delete, and the side effects of
 * a component write: the alarm queue and the delete log.
 *
 * Every operation first decides where the calendar lives (caldb_pvt_RemoteOp). A
 * calendar held by another back-end server is answered with 11004, the code of a
 * server that cannot be reached, as long as the record has no wire-protocol client.
 *
 * A transaction argument that is not NULL joins the caller's transaction: no
 * monitor, no begin, commit or retry, and a deadlock (-30995) goes back to the
 * caller. Otherwise every write or delete runs in its own transaction under the
 * writer monitor of its file and repeats itself after a deadlock.
 *
 * Components handed out are the caller's, released with caldb_FreeComponent. This
 * header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_COMPSTORE_H
#define ZRLEDGER_COMPSTORE_H

#include <db.h>
#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "dbenv.h"
#include "dbkeys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Remote-access results of the location decision and of the absent client. */
#define CALDB_ERR_NO_SERVER 11002     /* the calendar lookup named no server */
#define CALDB_ERR_NO_POOL 11004       /* no connection to the calendar's server */
#define CALDB_ERR_UNRESOLVABLE 11005  /* the host of the qualified id does not resolve */

/* Write options. */
#define CALDB_WRITE_KEEP_ALARMS 0x4u
#define CALDB_WRITE_SEQ_EQUAL 0x20u
#define CALDB_WRITE_SEQ_LOWER 0x40u
#define CALDB_WRITE_CREATE 0x80u
#define CALDB_WRITE_LASTMOD_EQUAL 0x100u
#define CALDB_WRITE_NO_DELETELOG 0x80000u
#define CALDB_WRITE_CREATE2 0x200000u

/* Read options. */
#define CALDB_READ_DELETED 0x1u
#define CALDB_READ_NO_CANCELLED 0x800u
#define CALDB_READ_NO_MASTER 0x8000u
#define CALDB_READ_RECURRING 0x20000u
#define CALDB_READ_RECURRING_ONLY 0x800000u
#define CALDB_READ_REPORT_FILTERED 0x2000000u
/* The read of a write in a transaction: the record is locked for writing at once, so
 * concurrent writers of one page wait instead of deadlocking on the upgrade. */
#define CALDB_READ_FOR_UPDATE 0x40000000u

/* Delete modifier: mark deleted instead of removing. */
#define CALDB_DELETE_MARK 0x400u

/* Flag bits beyond the bit fields: orphan instance (in flags2), notify (wire1). */
#define CALDB_FLAGS2_ORPHAN 0x4000u
#define CALDB_WIRE1_NOTIFY 0x20000000u

/* ---- Where a calendar lives ------------------------------------------------ */

/* 0 local, 1 remote (*qualified: an owned copy of the qualified id), 11002, 11005. */
int caldb_pvt_RemoteOp(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, char** qualified);
/* What an operation on a remote calendar gets while there is no client: logs the
 * missing connection as the named client operation and returns 11004. */
int caldb_pvt_RemoteUnreachable(const char* client_op, const char* qualified);

/* ---- Components -------------------------------------------------------------- */

int caldb_pvt_WriteComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                             CALDB_COMPONENT* component, uint32_t options, DB_TXN* txn);
/* The record check first: 10002 when it fails. */
int caldb_pvt_WriteEvent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                         uint32_t options, DB_TXN* txn);
int caldb_pvt_WriteToDo(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, CALDB_VTODO* todo,
                        uint32_t options, DB_TXN* txn);
int caldb_local_WriteComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                               CALDB_COMPONENT* component, uint32_t options, DB_TXN* txn);

int caldb_pvt_LinkComponent(DB_SUBSYSTEM* record, int type, CALDB_CALPROPS* source,
                            const char* uid, int32_t rid, CALDB_CALPROPS* target,
                            uint32_t options);
int caldb_pvt_LinkEvent(DB_SUBSYSTEM* record, CALDB_CALPROPS* source, const char* uid,
                        int32_t rid, CALDB_CALPROPS* target, uint32_t options);
int caldb_pvt_LinkToDo(DB_SUBSYSTEM* record, CALDB_CALPROPS* source, const char* uid,
                       int32_t rid, CALDB_CALPROPS* target, uint32_t options);

/* *out is set to NULL first. 0; 1 no uid; 10000 missing, deleted or filtered; 10013
 * filtered with 0x2000000; 10003 bad type; 12; 11002, 11004, 11005. */
int caldb_pvt_ReadComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int type,
                            const char* uid, int32_t rid, uint32_t flags, DB_TXN* txn,
                            CALDB_COMPONENT** out);
int caldb_pvt_ReadEvent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* uid,
                        int32_t rid, uint32_t flags, CALDB_VEVENT** out);
int caldb_pvt_ReadToDo(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* uid,
                       int32_t rid, uint32_t flags, CALDB_VTODO** out);
/* The read for a 36-byte key the caller holds; data (may be NULL) receives the
 * stored bytes, which are freed before the return. cal NULL makes the read local. */
int caldb_pvt_ReadComponentCore(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int type,
                                DBT* key, DBT* data, uint32_t flags, DB_TXN* txn,
                                CALDB_COMPONENT** out);
/* 0; 1 the linked calendar is unreadable; 2 its component is not there; 3 the link
 * points at the reader's own calendar. */
int caldb_pvt_ReadLinkedComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                  CALDB_COMPONENT* link, CALDB_COMPONENT** out, uint32_t flags,
                                  DB_TXN* txn);

/* component (may be NULL) lends its source and triggered-by texts to the delete
 * notification. */
int caldb_pvt_DeleteComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int type,
                              const char* uid, int32_t rid, uint32_t modifier, DB_TXN* txn,
                              CALDB_COMPONENT* component);
int caldb_pvt_DeleteEvent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* uid,
                          int32_t rid, uint32_t modifier, DB_TXN* txn,
                          CALDB_COMPONENT* component);
int caldb_pvt_DeleteToDo(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* uid,
                         int32_t rid, uint32_t modifier, DB_TXN* txn,
                         CALDB_COMPONENT* component);
int caldb_local_DeleteComponent(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int type,
                                const char* uid, int32_t rid, uint32_t modifier, DB_TXN* txn,
                                CALDB_COMPONENT* component);

/* The store keeps no buffer in the records: clears the store's pointer; 0. */
int caldb_pvt_FreeEvent(CALDB_VEVENT** event);
int caldb_pvt_FreeToDo(CALDB_VTODO** todo);

/* ---- Raw local reads ------------------------------------------------------------ */

/* key: 36 bytes; *value is allocated by Berkeley DB and freed by the caller. With
 * 0x20000 the recurring file is read first (and only it with 0x800000 as well:
 * 10000 when the key is not there). The store's code of the read. */
int caldb_local_ReadComponent(DB_SUBSYSTEM* record, int todo, DBT* key, DBT* value,
                              DB_TXN* txn, uint32_t flags);
/* key: 16 bytes out (the calendar id's digest); *value as above. */
int caldb_local_ReadCalProps(DB_SUBSYSTEM* record, const char* calid,
                             uint8_t key[CALDB_CALPROPS_KEY_SIZE], DBT* value);
int caldb_local_ReadCalPropsCore(DB_SUBSYSTEM* record, const uint8_t key[CALDB_CALPROPS_KEY_SIZE],
                                 DBT* value);

/* ---- Calendar properties, local halves ----------------------------------------- */

int caldb_local_WriteCalProps(DB_SUBSYSTEM* record, const char* calid, uint32_t put_flags,
                              DB_TXN* txn, const char* bytes, uint32_t length,
                              const uint8_t hash[CALDB_HASH_SIZE]);
/* Removes every component of the calendar, then its record; 0 also when the
 * calendar has no record. */
int caldb_local_DeleteCalProps(DB_SUBSYSTEM* record, const char* calid, DB_TXN* txn);

/* ---- Scans --------------------------------------------------------------------- */

/* Reads past a record whose key did not fit the caller's key buffer. */
int caldb_pvt_SkipCorruptRecord(DBC* cursor, DBT* key, DBT* data, uint32_t cursor_flags);

/* ---- Alarm queue and delete log (writers) --------------------------------------- */

/* Queues the alarms of a component stored under hash; nothing for a deleted one or
 * while the record's server alarms are off. 0, 12, or the first failed put. */
int caldb_pvt_WriteAlarmQueue(DB_SUBSYSTEM* record, array_t* alarms, int32_t rid, int deleted,
                              DB_TXN* txn, CALDB_COMP_HASH* hash, uint32_t flags);
/* Removes the queue records of the component's alarms (all of them when alarm_id is
 * NULL); the result of the last removal, 0 when none. */
int caldb_pvt_DeleteFromAlarmQueue(DB_SUBSYSTEM* record, CALDB_COMPONENT* component, int type,
                                   const char* alarm_id, DB_TXN* txn, CALDB_COMP_HASH* hash);
int caldb_pvt_DeleteFromAlarmQueueKeyBased(DB_SUBSYSTEM* record, CALDB_COMPONENT* component,
                                           int type, const char* alarm_id, DB_TXN* txn,
                                           CALDB_COMP_HASH* hash, CALDB_VALARM* alarm);
int caldb_pvt_DeleteFromAlarmQueueCursorBased(DB_SUBSYSTEM* record, CALDB_COMPONENT* component,
                                              int type, const char* alarm_id, DB_TXN* txn,
                                              CALDB_COMP_HASH* hash, CALDB_VALARM* alarm);

/* One delete-log record for a deleted or cancelled component. 0; 10005 without uid
 * or calendar id; 12; the failed put. */
int caldb_pvt_WriteDeleteLogEntry(DB_SUBSYSTEM* record, DB_TXN* txn, CALDB_COMPONENT* component);
/* *copy: a new string list with every string of list; 0 or 12. */
int caldb_pvt_CopyLists(array_t** copy, const array_t* list);

#ifdef __cplusplus
}

#include <vector>

namespace zrledger {

// The writer monitor and file of a component type (0 events, 1 todos, 10 and 11
// recurring); false for any other type.
struct CompFile {
  DB* db;
  struct PRMonitor* mon;
  bool recurring;
};
// Helpers both editions compile in (compfile.cc); no library exports them.
#pragma GCC visibility push(hidden)
bool FileOfType(DB_SUBSYSTEM* r, int type, CompFile* out);
// Gives a component a fresh uid (a GUID's text, at most 64 characters); 0 or 12.
int NewUid(CALDB_COMPONENT* c);
// The sequence and last-modified checks that the write options ask of the stored
// component: 0, 10006 or 10007 (both asked for and both failed: the edition's code).
int CheckVersions(const CALDB_COMPONENT* stored, const CALDB_COMPONENT* c, uint32_t options);
// The copy of a deleted component as its delete notification carries it: the source and
// triggered-by texts of given (may be NULL) where it has them, state CANCEL, COMPLETED.
void PrepareDeleteNotice(CALDB_COMPONENT* copy, const CALDB_COMPONENT* given);
#pragma GCC visibility pop

// Holds a file's writer monitor while alive, unless the caller brought a transaction.
class MonitorHold {
 public:
  MonitorHold(struct PRMonitor* mon, bool take);
  ~MonitorHold();
  MonitorHold(const MonitorHold&) = delete;
  MonitorHold& operator=(const MonitorHold&) = delete;

 private:
  struct PRMonitor* mon_;
};

// A DBT over caller memory of a fixed size (for keys).
DBT UserKey(void* bytes, uint32_t size);
// A DBT whose data Berkeley DB allocates (free() it).
DBT MallocData();

// A visit of one record of a bulk walk: false stops the walk.
using BulkVisit = bool (*)(void* context, const uint8_t* key, uint32_t key_length,
                           const void* data, uint32_t data_length);
// Walks the file db from *key (DB_SET_RANGE, then on) in bulk reads of many records
// into buffer (grown for a record larger than it), calling visit for each until it
// answers false. 0 when visit stopped or the records ended, else the Berkeley DB code
// of the read. A batch is read through *cursor (a cursor of db without transaction,
// opened when null); its visits run with the cursor closed (null) and the next batch is
// read through a new one, from the last key visited. *cursor is null or open when the
// walk ends, for the caller to close; null with an error only when the cursor of a
// batch could not be opened. With most above the buffer's size, the
// buffer doubles after each read that did not end the walk, up to most bytes: a walk
// that usually stops within a few records starts small, since a bulk read fills the
// buffer from the pages that follow, whether or not the walk wants them.
int BulkWalk(DB* db, DBC** cursor, DBT* key, std::vector<uint32_t>* buffer, BulkVisit visit,
             void* context, size_t most = 0);

// "NULL" for an absent text, as the log lines print it.
inline const char* OrNull(const char* s) { return s != nullptr ? s : "NULL"; }

// A component of the type from stored bytes; 0, 12 (no record), or the reader's code.
// busy_fields: only the fields free/busy reads (ser::ReadBusyFields); arena: its strings
// in an arena of its own (ser::ReadComponentInArena), for a read whose components are only
// printed and released.
int DecodeComponent(CALDB_CALPROPS* cal, int type, const void* bytes, uint32_t length,
                    CALDB_COMPONENT** out, bool busy_fields = false, bool arena = false);
// Serialises a component into a new 4096-byte block; 0 or 12. *block is the caller's.
int EncodeComponent(CALDB_COMPONENT* c, char** block, uint32_t* length);

// What a write's change notification says: whether the component was stored before
// and whether its sequence grew.
struct WriteNotice {
  bool existed = false;
  bool raised = false;
};
// caldb_local_WriteComponent; with notice, a successful write's notification and the
// calendar's store flags wait for AnnounceWrite (after the caller's commit). absent: the
// caller found in txn that the events file holds no record under the event's key (and
// holds that page locked), so the write does not read it again.
int LocalWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c, uint32_t options,
               DB_TXN* txn, WriteNotice* notice, bool absent = false);
void AnnounceWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c, uint32_t options,
                   const WriteNotice& notice);
// The table's component write: a write with CALDB_WRITE_SERIES_MORE (caldb.h) is kept
// on the thread, and the series' write without it writes the kept ones and itself in
// one transaction under the file's monitor. A write that does not continue the kept
// series (another record, calendar or uid) drops it unwritten first. With a NULL
// component, CALDB_WRITE_SERIES_HELD and CALDB_WRITE_SERIES_ABANDON (caldb.h).
int WriteSeriesPart(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                    uint32_t options);
// A scheduling entry of the uid of the series kept on this thread waits for the
// series and is written in its transaction: true when kept so (the entry stays the
// caller's), false when it is to be written now.
bool KeepSeriesEntry(DB_SUBSYSTEM* r, CALDB_GSE_ENTRY* entry);

// Removes every component of the calendar (its digest computed) in transactions of a
// bounded number of components each, so that no calendar is too large to delete; 0
// when none is left, or when a create of the id stored a record meanwhile.
int EmptyCalendar(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal);
// Before the record of a new calendar is stored: removes what an interrupted delete of
// the same id left, so that the calendar starts empty (each edition its own).
int ClearLeftComponents(DB_SUBSYSTEM* r, const char* calid, const uint8_t hash[CALDB_HASH_SIZE]);

}  // namespace zrledger

#endif

#endif
