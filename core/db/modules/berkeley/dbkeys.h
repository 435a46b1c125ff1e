/*
 * zrledger: the database files of an environment, how every key is built from a
 * record and how keys are ordered.
 *
 * Keys: a hash is the 16-byte MD5 digest of a text's bytes (no terminating zero, no
 * change of case; an absent text hashes as the empty one); integers are 32-bit,
 * stored big-endian; fields follow each other without gaps.
 *   component key (events, todos, journals, recurring), 36 bytes:
 *     calendar hash, uid hash, recurrence id
 *   calendar key (calendar properties), 16 bytes: calendar hash
 *   alarm key, 24 bytes: time, 16-byte hash, last word
 *   scheduling key, 48 bytes: schedule time, offset, calendar hash, uid hash,
 *     recurrence id, sequence
 *   delete-log key, 44 bytes: time, calendar hash, uid hash, recurrence id, type
 * The comparators order keys field by field as Berkeley DB calls them; a key of
 * another length is compared as if cut or zero-filled to its layout's length.
 */
#ifndef ZRLEDGER_DBKEYS_H
#define ZRLEDGER_DBKEYS_H

#include <db.h>
#include <stdint.h>

#include "caldb_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The component hash: MD5 of the calendar id, MD5 of the uid, recurrence id (host
 * order here; the component key writes it big-endian). */
#ifndef CALDB_COMP_HASH_DEFINED
#define CALDB_COMP_HASH_DEFINED
struct CALDB_COMP_HASH {
  uint8_t calidhash[16];
  uint8_t uidhash[16];
  int32_t rid;
};
#endif

#define CALDB_PAGE_SIZE 4096
#define CALDB_HASH_SIZE 16
#define CALDB_COMP_KEY_SIZE 36
#define CALDB_CALPROPS_KEY_SIZE 16
#define CALDB_ALARM_KEY_SIZE 24
#define CALDB_GSE_KEY_SIZE 48
#define CALDB_DELETELOG_KEY_SIZE 44

/* Change flag of CALDB_CALPROPS.storeflags: calidhash holds the calendar's digest. */
#define CALDB_CALPROPS_HASH_VALID 0x80u

/* The database files, the version file and the region files, in this order. */
#define CALDB_DB_FILE_COUNT 8
#define CALDB_ALL_FILE_COUNT 14
extern const char* const asDBFiles[CALDB_ALL_FILE_COUNT];

void caldb_pvt_MD5Hash(const char* text, uint8_t out[CALDB_HASH_SIZE]);
/* Unsigned byte order of two 16-byte hashes: -1, 0 or 1. */
int caldb_pvt_IdCompare(const void* a, const void* b);
/* Numeric order of two stored (big-endian) 32-bit unsigned integers: -1, 0 or 1. */
int Uint32Compare(const void* a, const void* b);

int EventKeyCompare(DB* db, const DBT* a, const DBT* b);
int CalPropsKeyCompare(DB* db, const DBT* a, const DBT* b);
int AlarmKeyCompare(DB* db, const DBT* a, const DBT* b);
int GseKeyCompare(DB* db, const DBT* a, const DBT* b);
int DeleteLogKeyCompare(DB* db, const DBT* a, const DBT* b);

/* The component hash of an event of the calendar: the calendar hash held in cal
 * (computed, and its flag set, when the flag is clear), the uid hash and the
 * recurrence id. */
void caldb_pvt_EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash);
void caldb_pvt_CompHashCore(CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                            CALDB_COMP_HASH* hash);
/* Computes cal's calendar hash when its flag is clear. */
void caldb_pvt_CalPropsHash(CALDB_CALPROPS* cal);
/* Fills a schedule time of 0 with now and an offset of 0 with the next value of the
 * process-wide counter (1 ... 2147483647, then 1 again). 0. */
int caldb_pvt_SetGseEntryKey(CALDB_GSE_ENTRY* entry);

#ifdef __cplusplus
}

struct DB_SUBSYSTEM;

// One database file of an environment: its name, the label of its open message, the
// record's handle and the comparator.
struct caldb_dbfile {
  const char* name;
  const char* label;
  DB* DB_SUBSYSTEM::*handle;
  int (*compare)(DB*, const DBT*, const DBT*);
};

// The eight files in opening order.
struct caldb_dbfiles {
  const caldb_dbfile* begin() const;
  const caldb_dbfile* end() const;
};
caldb_dbfiles caldb_pvt_DBFiles();

namespace zrledger {

void PutU32(uint8_t* at, uint32_t value);
uint32_t GetU32(const uint8_t* at);

// Key builders; out holds the key's layout length.
void ComponentKey(const CALDB_COMP_HASH& hash, uint8_t out[CALDB_COMP_KEY_SIZE]);
void CalPropsKey(const char* calid, uint8_t out[CALDB_CALPROPS_KEY_SIZE]);
void AlarmKey(int32_t time, const uint8_t hash[CALDB_HASH_SIZE], uint32_t last,
              uint8_t out[CALDB_ALARM_KEY_SIZE]);
// The alarm key of an alarm of a component: filed at now + retry seconds when its
// delivery status is -5; the new schema keys the alarm id's hash and 0, the old one
// the uid hash and the recurrence id.
void AlarmKeyFor(int32_t trigger, int delivery_status, const char* alarm_id,
                 const CALDB_COMP_HASH& hash, bool new_schema, int32_t now, int32_t retry,
                 uint8_t out[CALDB_ALARM_KEY_SIZE]);
// 0, or 10005 for an entry without calendar id or uid. Call caldb_pvt_SetGseEntryKey
// first.
int GseKey(const CALDB_GSE_ENTRY& entry, uint8_t out[CALDB_GSE_KEY_SIZE]);
// The key of a delete-log entry for a deleted component: its last-modified time, or
// now when that is 0.
void DeleteLogKey(const CALDB_COMPONENT& component, int32_t now,
                  uint8_t out[CALDB_DELETELOG_KEY_SIZE]);

}  // namespace zrledger

#endif

#endif
