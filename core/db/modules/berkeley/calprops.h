/*
 * zrledger: calendar-properties storage. One record per calendar, keyed by the MD5
 * digest of its calendar id: create, read, write, delete, the store's part of
 * freeing, scans with a compare function, the search by pattern, the queries by id,
 * and the test whether a qualified calendar id names this server.
 *
 * Records handed out are the caller's, released with caldb_FreeCalProps; the store
 * remembers the environment each came from, so that a changed record freed later is
 * written back there. Lists are array_t of records. This header compiles as C11;
 * nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_CALPROPS_H
#define ZRLEDGER_CALPROPS_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "dbenv.h"
#include "zrapi_functable.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Change flags of CALDB_CALPROPS.storeflags. */
#define CALDB_CALPROPS_CHANGED 0x40u
#define CALDB_CALPROPS_STAMP1 0x04u /* events written */
#define CALDB_CALPROPS_STAMP2 0x02u /* todos written */
#define CALDB_CALPROPS_STAMP3 0x01u /* delete-log entry written */

/* Field bits of a search. */
#define CALDB_CALPROPS_FIELD_CALID 1u
#define CALDB_CALPROPS_FIELD_NAME 2u
#define CALDB_CALPROPS_FIELD_OWNERS 4u

/* Search types (any other value: contains). */
#define CALDB_STRFIND_CONTAINS 0
#define CALDB_STRFIND_BEGINS 1
#define CALDB_STRFIND_ENDS 2
#define CALDB_STRFIND_EQUAL 3

/* A calendar query or search. */
struct CALDB_CALPROPS_QUERYDATA {
  char* query;         /* query string or pattern */
  uint32_t fields;     /* search only: CALDB_CALPROPS_FIELD_* */
  int32_t searchtype;  /* CALDB_STRFIND_* */
  uint32_t limit;      /* most records returned, 0 for no limit */
};

/* Query ids. */
#define CALDB_QUERY_CAL_OWNER 5000
#define CALDB_QUERY_CAL_CATEGORY 5001
#define CALDB_QUERY_CAL_DOMAIN 5002

/* A zeroed record; with a calendar id, a copy of it and its digest. 0 or 12. */
int caldb_pvt_CreateCalProps(DB_SUBSYSTEM* record, const char* calid, CALDB_CALPROPS** out);
/* 0 and a new record; -30990 when the calendar has no properties; 11002, 11004,
 * 11005 for calendars of other servers; 12. */
int caldb_pvt_ReadCalProps(DB_SUBSYSTEM* record, const char* calid, CALDB_CALPROPS** out);
/* Stamps the times and writes the record (write mode: Berkeley DB put flags). */
int caldb_pvt_WriteCalProps(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, uint32_t mode,
                            uint32_t option);
int caldb_pvt_DeleteCalProps(DB_SUBSYSTEM* record, const char* calid, uint32_t option);
/* The store's part of freeing: a changed record is written back to the environment
 * it came from (the default one for records the store did not hand out). 0. */
int caldb_pvt_FreeCalProps(CALDB_CALPROPS** cal);
int caldb_pvt_FreeCalPropsList(array_t** list);

/* 0 with *out, 1 no cursor, 12. */
int caldb_pvt_ScanCalProps(DB_SUBSYSTEM* record, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                           caldb_calprops_filter compare);
int caldb_pvt_SearchCalProps(DB_SUBSYSTEM* record, const char* pattern, uint32_t fields,
                             uint32_t searchtype, uint32_t limit, array_t** out);
int caldb_local_SearchCalProps(DB_SUBSYSTEM* record, const char* pattern, uint32_t fields,
                               uint32_t searchtype, uint32_t limit, array_t** out);
/* 1 without a query record, 10004 for an unknown id. */
int caldb_pvt_QueryCalendars(DB_SUBSYSTEM* record, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                             array_t** out);
int caldb_local_QueryCalendars(DB_SUBSYSTEM* record, int query_id,
                               CALDB_CALPROPS_QUERYDATA* query, array_t** out);

/* 1 local, 0 another server, -1 the host does not resolve. */
int caldb_pvt_isLocalUrl(DB_SUBSYSTEM* record, const char* qualified);
/* 1 when subject matches pattern in the search type, else 0. */
int caldb_StrFind(const char* pattern, const char* subject, int searchtype);
/* 1 when the calendar's location changed after a stale lookup cache entry. */
int caldb_pvt_Rehash(int result, DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* qualified,
                     char** ldap_qualified, int kind);

/* A calendar query: its id and the comparator a record must pass. */
typedef struct CALDB_CALPROPS_QUERY {
  int id;
  caldb_calprops_filter compare;
} CALDB_CALPROPS_QUERY;
/* The calendar queries: 5000 owner, 5001 category, 5002 domain; ended by a row
 * without comparator. */
extern const CALDB_CALPROPS_QUERY gaCalPropsQuery[];

int caldb_CalPropOwnerCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* query);
int caldb_CalPropCategoryCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* query);
int caldb_CalPropDomainCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* query);
int caldb_SearchCalPropsCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* query);

