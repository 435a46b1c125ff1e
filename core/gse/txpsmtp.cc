// The mail transport: invitations, publications and cancellations to outside
// attendees, and replies to outside organizers, as iMIP messages.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calparser_comp.h"
#include "internal/gse_internal.h"
#include "smtp.h"
#include "strarray.h"

namespace convene {
namespace {

// Turns pending scheduling entries into iMIP mail and records on each addressed attendee how the
// sending went. For guests, UpdateAttendeePendingStatus collects the unsent recipients, compresses
// the components and picks one of two forms: a single component for smtp_IMIP_Method, or that
// component with a list for smtp_IMIP_MethodInstances. That choice rests on what ReadSeries finds
// in the calendar, compared by Overrides. Replies take a shorter path through
// UpdateOrganizerReplyStatus, to the organizer alone. GivesBackToTheSeries serves the entry writer
// and has to run before the calendar takes the new components, since it compares them with the
// stored ones.
constexpr uint32_t kAllButCancel = 0xfff7ffffu;

// One compressed component of the instances, sent by sender: 0 or the parser's code.
int Compress(const array_t* components, bool event, const char* sender, CALDB_COMPONENT** out) {
  *out = nullptr;
  if (event) {
    CALDB_VEVENT* ev = nullptr;
    int rc = calparser_CreateCompressedRecurringEventFromList(&ev, components, sender);
    if (ev != nullptr) *out = &ev->comp;
    // The parser can fail and still leave a partial result; it is freed here, so a caller has
    // nothing to clean up after an error code.
    if (rc != 0 && ev != nullptr) caldb_FreeComponent(out);
    // Success without a component becomes GSE_E_NOMEM. Callers rely on this: after a 0 they
    // dereference the result unchecked.
    return rc != 0 ? rc : (*out == nullptr ? GSE_E_NOMEM : 0);
  }
  CALDB_VTODO* td = nullptr;
  int rc = calparser_CreateCompressedRecurringTodoFromList(&td, components, sender);
  if (td != nullptr) *out = &td->comp;
  if (rc != 0 && td != nullptr) caldb_FreeComponent(out);
  return rc != 0 ? rc : (*out == nullptr ? GSE_E_NOMEM : 0);
}

// The compression keeps no rules: a series master sent alone keeps its own.
int KeepSeriesRules(const array_t* components, CALDB_COMPONENT* compressed) {
  // With two or more components there is no single master to copy from, so nothing is kept. A lone
  // component with a nonzero rid is an instance and is passed over too.
  CALDB_COMPONENT* only = Count(components) == 1 ? ComponentAt(components, 0) : nullptr;
  if (only == nullptr || only->rid != 0) return 0;
  struct {
    array_t* const* from;
    array_t** to;
  } lists[] = {{&only->rrules, &compressed->rrules},
               {&only->exrules, &compressed->exrules},
               {&only->rdates, &compressed->rdates},
               {&only->exdates, &compressed->exdates}};
  for (auto& l : lists) {
    if (*l.from == nullptr) continue;
    // A copy is needed because the source list stays with the caller's component while the
    // compressed one is freed on its own; sharing the pointer would free it twice.
    array_t* copy = strarray_dup(*l.from);
    // Lists already copied stay attached to compressed and go when the caller frees it.
    if (copy == nullptr) return GSE_E_NOMEM;
    // Whatever list the compression left in this field is released first, or the assignment below
    // would leak it.
    if (*l.to != nullptr) strarray_free_and_destroy(l.to);
    *l.to = copy;
  }
  return 0;
}

// REMOVE counts as a cancellation as well, so several removed instances are also mailed one by
// one.
bool IsCancel(uint32_t state) {
  const uint32_t m = CALDB_COMPSTATE_METHOD(state);
  return m == CALDB_METHOD_CANCEL || m == CALDB_METHOD_REMOVE;
}

// Frees the components and then the array holding them. A null list is fine, since Count gives 0
// for it, and the pointer is cleared so that a second call does nothing.
void FreeInstances(array_t** list) {
  for (unsigned i = 0; i < Count(*list); i++) {
    CALDB_COMPONENT* c = ComponentAt(*list, i);
    if (c != nullptr) caldb_FreeComponent(&c);
  }
  if (*list != nullptr) array_delete(*list);
  *list = nullptr;
}

// A cancellation of several instances names each by its RECURRENCE-ID: one
// component per instance, sent by sender, with the state word and type of the first.
int EachInstance(const array_t* components, bool event, const char* sender, array_t** out) {
  *out = array_new();
  // On this and the later error returns, *out may hold the instances made so far; the caller has
  // to pass it to FreeInstances.
  if (*out == nullptr) return GSE_E_NOMEM;
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    // Compress works on a list, so each instance is wrapped in a list of one. Three instances give
    // three calls and three components rather than one merged component.
    array_t* one = array_new();
    if (one == nullptr) return GSE_E_NOMEM;
    array_append(one, c);
    CALDB_COMPONENT* instance = nullptr;
    int rc = Compress(one, event, sender, &instance);
    // Drops the wrapper alone; c still belongs to the list that was passed in.
    array_delete(one);
    if (rc != 0) return rc;
    instance->state = first->state;
    instance->type = first->type;
    array_append(*out, instance);
  }
  return 0;
}

// The part after "mailto:" (any case), else the text itself.
const char* BareAddress(const char* text) {
  // The prefix may stand anywhere in the text, and 7 is its length: "MAILTO:x" gives "x", and
  // plain "x" gives "x". The result points into text, so it lives no longer than text does; null
  // gives null.
  const char* at = text != nullptr ? strcasestr(text, "mailto:") : nullptr;
  return at != nullptr ? at + 7 : text;
}

// What the store holds of a series: its master and its instances.
struct Series {
  // The series owns both the master and the instances, and the destructor frees them on every
  // return path. Pointers taken out of it, as Overriding does, must not be used after it goes out
  // of scope.
  CALDB_COMPONENT* master = nullptr;
  array_t* instances = nullptr;
  ~Series() {
    if (master != nullptr) caldb_FreeComponent(&master);
    FreeInstances(&instances);
  }
  // A master counts as a series when it has a recurrence rule or a list of dates. Exclusions alone
  // do not make one.
  bool HasRules() const {
    return master != nullptr && (Count(master->rrules) > 0 || Count(master->rdates) > 0);
  }
};

// The series of uid in calendar calid (its master alone without instances); false when
// its master or instances cannot be read.
bool ReadSeries(const char* calid, const char* uid, bool event, Series* out,
                bool instances = true) {
  CALDB_CALPROPS* cal = nullptr;
  // Without a calendar to read, out stays as it was: for a fresh Series, a null master and a null
  // list, which Count and the destructor both accept.
  if (calid == nullptr || uid == nullptr || caldb_ReadCalProps(nullptr, calid, &cal) != 0 ||
      cal == nullptr)
    return false;
  const int type = event ? CALDB_COMP_RECURRING_EVENT : CALDB_COMP_RECURRING_TODO;
  // The 0 after uid is the rid, which selects the master rather than an instance.
  bool ok = caldb_ReadComponent(nullptr, cal, type, uid, 0, kWriteRecurring, &out->master) == 0 &&
            out->master != nullptr;
  array_t* list = nullptr;
  if (ok && instances) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.options = 0x818;
    q.uid = const_cast<char*>(uid);
    // The mask has all bits set except 0x00080000, so that one state bit is left out of the query.
    q.statemask = kAllButCancel;
    ok = caldb_QueryComponents(nullptr, cal, event ? 1000 : 2000, &q, &list) == 0;
  }
  caldb_FreeCalProps(&cal);
  // The list is created even if the read failed or no instances were asked for; in the latter case
  // it is simply empty.
  out->instances = array_new();
  if (out->instances == nullptr) ok = false;
  // This runs even when ok is already false, because the queried components belong to this
  // function: each one is either moved to out or freed.
  for (unsigned i = 0; i < Count(list); i++) {
    CALDB_COMPONENT* c = ComponentAt(list, i);
    if (c == nullptr) continue;
    // Rows with rid 0 are not instances. Dropping them keeps Count(out->instances) a true number
    // of instances, which LeftToTheSeries compares with the size of an entry.
    if (c->rid != 0 && out->instances != nullptr)
      array_append(out->instances, c);
    else
      caldb_FreeComponent(&c);
  }
  // Frees the array alone; the components moved to out->instances live on there.
  if (list != nullptr) array_delete(list);
  return ok;
}

