// The method objects' predicates, constants and next-state rules.
#include <stdio.h>
#include <string.h>

#include "config.h"
#include "internal/gse_internal.h"

namespace convene {
namespace {

// Decides, for each scheduling method, which states it accepts and which state follows for the
// organizer's and the attendee's copy. A state word carries the method in its upper 16 bits and
// the state in its lower 16; the rules switch on the lower half and replace it through WithState,
// so the method survives. MethodCommon supplies the defaults and the attendee tests that the
// request and reply rules build on. A state without a rule is logged and gives 0 for the whole
// word.
bool In(unsigned bits, std::initializer_list<unsigned> allowed) {
  for (unsigned a : allowed)
    if (bits == a) return true;
  return false;
}

// A key that is not set counts as off, and the result is brought to 0 or 1.
int Switch(const char* key) { return config_get_switch(config_getdefaultcache(), key, 0) ? 1 : 0; }

}  // namespace

// The name is cut to 19 characters and stays terminated.
MethodCommon::MethodCommon(const char* name) { snprintf(name_, sizeof name_, "%s", name); }

int MethodCommon::AttendeeSentSucceeded(CALDB_ATTENDEE* a) {
  return a != nullptr && a->delivery == CALDB_DELIVERY_SENT_SUCCEEDED;
}

// Not the opposite of AttendeeSentSucceeded: for a null attendee, a failed delivery or an expired
// retry both give 0.
int MethodCommon::AttendeeNotSent(CALDB_ATTENDEE* a) {
  return a != nullptr &&
         (a->delivery == CALDB_DELIVERY_NOT_SENT || a->delivery == CALDB_DELIVERY_SEND_RETRY);
}

// Means that no answer is awaited any more, not that one came. An attendee who was not asked to
// reply, or whose delivery failed or expired, counts as replied, so that a meeting does not wait
// for them for ever. Null gives 0.
int MethodCommon::HasAttendeeReplied(CALDB_ATTENDEE* a) {
  if (a == nullptr) return 0;
  if ((a->flags & CALDB_ATTENDEE_RSVP) == 0) return 1;
  if (a->delivery == CALDB_DELIVERY_RETRY_EXPIRED || a->delivery == CALDB_DELIVERY_SENT_FAILED)
    return 1;
  return a->partstat != CALDB_PARTSTAT_NEEDSACTION;
}

int MethodCommon::CheckCompState(unsigned) {
  GSE_ERROR("MethodCommon::CheckCompState(): failed in CheckCompState(): No Implementation!");
  return 0;
}

int MethodCommon::PreprocessPendingState(CALDB_COMPONENT* c, array_t*& saved) {
  // No copy is made: saved is the component's own array, which must stay alive until
  // PostprocessPendingState puts it back.
  saved = c != nullptr ? c->attendees : nullptr;
  return 0;
}

int MethodCommon::PostprocessPendingState(CALDB_COMPONENT* c, array_t* saved) {
  // Overwrites whatever array the component holds by now, so one attached since the preprocess
  // step would be lost from it.
  if (c != nullptr) c->attendees = saved;
  return 0;
}

// The default for methods that take no replies. A null job or entry is logged as method 0 and
// state 0.
int MethodCommon::ProcessReplyState(GSEParamStruct* job) {
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  const uint32_t state = e != nullptr ? e->state : 0;
  GSE_ERROR("MethodCommon::ProcessReplyState() don't handle this method=0x%x and state=0x%x",
            MethodBits(state), StateBits(state));
  return GSE_E_NOT_HANDLED;
}

int MethodCommon::SetRtflags(CALDB_COMPONENT* c, CALDB_GSE_ENTRY* e) {
  if (c == nullptr) return 0;
  if (e != nullptr && e->ext != nullptr) {
    c->wire2 = e->ext->word2;
    Replace(&c->wire_str1, e->ext->str1);
    Replace(&c->wire_str2, e->ext->str2);
    // The flag is cleared as well as set, so a component read earlier does not keep an outdated
    // mark.
    if (e->ext->word1 & CONVENE_EXT_WRITING)
      c->flags2 |= CONVENE_FLAGS2_SCHEDULED;
    else
      c->flags2 &= static_cast<uint16_t>(~CONVENE_FLAGS2_SCHEDULED);
  } else {
    // Without an extended record the method comes from the component's own state word: 0x100001
    // gives 0x10. The strings and flags2 stay as they were.
    c->wire2 = MethodBits(c->state);
  }
  return 0;
}

unsigned MethodCommon::NotHandled(const char* cls, const char* side, unsigned state) {
  GSE_ERROR("%s::GetNextStateFor%s() don't handle this method=0x%x and state=0x%x", cls, side,
            MethodBits(state), StateBits(state));
  return 0;
}

// ---- Publish ------------------------------------------------------------------

int MethodPublish::CheckCompState(unsigned state) { return In(StateBits(state), {1, 2, 4}); }

int MethodPublish::PreprocessPendingState(CALDB_COMPONENT* c, array_t*& saved) {
  saved = c != nullptr ? c->attendees : nullptr;
  // Hides the attendees while the pending state is processed; the inherited postprocess step
  // restores them from saved.
  if (c != nullptr) c->attendees = nullptr;
  return 0;
}

unsigned MethodPublish::GetNextStateForOrg(CALDB_COMPONENT*, unsigned state) {
  switch (StateBits(state)) {
    case CALDB_STATE_PENDING: return WithState(state, CALDB_STATE_COMPLETED);
    // A completed state maps to itself, so asking again changes nothing.
    case CALDB_STATE_COMPLETED: return state;
    default: return NotHandled("MethodPublish", "Org", state);
  }
}

unsigned MethodPublish::GetNextStateForAtt(CALDB_ATTENDEE*, unsigned state) {
  if (StateBits(state) == CALDB_STATE_PENDING) return WithState(state, CALDB_STATE_NEEDSNOACTION);
  return NotHandled("MethodPublish", "Att", state);
}

int MethodPublish::IsNotificationEnable() { return Switch("ine.publish.enable"); }

// ---- Request ------------------------------------------------------------------

int MethodRequest::CheckCompState(unsigned state) { return In(StateBits(state), {1, 2, 8, 16}); }

// Unsent attendees outrank missing replies. With one attendee not sent, the state stays as it is;
// once all are sent and one still owes a reply, it becomes WAITFORREPLY; after that reply it
// becomes COMPLETED. A null component or an empty attendee list goes straight to COMPLETED.
unsigned MethodRequest::GetNextStateForOrg(CALDB_COMPONENT* c, unsigned state) {
  switch (StateBits(state)) {
    case CALDB_STATE_COMPLETED: return state;
    case CALDB_STATE_PENDING:
    case CALDB_STATE_WAITFORREPLY: {
      bool unsent = false;
      bool all_replied = true;
      for (unsigned i = 0; c != nullptr && i < Count(c->attendees); i++) {
        CALDB_ATTENDEE* a = AttendeeAt(c, i);
        if (a == nullptr) continue;
        if (!AttendeeSentSucceeded(a) && AttendeeNotSent(a)) unsent = true;
        if (!HasAttendeeReplied(a)) all_replied = false;
      }
      if (unsent) return state;
      return WithState(state, all_replied ? CALDB_STATE_COMPLETED : CALDB_STATE_WAITFORREPLY);
    }
    default: return NotHandled("MethodRequest", "Org", state);
  }
}

// Only an attendee asked to reply gets NEEDSACTION; a null attendee is treated as not asked.
unsigned MethodRequest::GetNextStateForAtt(CALDB_ATTENDEE* a, unsigned state) {
  if (StateBits(state) == CALDB_STATE_PENDING)
    return WithState(state, a != nullptr && (a->flags & CALDB_ATTENDEE_RSVP)
                                ? CALDB_STATE_NEEDSACTION
                                : CALDB_STATE_NEEDSNOACTION);
  return NotHandled("MethodRequest", "Att", state);
}

int MethodRequest::IsNotificationEnable() { return Switch("ine.invitation.enable"); }

// ---- Reply --------------------------------------------------------------------

int MethodReply::CheckCompState(unsigned state) {
  // 128 is kStateRemoveOwn, which Dispatch also passes to ProcessReplyState.
  return In(StateBits(state), {4, 8, 32, 64, 128, 256, 512});
}

// A reply has no pending work. Dispatch ignores this result, so the queue entry is still deleted
// after the error is logged.
int MethodReply::ProcessPendingState(GSEParamStruct* job) {
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  const uint32_t state = e != nullptr ? e->state : 0;
  GSE_ERROR("MethodReply::ProcessPendingState() don't handle this method=0x%x and state=0x%x",
            MethodBits(state), StateBits(state));
  return GSE_E_NOT_HANDLED;
}

// Only WAITFORREPLY can advance, and the first attendee who still owes a reply keeps it there.
// PENDING is left alone, since sending is not settled by a reply. With no attendees to wait for,
// the result is COMPLETED.
unsigned MethodReply::GetNextStateForOrg(CALDB_COMPONENT* c, unsigned state) {
  switch (StateBits(state)) {
    case CALDB_STATE_PENDING:
    case CALDB_STATE_COMPLETED: return state;
    case CALDB_STATE_WAITFORREPLY: {
      for (unsigned i = 0; c != nullptr && i < Count(c->attendees); i++) {
        CALDB_ATTENDEE* a = AttendeeAt(c, i);
        if (a != nullptr && !HasAttendeeReplied(a)) return state;
      }
      return WithState(state, CALDB_STATE_COMPLETED);
    }
    default: return NotHandled("MethodReply", "Org", state);
  }
}

unsigned MethodReply::GetNextStateForAtt(CALDB_ATTENDEE*, unsigned state) {
  return NotHandled("MethodReply", "Att", state);
}

// ---- Cancel -------------------------------------------------------------------

int MethodCancel::CheckCompState(unsigned state) { return In(StateBits(state), {1, 2, 4}); }

// Gives 1 for every state but pending, where the inherited default gives 0 for all.
int MethodCancel::DeleteDontUpdate(unsigned state) {
  return StateBits(state) != CALDB_STATE_PENDING;
}

unsigned MethodCancel::GetNextStateForOrg(CALDB_COMPONENT*, unsigned state) {
  switch (StateBits(state)) {
    case CALDB_STATE_PENDING: return WithState(state, CALDB_STATE_COMPLETED);
    case CALDB_STATE_COMPLETED: return state;
    default: return NotHandled("MethodCancel", "Org", state);
  }
}

unsigned MethodCancel::GetNextStateForAtt(CALDB_ATTENDEE*, unsigned state) {
  if (StateBits(state) == CALDB_STATE_PENDING) return WithState(state, CALDB_STATE_NEEDSNOACTION);
  return NotHandled("MethodCancel", "Att", state);
}

int MethodCancel::IsNotificationEnable() { return Switch("ine.cancellation.enable"); }

// ---- Refresh ------------------------------------------------------------------

int MethodRefresh::CheckCompState(unsigned state) { return In(StateBits(state), {1, 2, 8, 16}); }

unsigned MethodRefresh::GetNextStateForOrg(CALDB_COMPONENT* c, unsigned state) {
  // The rule of the method the state word names; refresh itself has none.
  if (MethodBits(state) == CALDB_METHOD_REFRESH) return 0;
  MethodCompGseI* m = GetMethodGseInterface(state);
  // The state word is passed on whole, so a REQUEST word gets the attendee scan of MethodRequest.
  // An unknown method gives 0.
  return m != nullptr ? m->GetNextStateForOrg(c, state) : 0;
}

int MethodRefresh::SetRtflags(CALDB_COMPONENT* c, CALDB_GSE_ENTRY* e) {
  if (c == nullptr) return 0;
  if (e != nullptr && e->ext != nullptr) return MethodCommon::SetRtflags(c, e);
  // Without an extended record the component is marked as a reply, where the common rule would
  // take the method from its state word.
  c->wire2 = CALDB_METHOD_REPLY;
  return 0;
}

// ---- Remove -------------------------------------------------------------------

int MethodRemove::CheckCompState(unsigned state) { return StateBits(state) == 1; }

int MethodRemove::DeleteDontUpdate(unsigned state) {
  return StateBits(state) != CALDB_STATE_PENDING;
}

// Removal has no following state on either side: both calls log an error and give 0.
unsigned MethodRemove::GetNextStateForOrg(CALDB_COMPONENT*, unsigned state) {
  return NotHandled("MethodRemove", "Org", state);
}

unsigned MethodRemove::GetNextStateForAtt(CALDB_ATTENDEE*, unsigned state) {
  return NotHandled("MethodRemove", "Att", state);
}

}  // namespace convene
