/*
 * libledgerbase: the helpers of the migration import (ac_zrll_import, ovk5mig.h), for
 * a migration tool that writes components it read elsewhere the way the import does.
 * libpermit's ac_import.h declares that library's operations of the same names with
 * other arguments: a source includes one of the two headers, not both.
 */
#ifndef OVK5_OVK5IMPORT_H
#define OVK5_OVK5IMPORT_H

#include "array.h"
#include "caldb_records.h"
#include "ovk5bind.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* For each component of list: without an organizer, one of org_calid (and
 * org_address); without an organizer mail, org_mail; an organizer naming the
 * calendar without an address gets the primary owner of calprops; a "mailto:"
 * organizer whose mail belongs to exactly one calendar id takes that id. */
OVK_EXPORT void importOrganizerAndOrganizerEmailIfNecessary(array_t* list, const char* org_calid,
                                                            const char* org_mail,
                                                            const char* org_address,
                                                            CALDB_CALPROPS* calprops);
/* Writes each component of list with a copy of language and sequence 0 through
 * ac_WriteOrLinkComponent (funcName names the caller in its log lines); a failed
 * write does not stop the others. */
OVK_EXPORT void ac_zrll_import_helper_writeComponentList(array_t* list, const char* funcName,
                                                         CALDB_CALPROPS* calprops, int replyMode,
                                                         const char* language);

OVK_END_C

#endif
