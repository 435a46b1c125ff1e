// The state of components being deleted: cancelled by their organizer, declined by
// an attendee. libledgerbase compiles this file too.
#include "ac_gse.h"
#include "calib.h"
#include "internal/store.h"

// Marks each component of a list as deleted, in memory only: the new state is chosen first, then
// the attendees' states are reset and, where needed, set again from it.
PERMIT_BINDS_OWN(ac_UpdateComponentListStateToCancelOrReplyDeleted);

namespace {

constexpr uint32_t kReplyRemoved = 0x00040080u;

}  // namespace

using namespace permit;

extern "C" {

OVK_EXPORT void ac_UpdateComponentListStateToCancelOrReplyDeleted(array_t* components,
                                                                  uint32_t sequence,
                                                                  ac_store* /*store*/,
                                                                  int remove_mailto, int option) {
  for (unsigned int i = 0; i < array_count(components); i++) {
    CALDB_COMPONENT* c = CompAt(components, i);
    if (c == nullptr) continue;
    // A component that is not the originating one and has attendees becomes a removed reply. One
    // without attendees has nobody to reply for, so it is cancelled like an originating one.
    if (!isOriginatingComponent(c) && array_count(c->attendees) > 0)
      c->state = kReplyRemoved;
    else
      ac_UpdateComponentState(c, CALDB_METHOD_CANCEL);
    calparser_ResetAttendeeState(c->attendees);
    // This must follow both the state assignment, whose value is passed on here, and the reset,
    // which would otherwise undo it.
    if (SetsAttendeeStates(c))
      calparser_SetAttendeeStateForceNewReply(c->attendees, c->organizer, c->state, option);
    c->sequence = sequence;
    if (remove_mailto) ac_RemoveMailtoAttendees(c);
  }
}

}  // extern "C"