// Null and an empty string count as the same text, so a location that is null in one component and
// "" in the other is no difference.
bool SameText(const char* a, const char* b) {
  return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Whether every one of recipients is an attendee of c.
bool InvitesAll(const CALDB_COMPONENT* c, const array_t* recipients) {
  // Looks for each recipient among the attendees. One missing recipient is enough for false, since
  // the message is the same for all of them and would show an instance to someone not invited to
  // it.
  for (unsigned i = 0; i < Count(recipients); i++) {
    bool found = false;
    for (unsigned k = 0; !found && k < Count(c->attendees); k++) {
      const CALDB_ATTENDEE* a = AttendeeAt(c, k);
      // The recipients were built with MailRecipient, so the attendee's address goes through it
      // too; a stored address without "mailto:" would otherwise not match its own entry in the
      // list.
      found = a != nullptr &&
              EqNoCase(MailRecipient(a->caladdress).c_str(), strarray_elementat(recipients, i));
    }
    if (!found) return false;
  }
  return true;
}

// Compares the lists by calendar address, ignoring order and case. Participation and delivery
// status are left out, so a guest's answer to one instance does not make it differ from its
// master. An attendee without an address matches nobody.
bool SameAttendees(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  if (Count(a->attendees) != Count(b->attendees)) return false;
  for (unsigned i = 0; i < Count(a->attendees); i++) {
    const CALDB_ATTENDEE* x = AttendeeAt(a, i);
    bool found = false;
    for (unsigned k = 0; x != nullptr && !found && k < Count(b->attendees); k++) {
      const CALDB_ATTENDEE* y = AttendeeAt(b, k);
      found = y != nullptr && EqNoCase(x->caladdress, y->caladdress);
    }
    if (!found) return false;
  }
  return true;
}

// An instance that differs from what its master gives it (moved, longer or shorter,
// other texts or attendees): a guest learns it only from a component of its own.
bool Overrides(const CALDB_COMPONENT* master, const CALDB_COMPONENT* c) {
  // The rid holds the start that the series gives the instance, so another start means it was
  // moved: rid 36000 with start 39600 is an hour later.
  if (c->start != c->rid) return true;
  // Lengths are compared rather than ends, because the instance falls on another day than the
  // master. A master of 3600 seconds and an instance of 5400 differ. Both types are checked first,
  // as the casts are valid for events alone.
  if (IsEventType(c->type) && IsEventType(master->type) &&
      reinterpret_cast<const CALDB_VEVENT*>(c)->end - c->start !=
          reinterpret_cast<const CALDB_VEVENT*>(master)->end - master->start)
    return true;
  return !SameText(c->summary, master->summary) || !SameText(c->description, master->description) ||
         !SameText(c->location, master->location) || !SameText(c->url, master->url) ||
         !SameText(c->compclass, master->compclass) || !SameAttendees(c, master);
}

// The methods that announce a state of the meeting. Entries with other methods, such as
// cancellations, skip the series logic and are mailed as they come.
bool IsRequestOrPublish(uint32_t state) {
  const uint32_t m = CALDB_COMPSTATE_METHOD(state);
  return m == CALDB_METHOD_REQUEST || m == CALDB_METHOD_PUBLISH;
}

// Judged by the entry's dbtype, which NewEntry derives from the type of the last component it was
// given.
bool IsMasterEntry(const CALDB_GSE_ENTRY* e) {
  return e->dbtype == kDbRecurringEvents || e->dbtype == kDbRecurringTodos;
}

// A REQUEST or PUBLISH of instances of a series that goes without a mail of its own:
// - the same write stored the master (same sequence, with its rules): the master's
//   entry mails the series as one message, the master with the instances that differ
//   from it, so the instances' mail would be a second one;
// - else, instances that only took the write's sequence along, as their master gives
//   them, while the write changed others of the series (which are mailed as such).
//   Instances that the write gave back to the series are its change.
bool LeftToTheSeries(const CALDB_GSE_ENTRY* e, const array_t* components) {
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  if (e == nullptr || first == nullptr || first->rid == 0 || !IsRequestOrPublish(first->state))
    return false;
  if (IsMasterEntry(e)) return false;
  Series series;
  // If the series cannot be read, or its master has no rules, no other message can be relied on to
  // carry these instances, so they keep their own mail.
  if (!ReadSeries(e->calid, first->uid, IsEventType(first->type), &series) || !series.HasRules())
    return false;
  // With entry and master both at sequence 4, one write stored them and the master's mail covers
  // the instances. With the master still at 3, the write touched instances alone and the tests
  // below decide.
  if (series.master->sequence == e->sequence) return true;
  // MethodCommon::WriteEntries sets this mark from GivesBackToTheSeries. It has to be tested
  // before the comparison below, which would find such instances equal to their master and drop
  // their mail.
  if (e->ext != nullptr && (e->ext->word1 & CONVENE_EXT_BACK_TO_SERIES) != 0) return false;
  // When the entry covers every stored instance, no other instance is left whose change could
  // explain the write. Five of five are mailed; two of five go on to the comparison.
  if (Count(components) >= Count(series.instances)) return false;
  for (unsigned i = 0; i < Count(components); i++) {
    const CALDB_COMPONENT* c = ComponentAt(components, i);
    // A single instance that differs is enough to mail the whole entry.
    if (c != nullptr && Overrides(series.master, c)) return false;
  }
  return true;
}

// Several instances of a series whose master the calendar holds: a guest takes each by
// its RECURRENCE-ID, as one component without it would stand for the whole series.
bool InstancesOfASeries(const CALDB_GSE_ENTRY* e, const array_t* components) {
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  // One instance needs no list, because the compressed component stands for it alone.
  if (e == nullptr || first == nullptr || Count(components) < 2 || first->rid == 0 ||
      IsMasterEntry(e))
    return false;
  Series series;
  // Reads the master without the instances, since the rules are all that matters here.
  return ReadSeries(e->calid, first->uid, IsEventType(first->type), &series, false) &&
         series.HasRules();
}

// For the REQUEST or PUBLISH of a series' master: each stored instance that differs
// from it and has every one of recipients among its attendees, as a component of its
// own sent by sender (none when none differs).
int Overriding(const CALDB_GSE_ENTRY* e, const CALDB_COMPONENT* first, const char* sender,
               const array_t* recipients, array_t** out) {
  *out = nullptr;
  // Returning 0 with a null list means there is nothing to add, and the caller then sends the
  // master by itself.
  if (e == nullptr || first == nullptr || first->rid != 0 || !IsMasterEntry(e) ||
      !IsRequestOrPublish(first->state))
    return 0;
  Series series;
  const bool event = IsEventType(first->type);
  // A series that cannot be read is not treated as an error: the master still goes out, without
  // its instances.
  if (!ReadSeries(e->calid, first->uid, event, &series)) return 0;
  // Holds borrowed pointers into series.instances. EachInstance makes new components from them, so
  // its result outlives the series.
  array_t* differing = array_new();
  if (differing == nullptr) return GSE_E_NOMEM;
  for (unsigned i = 0; i < Count(series.instances); i++) {
    CALDB_COMPONENT* c = ComponentAt(series.instances, i);
    if (c != nullptr && Overrides(series.master, c) && InvitesAll(c, recipients))
      array_append(differing, c);
  }
  int rc = Count(differing) > 0 ? EachInstance(differing, event, sender, out) : 0;
  array_delete(differing);
  // EachInstance can fail halfway; its partial list is freed here so that the caller gets either a
  // full list or null.
  if (rc != 0) FreeInstances(out);
  return rc;
}

// The message of a series' master to recipients: the master (compressed, the entry's
// state and type) followed by the stored instances that differ from it; none when none
// differs.
int WithOverrides(const CALDB_GSE_ENTRY* e, const CALDB_COMPONENT* first, const char* sender,
                  const array_t* recipients, const CALDB_COMPONENT* compressed, array_t** out) {
  *out = nullptr;
  array_t* overrides = nullptr;
  int rc = Overriding(e, first, sender, recipients, &overrides);
  // Covers both failure and the plain case without differing instances. Either way *out stays
  // null, and rc tells the two apart.
  if (rc != 0 || Count(overrides) == 0) {
    FreeInstances(&overrides);
    return rc;
  }
  CALDB_COMPONENT* master = nullptr;
  // The list needs a master of its own: the caller keeps compressed and frees it separately from
  // the list.
  rc = calparser_copyConstructorComponent(compressed, &master);
  if (rc == 0 && master == nullptr) rc = GSE_E_NOMEM;
  *out = rc == 0 ? array_new() : nullptr;
  if (rc == 0 && *out == nullptr) rc = GSE_E_NOMEM;
  if (rc != 0) {
    if (master != nullptr) caldb_FreeComponent(&master);
    FreeInstances(&overrides);
    return rc;
  }
  master->state = first->state;
  master->type = first->type;
  // The master goes in first and the instances follow it.
  array_append(*out, master);
  for (unsigned i = 0; i < Count(overrides); i++) {
    CALDB_COMPONENT* c = ComponentAt(overrides, i);
    if (c == nullptr) continue;
    // EachInstance gave these the state of a stored instance. The entry's state replaces it, so
    // that all components of the message carry the same method.
    c->state = first->state;
    array_append(*out, c);
  }
  // The components now belong to *out, so just the array goes.
  array_delete(overrides);
  return 0;
}

}  // namespace

