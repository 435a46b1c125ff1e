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

// The bare address of a mail text ("mailto:" and display parts dropped) equals the
// other's, ignoring case; false when either has none.
bool SameMailAddress(const char* a, const char* b);

// The domain preference "filterPrivateEvents" of the login's domain (default on).
bool FilterPrivateEvents(const char* login);

}  // namespace permit
