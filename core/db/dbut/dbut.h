/*
 * libstoretools: the database utility handle and its open/close policy, the open-error
 * report, and the key and name utilities shared by the database chores.
 *
 * The layer reaches the calendar store only through the calendar-database layer
 * (caldb.h) and Berkeley DB. Every open of this layer works on the default
 * environment; an open that fails prints the open-error report on standard output
 * and ends the process with exit status -1, so callers never see an open error.
 *
 * A handle belongs to its creator (dbut_Init) and is freed with dbut_Exit; it never
 * owns the default environment record, it only records whether it opened it. A
 * handle has no lock: one thread at a time. Strings are NUL-terminated.
 */
#ifndef DBUT_H
#define DBUT_H

#include <stdint.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The utility handle; the fields in this order. */
typedef struct dbut_handle {
  int32_t iOpenClosePerCall; /* 1 after dbut_Init, 0 in fast mode */
  int32_t bOpen;             /* the default database is held open by this handle */
  int32_t bDeferWrites;      /* calendar-property setters change memory only */
  uint32_t iOpenFlags;       /* store open flags ORed into every open of the handle */
  void* pSecondaryDB;        /* a second open environment record, or NULL */
} dbut_handle;

/* Open flag that dbut_SetDWPflag adds: calendars may live on other back-end servers. */
#define DBUT_OPEN_DWP 0x4u

/* The component key: MD5 of the calendar id, MD5 of the uid, recurrence id. */
#ifndef CALDB_COMP_HASH_DEFINED
#define CALDB_COMP_HASH_DEFINED
struct CALDB_COMP_HASH {
  uint8_t calidhash[16];
  uint8_t uidhash[16];
  int32_t rid;
};
#endif

/* ---- Handle life and settings ----------------------------------------------- */

/* 0 and a new handle in *out (open/close per call); -1 and *out NULL when memory
 * fails. Caller owns; release with dbut_Exit. */
OVK_EXPORT int dbut_Init(dbut_handle** out);
/* Frees *handle and clears it; NULL or *handle NULL is ignored. */
OVK_EXPORT void dbut_Exit(dbut_handle** handle);
/* Adds 4 to the open flags; NULL ignored. */
OVK_EXPORT void dbut_SetDWPflag(dbut_handle* handle);
/* Marks the handle open without opening anything; NULL ignored. */
OVK_EXPORT void dbut_SetOpenFlag(dbut_handle* handle);
/* on non-zero: fast mode (no open/close per call); zero: open/close per call. */
OVK_EXPORT void dbut_FastDB(dbut_handle* handle, int on);
/* Whether a database kept open for a tool's run (dbut_FastDB) commits without waiting
 * for the disk, its log flushed once when it closes (off by default; for the bulk
 * writers tkintake and tkrestock, never for a daemon). Process-wide; set before the open. */
OVK_EXPORT void dbut_CommitWithoutSync(int on);
OVK_EXPORT void dbut_FastWrite(dbut_handle* handle, int on);
OVK_EXPORT int dbut_SafeOpenClose(dbut_handle* handle);
OVK_EXPORT int dbut_DBIsOpen(dbut_handle* handle);

/* ---- Open and close ----------------------------------------------------------- */

/* Opens the default database when the handle is in per-call mode and closed. */
OVK_EXPORT void dbut_OpenDB(dbut_handle* handle, uint32_t flags);
/* Closes it when the handle is in per-call mode and open. */
OVK_EXPORT void dbut_CloseDB(dbut_handle* handle);
/* dbut_OpenDB with the handle's flags, then dbut_CloseDB; 0. */
OVK_EXPORT int dbut_OpenCloseDB(dbut_handle* handle);
/* Opens when closed, whatever the mode. */
OVK_EXPORT void dbut_CmdOpenDB(dbut_handle* handle, uint32_t flags);
/* dbut_CmdOpenDB; 0. */
OVK_EXPORT int dbut_CmdOpenDBNew(dbut_handle* handle, uint32_t flags);
/* Closes when open, then the secondary database when one is set (its pointer stays),
 * whatever the mode; close results are ignored. */
OVK_EXPORT void dbut_CmdCloseDB(dbut_handle* handle);
/* Closes when open, then opens the default environment in home; 0. */
OVK_EXPORT int dbut_OpenDBdir(dbut_handle* handle, uint32_t flags, const char* home);

/* ---- Calendar properties through the policy --------------------------------------- */

/* The store's result. */
OVK_EXPORT int dbut_WriteCalProps(dbut_handle* handle, CALDB_CALPROPS* calprops);
/* The store's result; *out belongs to the caller (caldb_FreeCalProps). */
OVK_EXPORT int dbut_ReadCalProps(dbut_handle* handle, const char* calid, CALDB_CALPROPS** out);

/* ---- Key and name utilities --------------------------------------------------------- */

/* MD5 of the text's bytes without the terminating NUL (NULL hashes as ""). */
OVK_EXPORT void dbut_MD5Hash(const char* text, uint8_t out[16]);
/* The component key: the calendar hash held in calprops, MD5 of uid, rid. */
OVK_EXPORT void dbut_CompHashCore(CALDB_CALPROPS* calprops, const char* uid, int32_t rid,
                                  CALDB_COMP_HASH* hash);
/* 32 lower-case hex digits and a NUL into out (at least 33 bytes); returns out. */
OVK_EXPORT char* dbut_strMD5Hash(const uint8_t hash[16], char* out);
/* Calendar hash, uid hash, "-", rid in unsigned decimal. Borrowed from the library;
 * the next call overwrites it. */
OVK_EXPORT const char* dbut_strhash(const CALDB_COMP_HASH* hash);
/* Byte-wise comparison of two texts (NULL before any text); the match function of
 * owner and category lists. */
OVK_EXPORT int dbut_strcmp(const void* a, const void* b);
/* gasComponents[type] for 0-7, else "???". */
OVK_EXPORT const char* dbut_GetComponentTypeString(int type);
/* gasDBTypes[code - 15000] for 15000-15010, else "???". */
OVK_EXPORT const char* dbut_GetDBTypeString(int code);

/* ---- Name tables (read-only) ------------------------------------------------------- */

typedef struct dbut_codename {
  int32_t code;
  const char* name;
} dbut_codename;

OVK_EXPORT extern const char* const stCompType[15];
OVK_EXPORT extern const char* const gasComponents[9];
OVK_EXPORT extern const char* const gasDBTypes[15];
OVK_EXPORT extern const char* const gasPartStat[8];
OVK_EXPORT extern const char* const stAttStatTable[10];
OVK_EXPORT extern const char* const gtasCalAccess[6];
OVK_EXPORT extern const dbut_codename stCompStateMethod[6];
OVK_EXPORT extern const dbut_codename stCompStateState[9];

OVK_END_C

#endif
