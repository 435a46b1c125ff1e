/*
 * libledgerbase: the recurrence helpers of the migration store. They read through
 * this library's ac_ReadCompsByComponentIDHelper (a master with modifier 1 and flag
 * 0x20000, state mask 0xFFF7FFFF) and write nothing. libpermit's ac_recur.h declares
 * that library's ac_FetchAndModifyMasterComponent with other arguments: a source
 * includes one of the two headers, not both.
 */
#ifndef OVK5_OVK5RECUR_H
#define OVK5_OVK5RECUR_H

#include <stdint.h>

#include "ac_recur_steps.h"
#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "ovk5bind.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The stored master of uid against new: 1 the recurrence rules differ, 2 the
 * exception rules, 3 the start, 4 a recurring event's end, 5 a recurring todo's due,
 * else 0. Without a stored master: 1 when new has recurrence rules, 2 exception
 * rules, else 0. */
OVK_EXPORT int haveRulesChanged(ac_store* store, CALDB_CALPROPS* calprops, const char* uid,
                                const CALDB_COMPONENT* new_comp, int is_event, int start_changed,
                                const char* tzid, uint32_t flags);
/* Each component becomes CANCEL (originating copy or no attendees; PENDING with
 * attendees, else COMPLETED) or REPLY-0x80, its attendee states reset (asked for new
 * replies with force_new_reply when the organizer has a calendar id), its sequence
 * sequence; with remove_mailto the "mailto:" attendees go. */
OVK_EXPORT void ac_UpdateComponentListStateToCancelOrReplyDeleted(array_t* list, uint32_t sequence,
                                                                  ac_store* store,
                                                                  int remove_mailto,
                                                                  int force_new_reply);
/* *master: the stored master with changed applied (with start_changed also its start
 * and original start), recurrence id 0. With clear_lists its recurrence, exception and
 * internal dates are dropped first, and its rules too when rules_changed is set or
 * changed has its exception dates or rules modified. 0; *master untouched without a
 * stored master. */
OVK_EXPORT int ac_FetchAndModifyMasterComponent(ac_store* store, CALDB_CALPROPS* calprops,
                                                const char* uid, const CALDB_COMPONENT* changed,
                                                CALDB_COMPONENT** master, int is_event,
                                                int start_changed, const char* tzid,
                                                uint32_t flags, int clear_lists,
                                                int rules_changed);

OVK_END_C

#endif
