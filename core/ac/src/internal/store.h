// Helpers shared by the store, delete, recurrence, reply and import files of
// libpermit; not part of its interface.
#pragma once

#include <strings.h>

#include "ac.h"
#include "internal/permit.h"

namespace permit {

// flags2 of CALDB_COMPONENT: the change is critical (start, end or due, location), so
// attendees are asked again. Read by the attendee-state updates of the same store call.
inline constexpr uint16_t kFlags2Critical = 0x0008u;
// flags2: the component stands for a whole recurring series (as the engine reads it).
inline constexpr uint16_t kFlags2WholeSeries = 0x0010u;

inline bool IsCritical(const CALDB_COMPONENT* c) { return (c->flags2 & kFlags2Critical) != 0; }
inline void SetCritical(CALDB_COMPONENT* c, bool on) {
  if (on)
    c->flags2 |= kFlags2Critical;
  else
    c->flags2 &= static_cast<uint16_t>(~kFlags2Critical);
}

// The recurrence helpers and the state of deleted components are also compiled into
// libledgerbase, which gives these its own values first (its internal/ovk5_names.h).
// The read flags added to every read of a series master: the recurring file alone.
#ifndef PERMIT_MASTER_READ_FLAGS
#define PERMIT_MASTER_READ_FLAGS 0x820000u
#endif
// haveRulesChanged compares only a master that stands for the whole series.
#ifndef PERMIT_RULES_NEED_WHOLE_SERIES
#define PERMIT_RULES_NEED_WHOLE_SERIES 1
#endif
// The attendee states of a component are set anew only when its organizer has a
// calendar id.
#ifndef PERMIT_ATTENDEE_STATES_NEED_ORGANIZER
#define PERMIT_ATTENDEE_STATES_NEED_ORGANIZER 0
#endif
// The flag that asks the attendees of a component for new replies.
#ifndef PERMIT_ASKS_NEW_REPLIES
#define PERMIT_ASKS_NEW_REPLIES(c) IsCritical(c)
#endif

inline CALDB_COMPONENT* CompAt(const array_t* list, unsigned int i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

// DTEND of an event, DUE of a todo (0 for other types).
inline int32_t EndOrDue(const CALDB_COMPONENT* c) {
  if (c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT ||
      c->type == CALDB_COMP_BUSY)
    return reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  if (c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO)
    return reinterpret_cast<const CALDB_VTODO*>(c)->due;
  return 0;
}

// The organizer of c names a calendar (not a "mailto:" address).
inline bool OrganizerHasCalid(const CALDB_COMPONENT* c) {
  const char* calid = c->organizer != nullptr ? c->organizer->caladdress : nullptr;
  return calid != nullptr && *calid != '\0' && strncasecmp(calid, "mailto:", 7) != 0;
}
// The attendee states of c are set anew after a change.
inline bool SetsAttendeeStates(const CALDB_COMPONENT* c) {
  return !PERMIT_ATTENDEE_STATES_NEED_ORGANIZER || OrganizerHasCalid(c);
}

// The stored master of uid into *out (empty when none is stored): 0 (also when there is
// none) or the read's code.
int ReadMaster(ac_store* store, CALDB_CALPROPS* calprops, const char* uid, int is_event,
               const char* tzid, uint32_t flags, CompList* out);
// Applies changed to the stored master m: the fields in which changed differs from it
// and, with time_changed, its start, a single component's end or due and its original
// start. *master: a copy of m with recurrence id 0. 0, or 3 when a copy fails.
int ModifyMaster(CALDB_COMPONENT* m, const CALDB_COMPONENT* changed, int time_changed,
                 CALDB_COMPONENT** master);

// The bare address of a mail text ("mailto:" and display parts dropped) equals the
// other's, ignoring case; false when either has none.
bool SameMailAddress(const char* a, const char* b);

// The domain preference "filterPrivateEvents" of the login's domain (default on).
bool FilterPrivateEvents(const char* login);

}  // namespace permit