// Tells the writer whether a change returns instances to what their master gives them. All the new
// components must match the master, and at least one of them must be stored in a form that
// differs. It reads the calendar, so it has to be called while that still holds the old instances.
bool GivesBackToTheSeries(const array_t* components) {
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  if (first == nullptr || first->rid == 0 || !IsRequestOrPublish(first->state)) return false;
  Series series;
  const bool event = IsEventType(first->type);
  // The first read fetches the master alone, so the query for instances is spared when a new
  // component already differs.
  if (!ReadSeries(first->calid, first->uid, event, &series, false) || !series.HasRules())
    return false;
  for (unsigned i = 0; i < Count(components); i++) {
    const CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c != nullptr && Overrides(series.master, c)) return false;
  }
  // Each is as its master gives it: one the calendar holds otherwise is changed back.
  Series held;
  // A fresh Series is used because ReadSeries overwrites the pointers without freeing what they
  // held.
  if (!ReadSeries(first->calid, first->uid, event, &held)) return false;
  for (unsigned i = 0; i < Count(components); i++) {
    const CALDB_COMPONENT* c = ComponentAt(components, i);
    for (unsigned k = 0; c != nullptr && k < Count(held.instances); k++) {
      const CALDB_COMPONENT* stored = ComponentAt(held.instances, k);
      // Stored and new instances are paired by rid. One stored with rid 36000 and start 39600, now
      // written with start 36000, has been moved back and gives true.
      if (stored != nullptr && stored->rid == c->rid && Overrides(held.master, stored)) return true;
    }
  }
  // The stored instances already matched their master, or are not stored at all, so nothing was
  // given back.
  return false;
}

