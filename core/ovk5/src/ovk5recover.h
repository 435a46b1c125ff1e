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

/* Component-driven scans: flags 0 or with 0x100000 repair (the scheduling queue only
 * with 0x100000), any other value checks. The sum of the cores' results. */
OVK_EXPORT int ovk5_pvt_RecoverScanComponents(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, unsigned flags);
/* Calendar-driven scans: flags 0 repair, any other value checks. */
OVK_EXPORT int ovk5_pvt_RecoverScanCalProps(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int flags);
/* One pass over the events (type 0) or todos (1): mode 1 writes the calendars of the
 * components into to, 2 copies the components to lacks, 4 checks. 0 at the end of
 * the file, the cursor's code, 12, or 10003 for another type. */
OVK_EXPORT int ovk5_pvt_RecoverScanComponentsCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int type,
                                                  int mode);
/* One pass over the calendars for their events (0) or todos (1): mode 2 repairs, 4
 * checks. */
OVK_EXPORT int ovk5_pvt_RecoverScanCalPropsCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int type,
                                                int mode);
/* The scheduling queue copied into to, or with mode 22 only counted. */
OVK_EXPORT int ovk5_pvt_RecoverScanGSECore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int unused,
                                           int mode);

OVK_END_C

#endif
