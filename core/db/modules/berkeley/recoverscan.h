/*
 * The recovery scans of the store: a source environment read record by record, what
 * can be read written into a target environment (the source itself when none is
 * given), or damage only counted. Progress and counts go to standard output, traces
 * to the log at level 7. Both environments belong to the caller.
 */
#ifndef ZRLEDGER_RECOVERSCAN_H
#define ZRLEDGER_RECOVERSCAN_H

#include <db.h>
#include <stddef.h>
#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"

/* The type of the component passes' options; an edition compiled from the same source
 * may set its own first. */
#ifndef CALDB_RECOVER_OPTIONS
#define CALDB_RECOVER_OPTIONS int
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Set while the second pass of a checking calendar-properties scan runs: that pass
 * neither counts nor writes calendars. */
extern int iScanCalDone;

/* Component passes and the passes of the delete log, scheduling queue and recurring
 * database, summed: options 0 or with 0x100000 rebuild (the scheduling queue only with
 * 0x100000), any other value checks. */
int caldb_pvt_RecoverScanComponents(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target,
                                    CALDB_RECOVER_OPTIONS options);
/* Calendar-properties passes summed: options 0 copy, any other value check. */
int caldb_pvt_RecoverScanCalProps(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int options);

/* One pass: 0 after a completed scan, the error of a failed start, 12 for exhausted
 * memory, 10003 for a todo flag other than 0 or 1. Modes of the component pass: 1
 * rebuild calendar properties, 2 copy missing components, 4 check; of the
 * calendar-properties pass 2 copy, 4 check. */
int caldb_pvt_RecoverScanComponentsCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int todo,
                                        int mode);
int caldb_pvt_RecoverScanCalPropsCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int todo,
                                      int mode);
int caldb_pvt_RecoverScanDeleteLogCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int unused,
                                       int mode);
int caldb_pvt_RecoverScanGSECore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int unused,
                                 int mode);
int caldb_pvt_RecoverScanMasterCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int unused,
                                    int mode);

/* One component by its 36-byte key; *out (caller's) is handed back in every case. The
 * read's result, 12, or 10003 for a todo flag other than 0 or 1. */
int caldb_RecoverReadComps(DB_SUBSYSTEM* record, const uint8_t* key, CALDB_COMPONENT** out,
                           int todo, CALDB_CALPROPS* cal);
/* One calendar's properties by its 16-byte key; *out (caller's) is handed back, empty
 * on failure. The read's result or 12. */
int caldb_RecoverReadCalProps(DB_SUBSYSTEM* record, const uint8_t* key, CALDB_CALPROPS** out);
/* 1 when text, cut at its first "@" (in place), hashes to key: cal then gets it as
 * calendar id and primary owner and an access-control list granting "@" RSF. */
int caldb_recover_CalidCheck(char* text, const uint8_t* key, CALDB_CALPROPS* cal);
/* Bisects the key space between low and high for the smallest probe at which the
 * cursor lands above last_good; found (the caller's zeros) receives it. */
void caldb_pvt_BinarySearchCompKey(DBC* cursor, DB* db, CALDB_CALPROPS* cal,
                                   const uint8_t* low, const uint8_t* high, uint8_t* found,
                                   const uint8_t* last_good);
void caldb_pvt_BinarySearchCalPropsKey(DBC* cursor, DB* db, const uint8_t* low,
                                       const uint8_t* high, uint8_t* found,
                                       const uint8_t* last_good);
/* Keys in hexadecimal for traces (" 0x" and eight digits a group of four bytes; the
 * recurrence id as " 0x%04x"). */
void caldb_pvt_OutputCalPropsKeyInHex(const uint8_t* key, char* out, size_t size);
void caldb_pvt_OutputCompKeyInHex(const uint8_t* key, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