// Takes the pending component from the entry itself instead of the calendar, so the mail shows it
// as it was when queued. The list holds one component, or none if the entry carries none, which is
// no error.
int txpSmtp::GetAllPendingComponents(GSEParamStruct* job, char*, array_t*& components, int&) {
  CALDB_GSE_ENTRY* e = EntryOf(job);
  components = array_new();
  if (components == nullptr) return GSE_E_NOMEM;
  if (e == nullptr || e->component == nullptr) return 0;
  CALDB_COMPONENT* copy = nullptr;
  // The list gets its own copy, so that delivery results written to it leave the entry's component
  // alone.
  int rc = calparser_copyConstructorComponent(e->component, &copy);
  if (rc == 0 && copy == nullptr) rc = GSE_E_NOMEM;
  if (rc != 0) {
    GSE_ERROR("txpSmtp::GetAllPendingComponents(): calparser_copyConstructorComponent failed: %ld",
              static_cast<long>(rc));
    return rc;
  }
  array_append(components, copy);
  return 0;
}

// Mails the components to the attendees still to be served and stores the outcome on each of them.
// After the setup, err steers the steps instead of early returns, so that cleanup, the delivery
// marks and the retry answer are reached after a failure too.
int txpSmtp::UpdateAttendeePendingStatus(GSEParamStruct* job, char*, char*,
                                         array_t& mail_attendees, CALDB_CALPROPS*,
                                         array_t* components, int, int& retry, unsigned,
                                         MethodCompGseI& method) {
  GSE_ENTER("txpSmtp::UpdateAttendeePendingStatus()");
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  // Taken once at the start, so the delivery marks and the retry answer below agree even if the
  // limit passes during a slow sending.
  const bool expired = IsExpired(job);
  int err = 0;
  array_t* recipients = strarray_new();
  if (recipients == nullptr) {
    err = GSE_E_NOMEM;
    GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): strarray_new failed");
  }
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  for (unsigned i = 0; err == 0 && i < Count(&mail_attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(&mail_attendees, i));
    if (a == nullptr) {
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): pAttendee is NULL... calid=%s uid=%s "
                "rid=%ld seq=%ld",
                S(e ? e->calid : nullptr), S(e ? e->uid : nullptr), e ? static_cast<long>(e->rid) : 0L,
                e ? static_cast<long>(e->sequence) : 0L);
      continue;
    }
    // Attendees already served are skipped, so a retry does not mail them again. The address is
    // stored with its "mailto:" prefix, the form that later comparisons expect.
    if (method.AttendeeNotSent(a))
      strarray_append(recipients, MailRecipient(a->caladdress).c_str());
  }
  CALDB_COMPONENT* compressed = nullptr;
  array_t* instances = nullptr;
  // Asked last, because it reads the calendar. When true, nothing is sent and err stays 0, so the
  // recipients are marked as served further down and the entry does not come back.
  const bool left = err == 0 && Count(recipients) > 0 && LeftToTheSeries(e, components);
  if (left)
    GSE_DEBUG("txpSmtp::UpdateAttendeePendingStatus(): no mail of its own for uid %s",
              S(first != nullptr ? first->uid : nullptr));
  if (err == 0 && !left && first != nullptr && Count(recipients) > 0) {
    const char* sender = smtp_SelectFromAddress(first);
    int rc = Compress(components, IsEventType(first->type), sender, &compressed);
    if (rc == 0) rc = KeepSeriesRules(components, compressed);
    // Several cancelled instances, or several of a stored series, are listed one by one. In other
    // cases WithOverrides may add differing instances to a master; if it leaves the list null, the
    // compressed component is sent alone.
    if (rc == 0 && Count(components) > 1 &&
        (IsCancel(first->state) || InstancesOfASeries(e, components)))
      rc = EachInstance(components, IsEventType(first->type), sender, &instances);
    else if (rc == 0)
      rc = WithOverrides(e, first, sender, recipients, compressed, &instances);
    if (rc != 0) {
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): "
                "calparser_CreateCompressedRecurringEventFromList failed %ld",
                static_cast<long>(rc));
      err = rc;
    }
  }
  array_t* addresses = nullptr;
  if (err == 0 && !left && Count(recipients) > 0) {
    // A failure is logged here without setting err. The missing or short list then fails the count
    // test below, which turns it into GSE_E_BAD_RECIPIENTS.
    int rc = calparser_MakeEmailRecipientList(&addresses, recipients);
    if (rc != 0)
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): calparser_MakeEmailRecipientList failed "
                "%ld",
                static_cast<long>(rc));
    // Only plain addresses reach the envelope: a line break or a list would smuggle
    // further commands or recipients into the session.
    unsigned usable = 0;
    for (unsigned i = 0; i < Count(addresses); i++)
      if (IsSafeMailAddress(strarray_elementat(addresses, i))) usable++;
    // All or nothing: with three recipients and two usable addresses, nobody is mailed. The second
    // test catches a list that grew or shrank on the way, even if each address in it is usable.
    if (usable != Count(recipients) || Count(addresses) != Count(recipients)) {
      err = GSE_E_BAD_RECIPIENTS;
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): Invalid mail recipients %ld",
                static_cast<long>(err));
      for (unsigned i = 0; i < Count(recipients); i++)
        GSE_ERROR("  Attendee %ld mail address: %s", static_cast<long>(i + 1),
                  S(strarray_elementat(recipients, i)));
    }
  }
  if (err == 0 && Count(addresses) > 0 && compressed != nullptr) {
    GSE_DEBUG("txpSmtp::UpdateAttendeePendingStatus(): Total recipients %ld, 1st one is %s, ... ",
              static_cast<long>(Count(addresses)), S(strarray_elementat(addresses, 0)));
    // The compressed component takes state and type from the first component just before sending,
    // as the message's method comes from the entry's components.
    compressed->state = first->state;
    compressed->type = first->type;
    err = instances != nullptr ? smtp_IMIP_MethodInstances(compressed, instances, addresses)
                               : smtp_IMIP_Method(compressed, addresses);
    if (err != 0)
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): smtp_IMIP_Method failed %ld. Recipient(s): "
                "%s, ...",
                static_cast<long>(err), S(strarray_elementat(addresses, 0)));
  }
  if (addresses != nullptr) strarray_free_and_destroy(&addresses);
  if (compressed != nullptr) caldb_FreeComponent(&compressed);
  FreeInstances(&instances);

  // A guest may be on several of the components, so the outcome goes to each matching attendee of
  // each one. Attendees who were not addressed this time keep their earlier status.
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    for (unsigned k = 0; c != nullptr && k < Count(c->attendees); k++) {
      CALDB_ATTENDEE* a = AttendeeAt(c, k);
      bool listed = false;
      for (unsigned m = 0; a != nullptr && !listed && m < Count(recipients); m++)
        listed = EqNoCase(MailRecipient(a->caladdress).c_str(), strarray_elementat(recipients, m));
      if (!listed) continue;
      if (err == 0) {
        a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
        a->delivery_error = 0;
        continue;
      }
      a->delivery_error = err;
      // Expiry is tested before the kind of error, so a temporary failure past the limit ends as
      // RETRY_EXPIRED instead of being tried again.
      if (expired) {
        a->delivery = CALDB_DELIVERY_RETRY_EXPIRED;
      } else if (IsRetryableError(err)) {
        a->delivery = CALDB_DELIVERY_SEND_RETRY;
        a->retries++;
      } else {
        a->delivery = CALDB_DELIVERY_SENT_FAILED;
      }
    }
  }
  // Follows the same rule as the marks above, so the caller reschedules the entry exactly when its
  // attendees stand at SEND_RETRY.
  retry = !expired && IsRetryableError(err) ? 1 : 0;
  // Counted now because the list is freed before the exit line logs it.
  const long total = static_cast<long>(Count(recipients));
  if (recipients != nullptr) strarray_free_and_destroy(&recipients);
  GSE_EXIT(err, "txpSmtp::UpdateAttendeePendingStatus() iErr %ld, iTotalEntries=%ld",
           static_cast<long>(err), total);
  return err;
}