#ifdef __cplusplus
}

#include <functional>
#include <string>

namespace zrledger {
// Notes the environment a record was handed out from, for its release.
void RememberCalProps(const CALDB_CALPROPS* cal, DB_SUBSYSTEM* r);
// Whether r handed the record out (and it is not released yet).
bool HandedOutBy(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r);
// Sets the times that a write of the record sets for the change flags given.
void StampTimes(CALDB_CALPROPS* cal, uint8_t flags, int32_t now);
// The times a write sets, kept to put back when the write is not made.
struct CalPropsTimes {
  explicit CalPropsTimes(const CALDB_CALPROPS* cal);
  void Restore(CALDB_CALPROPS* cal) const;
  int32_t created, lastmod, events, todos, deletelog;
};
// A write-back of a record made inside a component write's transaction: what was
// written (empty when nothing was), with the change flags and the time it stamped.
struct CalPropsWriteBack {
  std::string bytes;
  uint8_t flags = 0;
  int32_t at = 0;
  bool existed = false;  // the calendar had a stored record
  // Once the transaction is on disk: the record's release leaves out a write-back
  // that would write the same again.
  void Settle(const CALDB_CALPROPS* cal) const;
};
// The write-back that the release of a record handed out by r would make for its
// change flags and `adding`, made inside txn instead, so that the calendar's written
// times are on disk with the write that changed them: the record stamped as a write
// stamps it. Only its times go into the stored record unless the record's fields were
// changed: then those changed since r handed it out go onto the stored record. A
// record never stored is put whole, unless the stored record already is those bytes.
// Nothing is written for a record r did not hand out (its release writes it back).
// 0; CALDB_DB_NOTFOUND when the calendar of a record read from r is gone; 12, or a
// Berkeley DB code (txn must then abort).
int WriteBackInTxn(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint8_t adding, DB_TXN* txn,
                   CalPropsWriteBack* made);
// Stamps the times of flags (the written times only) at `at` into the calendar's
// stored record under key k inside txn, keeping every other field as stored; nothing
// is written when the times are there already (as when the stored record is `own`, the
// caller's record so stamped). 0 (*existed set); CALDB_DB_NOTFOUND when nothing is
// stored or what is stored does not read whole; 12 or a Berkeley DB code (txn must
// then abort).
int StampStoredInTxn(DB_SUBSYSTEM* r, const uint8_t* k, uint8_t flags, int32_t at,
                     const std::string& own, DB_TXN* txn, bool* existed);
// The local write of a calendar's record under key hash: put makes it in txn (or in a
// transaction of its own, run again after a deadlock), traced, counted and announced.
// made_new: a new calendar's record (not to overwrite one), which starts empty.
using CalPropsPut = std::function<int(DB_SUBSYSTEM* r, uint8_t* k, DB_TXN* t)>;
int WriteCalPropsLocally(DB_SUBSYSTEM* r, const char* calid, DB_TXN* txn,
                         const uint8_t hash[16], const CalPropsPut& put, bool made_new = false);
// Puts bytes under the calendar's key k in t with Berkeley DB's put flags.
int PutCalPropsBytes(DB_SUBSYSTEM* r, uint8_t* k, DB_TXN* t, const char* bytes, uint32_t length,
                     uint32_t flags);
// The local write of the release of a record whose fields were not changed: only its
// written times go into the stored record, in a transaction of its own; the record's
// bytes when none is stored. Traced, counted and announced as the local write is.
// create: when no record is stored, the record's bytes are put (else CALDB_DB_NOTFOUND).
int StampCalProps(DB_SUBSYSTEM* r, const char* calid, uint8_t flags, int32_t at,
                  const char* bytes, uint32_t length, const uint8_t hash[16], bool create);
// The record as r handed it out or its holder last wrote it there, in *base; false for
// a record not handed out by r or never stored.
bool BaseOf(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r, std::string* base);
void SetBase(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r, const char* bytes,
             uint32_t length);
// For a record r handed out from its store: whether the calendar's record is still
// stored, read in txn (CALDB_DB_NOTFOUND once the calendar is deleted); 0 for any
// other record.
int StillStored(DB_SUBSYSTEM* r, const CALDB_CALPROPS* cal, DB_TXN* txn);
// 0 when a calendar record is stored under the key k (read in txn, which may be NULL),
// CALDB_DB_NOTFOUND when none is, or a Berkeley DB code.
int CalPropsStored(DB* db, DB_TXN* txn, const uint8_t* k);
// The record `stored` with the fields (all but the times) that `mine` changed from
// `base` put onto it, the times its holder set itself and those of flags stamped at
// `at` (a stamped time never moves back): all three serialised records. 0 and *out;
// CALDB_DB_NOTFOUND when one does not read whole; 12.
int MergeCalProps(const std::string& base, const char* mine, uint32_t mine_length,
                  const CalPropsTimes& given, uint8_t flags, int32_t at, const char* stored,
                  uint32_t stored_length, std::string* out);
}  // namespace zrledger
#endif

#endif
