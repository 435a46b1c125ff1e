/*
 * libledgerbase: recovery scans of a format-5 database, meant for a database no
 * other thread or process writes. Reports go to standard output, traces to the log
 * at level 7.
 */
#ifndef OVK5_OVK5RECOVER_H
#define OVK5_OVK5RECOVER_H

#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Copies every delete-log entry of from that can be read into the delete log of to
 * (NULL: from), or with mode 8 only counts them; an unreadable record is stepped
 * over. 0, or 12 when no cursor or record can be made. */
OVK_EXPORT int ovk5_pvt_RecoverScanDeleteLogCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int unused,
                                                 int mode);
/* The event (type 0) or todo (1) stored under the 36-byte key, read without
 * transaction with the calendar's properties; *out is the caller's in every case.
 * Berkeley DB's result (-30990 absent), 10003 another type, 12. */
OVK_EXPORT int caldb_RecoverReadComps(DB_SUBSYSTEM* handle, const uint8_t* key,
                                      CALDB_COMPONENT** out, int type, CALDB_CALPROPS* cal);

OVK_END_C

#endif