// Mails one attendee's answer to the organizer: finds the attendee's own address, checks the
// organizer's, cuts the compressed component down to that attendee and sends it with the entry's
// state and comment. Each step runs only while err is 0.
int txpSmtp::UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                        CALDB_CALPROPS*, array_t* components,
                                        CALDB_ATTENDEE&, int& retry, unsigned, MethodCompGseI&) {
  GSE_ENTER("txpSmtp::UpdateOrganizerReplyStatus()");
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  const bool expired = IsExpired(job);
  int err = 0;
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  const char* sender = nullptr;
  if (first == nullptr) {
    err = GSE_E_ENTRY_GONE;
    GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): no component to reply to: org calid %s, att "
              "calid %s",
              S(organizer), S(attendee));
  } else {
    // The attendee may be named by calendar address or by calendar id; either way the stored
    // address becomes the sender. The pointer belongs to first and stays valid as long as
    // components does.
    for (unsigned i = 0; sender == nullptr && i < Count(first->attendees); i++) {
      CALDB_ATTENDEE* a = AttendeeAt(first, i);
      if (a != nullptr && (EqNoCase(a->caladdress, attendee) || EqNoCase(a->calid, attendee)))
        sender = a->caladdress;
    }
    if (sender == nullptr) {
      err = GSE_E_NOT_ATTENDEE;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): cannot find attendee email address: org "
                "calid %s, att calid %s",
                S(organizer), S(attendee));
    }
  }
  // The reply goes to one plain address, the organizer's of the attendee's copy.
  const char* to = BareAddress(organizer);
  if (err == 0) {
    const char* listed = nullptr;
    if (first->organizer != nullptr && first->organizer->caladdress != nullptr)
      listed = first->organizer->caladdress;
    else if (first->orgemail != nullptr)
      listed = first->orgemail;
    // The address in the entry must match the organizer named in the attendee's copy, compared
    // without "mailto:" and without regard to case. If the copy names none, the form of the
    // address is the one test.
    if (!IsSafeMailAddress(to) || (listed != nullptr && !EqNoCase(BareAddress(listed), to))) {
      err = GSE_E_BAD_RECIPIENTS;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): Invalid mail recipients %ld: org calid "
                "%s, att calid %s",
                static_cast<long>(err), S(organizer), S(attendee));
    }
  }
  CALDB_COMPONENT* compressed = nullptr;
  if (err == 0) {
    char* from = Dup(sender);
    err = Compress(components, IsEventType(first->type), from, &compressed);
    free(from);
    // k advances for a kept attendee alone, because a removal moves the next one into the same
    // slot. With A, B, C and sender B: A goes, B is kept at 0, C is now at 1 and goes.
    for (unsigned k = 0; err == 0 && k < Count(compressed->attendees);) {
      CALDB_ATTENDEE* a = AttendeeAt(compressed, k);
      if (a != nullptr && EqNoCase(a->caladdress, sender)) {
        k++;
        continue;
      }
      array_removeat(compressed->attendees, k);
      if (a != nullptr) caldb_FreeAttendee(&a);
    }
  }
  array_t* recipients = nullptr;
  array_t* notes = nullptr;
  if (err == 0) {
    recipients = strarray_new();
    if (recipients == nullptr || strarray_append(recipients, to) < 0) {
      err = GSE_E_NOMEM;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): strarray_new pRecipientList failed");
    }
  }
  if (err == 0 && e != nullptr && e->comment != nullptr) {
    notes = strarray_new();
    if (notes == nullptr || strarray_append(notes, e->comment) < 0) {
      err = GSE_E_NOMEM;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): strarray_new pCommentList failed");
    }
  }
  if (err == 0) {
    const uint32_t state = compressed->state;
    array_t* comments = compressed->comments;
    // The entry's state wins over the component's: MethodReply may queue an answer such as
    // accepted while the component itself stays pending.
    compressed->state = e != nullptr ? e->state : state;
    // With no comment in the entry this is null, so the component's own comments are not mailed as
    // part of the answer.
    compressed->comments = notes;
    err = smtp_IMIP_Method(compressed, recipients);
    if (err != 0)
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): smtp_IMIP_Method failed %ld. Recipient(s): "
                "%s, pComp->pCalID %s, pComp->pUID %s, ...",
                static_cast<long>(err), S(to), S(compressed->calid), S(compressed->uid));
    // Both fields are put back before the cleanup. Notes is freed separately below, so leaving it
    // in the component would free it twice and lose the original comments.
    compressed->state = state;
    compressed->comments = comments;
  }
  if (notes != nullptr) strarray_free_and_destroy(&notes);
  if (recipients != nullptr) strarray_free_and_destroy(&recipients);
  if (compressed != nullptr) caldb_FreeComponent(&compressed);
  retry = !expired && IsRetryableError(err) ? 1 : 0;
  GSE_EXIT(err, "txpSmtp::UpdateOrganizerReplyStatus() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene
