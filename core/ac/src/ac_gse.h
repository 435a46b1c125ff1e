/*
 * libpermit: scheduling writes and deletions by component id. Stored, replied,
 * cancelled or deleted scheduled components are handed to the scheduling method
 * object of their iTIP method, which updates local copies and queues entries for the
 * engine; deletions convert the components into CANCEL or REPLY copies and repair the
 * recurring master.
 *
 * Codes: 6 the store refused a filtered write (10011), 14 a store write failed, 40
 * meeting conflict (-5011), 59 not found (10000), the read codes of ac.h, and the
 * engine's codes (-5000 to -5990) of a scheduling write that failed. Components stay
 * the caller's unless said otherwise.
 */
#ifndef PERMIT_AC_GSE_H
#define PERMIT_AC_GSE_H

#include <stdint.h>

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

/* 0 for an empty list; else the method object's WriteEntries result. */
OVK_EXPORT int ac_writeGSEHelper(array_t* components, const char* login, CALDB_CALPROPS* calprops,
                                 uint32_t flags, array_t* removed, ac_gse_err** error,
                                 const char* source);
/* REMOVE messages for the removed attendees; always 0. */
OVK_EXPORT int ac_removeAttendeesFromGSEHelper(array_t* components, const char* login,
                                               CALDB_CALPROPS* calprops, uint32_t flags,
                                               array_t* removed);
OVK_EXPORT int ac_WriteComponentsToDBandGSE(int start_result, array_t* components,
                                            const char* login, CALDB_CALPROPS* calprops,
                                            uint32_t flags, array_t* removed, ac_gse_err** error,
                                            int direct, const char* source);
/* State word method*65536 + 1 (PENDING) with attendees, + 2 (COMPLETED) without. */
OVK_EXPORT void ac_UpdateComponentState(CALDB_COMPONENT* component, uint32_t method);
OVK_EXPORT int isOrganizerOfComponent(const CALDB_COMPONENT* component, const char* userid);
OVK_EXPORT int isOriginatingComponent(const CALDB_COMPONENT* component);
/* Drops the attendees without calendar id whose value begins with "mailto:". */
OVK_EXPORT void ac_RemoveMailtoAttendees(CALDB_COMPONENT* component);
OVK_EXPORT void ac_UpdateComponentListStateToCancelOrReplyDeleted(array_t* components,
                                                                  uint32_t sequence,
                                                                  ac_store* store,
                                                                  int remove_mailto, int option);
OVK_EXPORT int ac_DeleteCompsInternalByComponentIDHelperGSE(
    ac_store* store, CALDB_CALPROPS* calprops, const char* uid, const char* rid, int modifier,
    int* count, int todo, uint32_t sequence, int remove_mailto, const char* tzid,
    uint32_t flags, const char* source, int option);
OVK_EXPORT int ac_DeleteCompsByComponentIDHelperGSE(ac_store* store, CALDB_CALPROPS* calprops,
                                                    const char* uid, const char* rid,
                                                    int modifier, int* count, int todo,
                                                    uint32_t sequence, int remove_mailto,
                                                    const char* tzid, uint32_t flags,
                                                    const char* source, int option);

OVK_END_C

#endif
