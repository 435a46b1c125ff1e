// Comparing components and their fields, and the modification flags of a changed
// component.
#include <strings.h>

#include "calparser_comp.h"
#include "internal/comp_fields.h"

using namespace icalread;

namespace icalread {
namespace {

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The fields compared before the method; true when one differs.
bool CommonDiffers(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  // Stops at the first difference. Time stamps count too, so two records alike but for dtstamp
  // differ here. rid and forcenewreply are compared here but get no flag in
  // calparser_getComponentModFieldsHelper.
  return calparser_CompareDateTimeProperty(a->start, b->start) ||
         calparser_CompareDateTimeProperty(a->rid, b->rid) ||
         calparser_CompareDateTimeProperty(a->created, b->created) ||
         calparser_CompareDateTimeProperty(a->lastmod, b->lastmod) ||
         calparser_CompareDateTimeProperty(a->dtstamp, b->dtstamp) ||
         calparser_CompareIntegerProperty(a->forcenewreply, b->forcenewreply) ||
         calparser_CompareIntegerProperty(a->latitude, b->latitude) ||
         calparser_CompareIntegerProperty(a->longitude, b->longitude) ||
         calparser_CompareOrganizerProperty(a->organizer, b->organizer) ||
         calparser_CompareStringProperty(a->uid, b->uid) ||
         calparser_CompareStringProperty(a->compclass, b->compclass) ||
         calparser_CompareStringProperty(a->description, b->description) ||
         calparser_CompareStringProperty(a->location, b->location) ||
         calparser_CompareStringProperty(a->orgemail, b->orgemail) ||
         calparser_CompareStringProperty(a->summary, b->summary) ||
         calparser_CompareStringProperty(a->url, b->url) ||
         calparser_CompareStringProperty(a->charset, b->charset) ||
         calparser_CompareStringProperty(a->language, b->language) ||
         calparser_CompareStringProperty(a->starttzid, b->starttzid) ||
         calparser_CompareAttendeePropertyArray(a->attendees, b->attendees) ||
         calparser_CompareStringPropertyArray(a->rrules, b->rrules) ||
         calparser_CompareStringPropertyArray(a->exrules, b->exrules) ||
         calparser_CompareStringPropertyArray(a->rdates, b->rdates) ||
         calparser_CompareStringPropertyArray(a->exdates, b->exdates) ||
         calparser_CompareStringPropertyArray(a->categories, b->categories) ||
         calparser_CompareStringPropertyArray(a->relatedto, b->relatedto) ||
         calparser_CompareStringPropertyArray(a->attachments, b->attachments) ||
         calparser_CompareStringPropertyArray(a->resources, b->resources) ||
         calparser_CompareStringPropertyArray(a->comments, b->comments) ||
         calparser_CompareStringPropertyArray(a->contacts, b->contacts);
}

int CompareRest(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  // Must come before the minor fields, or a changed summary together with a changed sequence would
  // give 2 instead of 1.
  if (CommonDiffers(a, b)) return 1;
  uint32_t ma = CALDB_COMPSTATE_METHOD(a->state);
  uint32_t mb = CALDB_COMPSTATE_METHOD(b->state);
  // The method of a alone decides whether the methods are compared, so the order of the arguments
  // matters: PUBLISH against REQUEST gives 1, while a method outside these four in a lets a
  // different one in b pass.
  if ((ma == CALDB_METHOD_PUBLISH || ma == CALDB_METHOD_REQUEST || ma == CALDB_METHOD_REPLY ||
       ma == CALDB_METHOD_CANCEL) &&
      ma != mb)
    return 1;
  if (calparser_CompareAlarmArray(a->alarms, b->alarms) ||
      calparser_CompareStringPropertyArray(a->xprops, b->xprops) || a->sequence != b->sequence)
    return 2;
  return 0;
}

// Joins both flag fields into one number so that a single comparison covers them: flags read as
// 0x0001 with flags2 0x0008 gives 0x00010008. memcpy takes the raw bytes whatever type flags has,
// and the assertion stops the build if its size is no longer two bytes.
uint32_t FlagWord(const CALDB_COMPONENT* c) {
  uint16_t first = 0;
  static_assert(sizeof(c->flags) == sizeof(first), "flag word");
  memcpy(&first, &c->flags, sizeof first);
  return (static_cast<uint32_t>(first) << 16) | c->flags2;
}

// Sets bits and clears none, so marks from earlier calls stay. A caller who wants the marks of one
// comparison must start with modflags 0.
void Mark(CALDB_COMPONENT* c, bool differs, uint64_t flag) {
  if (differs) c->modflags |= flag;
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_CompareDateTimeProperty(int32_t a, int32_t b) { return a != b; }

int calparser_CompareIntegerProperty(int32_t a, int32_t b) { return a != b; }

// NULL and an empty string count as equal, and case is ignored: "Lunch" against "LUNCH" gives 0
// and so leaves no modification flag. The emptiness tests also keep NULL away from strcasecmp.
int calparser_CompareStringProperty(const char* a, const char* b) {
  if (Empty(a) && Empty(b)) return 0;
  if (Empty(a) || Empty(b)) return 1;
  return strcasecmp(a, b) != 0;
}

// Compares by position, so the same strings in another order count as different.
int calparser_CompareStringPropertyArray(const array_t* a, const array_t* b) {
  if (Count(a) != Count(b)) return 1;
  for (unsigned int i = 0; i < Count(a); ++i)
    if (calparser_CompareStringProperty(StrAt(a, i), StrAt(b, i))) return 1;
  return 0;
}

// The address alone decides; a new cn, sentby or language is no difference.
int calparser_CompareOrganizerProperty(const CALDB_ORGANIZER* a, const CALDB_ORGANIZER* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return calparser_CompareStringProperty(a->caladdress, b->caladdress);
}

// Looks at the address, the RSVP bit and partstat; the mask keeps other flag bits out of the
// result.
int calparser_CompareAttendeeProperty(const CALDB_ATTENDEE* a, const CALDB_ATTENDEE* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return calparser_CompareStringProperty(a->caladdress, b->caladdress) ||
         (a->flags & CALDB_ATTENDEE_RSVP) != (b->flags & CALDB_ATTENDEE_RSVP) ||
         a->partstat != b->partstat;
}

// Unlike in the string lists, order does not matter: an attendee of a may match anywhere in b. The
// counts are checked first because the search runs from a to b and would not notice an extra entry
// in b.
int calparser_CompareAttendeePropertyArray(const array_t* a, const array_t* b) {
  if (Count(a) != Count(b)) return 1;
  for (unsigned int i = 0; i < Count(a); ++i) {
    auto* x = static_cast<const CALDB_ATTENDEE*>(array_elementat(a, i));
    bool found = false;
    for (unsigned int j = 0; j < Count(b) && !found; ++j) {
      auto* y = static_cast<const CALDB_ATTENDEE*>(array_elementat(b, j));
      if (x == nullptr || y == nullptr) {
        // At least one pointer is NULL here, so equality means both are. continue goes back to the
        // loop test, which ends the search once found is set.
        found = x == y;
        continue;
      }
      found = calparser_CompareStringProperty(x->caladdress, y->caladdress) == 0 &&
              calparser_CompareAttendeeProperty(x, y) == 0;
    }
    if (!found) return 1;
  }
  return 0;
}

// list1, list2 and storeflags, which calparser_copyAlarm also copies, take no part.
int calparser_CompareAlarm(const CALDB_VALARM* a, const CALDB_VALARM* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return a->trigger != b->trigger || a->interval != b->interval || a->action != b->action ||
         a->repeat != b->repeat || calparser_CompareStringProperty(a->alarmid, b->alarmid) ||
         calparser_CompareStringProperty(a->summary, b->summary) ||
         calparser_CompareStringProperty(a->description, b->description) ||
         calparser_CompareStringPropertyArray(a->recipients, b->recipients);
}

// Goes by position like the string lists, so two different alarms that swap places give 1.
int calparser_CompareAlarmArray(const array_t* a, const array_t* b) {
  if (Count(a) != Count(b)) return 1;
  for (unsigned int i = 0; i < Count(a); ++i)
    if (calparser_CompareAlarm(static_cast<const CALDB_VALARM*>(array_elementat(a, i)),
                               static_cast<const CALDB_VALARM*>(array_elementat(b, i))))
      return 1;
  return 0;
}

int calparser_CompareEvent(const CALDB_VEVENT* a, const CALDB_VEVENT* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  // The flag words are compared whole, so a changed transparent bit gives 1 here; a result of 2
  // can come from CompareRest alone.
  if (a->end != b->end || FlagWord(&a->comp) != FlagWord(&b->comp) ||
      calparser_CompareStringProperty(a->endtzid, b->endtzid))
    return 1;
  return CompareRest(&a->comp, &b->comp);
}

int calparser_CompareTodo(const CALDB_VTODO* a, const CALDB_VTODO* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (a->due != b->due || a->completed != b->completed ||
      FlagWord(&a->comp) != FlagWord(&b->comp) || a->percent != b->percent ||
      calparser_CompareStringProperty(a->duetzid, b->duetzid))
    return 1;
  return CompareRest(&a->comp, &b->comp);
}

int calparser_CompareComponent(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  // Equal types are needed before the casts below, which treat both records as the type of a. An
  // event and a recurring event therefore differ even when their fields agree.
  if (a->type != b->type) return 1;
  if (a->type == CALDB_COMP_EVENT || a->type == CALDB_COMP_RECURRING_EVENT)
    return calparser_CompareEvent(AsEvent(a), AsEvent(b));
  return calparser_CompareTodo(AsTodo(a), AsTodo(b));
}

// Differences show in n->modflags, not in the result, which is 1 just for a NULL argument. o stays
// unchanged, and no test is skipped after a hit, so several changed fields are marked in one call.
// The flag words are not looked at here; calparser_getEventModFields adds the transparent bit.
int calparser_getComponentModFieldsHelper(const CALDB_COMPONENT* o, CALDB_COMPONENT* n) {
  if (o == nullptr || n == nullptr) return 1;
  Mark(n, o->start != n->start, CALDB_MOD_DTSTART);
  Mark(n, o->created != n->created, CALDB_MOD_DTCREATED);
  Mark(n, o->lastmod != n->lastmod, CALDB_MOD_DTMODIFIED);
  Mark(n, o->dtstamp != n->dtstamp, CALDB_MOD_DTSTAMP);
  Mark(n, o->latitude != n->latitude, CALDB_MOD_GEOLAT);
  Mark(n, o->longitude != n->longitude, CALDB_MOD_GEOLON);
  Mark(n, calparser_CompareOrganizerProperty(o->organizer, n->organizer), CALDB_MOD_ORGANIZER);
  Mark(n, calparser_CompareStringProperty(o->compclass, n->compclass), CALDB_MOD_CLASS);
  Mark(n, calparser_CompareStringProperty(o->uid, n->uid), CALDB_MOD_UID);
  Mark(n, calparser_CompareStringProperty(o->description, n->description), CALDB_MOD_DESC);
  Mark(n, calparser_CompareStringProperty(o->location, n->location), CALDB_MOD_LOCATION);
  Mark(n, calparser_CompareStringProperty(o->orgemail, n->orgemail), CALDB_MOD_ORGEMAIL);
  Mark(n, calparser_CompareStringProperty(o->summary, n->summary), CALDB_MOD_SUMMARY);
  Mark(n, calparser_CompareStringProperty(o->url, n->url), CALDB_MOD_URL);
  Mark(n, calparser_CompareStringProperty(o->charset, n->charset), CALDB_MOD_CHARSET);
  Mark(n, calparser_CompareStringProperty(o->language, n->language), CALDB_MOD_LANG);
  Mark(n, calparser_CompareStringProperty(o->starttzid, n->starttzid), CALDB_MOD_STARTTZID);
  Mark(n, calparser_CompareAttendeePropertyArray(o->attendees, n->attendees),
       CALDB_MOD_ATTENDEELIST);
  Mark(n, calparser_CompareStringPropertyArray(o->rrules, n->rrules), CALDB_MOD_RRULELIST);
  Mark(n, calparser_CompareStringPropertyArray(o->rdates, n->rdates), CALDB_MOD_RDATELIST);
  Mark(n, calparser_CompareStringPropertyArray(o->exdates, n->exdates), CALDB_MOD_EXDATELIST);
  Mark(n, calparser_CompareStringPropertyArray(o->exrules, n->exrules), CALDB_MOD_EXRULELIST);
  Mark(n, calparser_CompareStringPropertyArray(o->categories, n->categories),
       CALDB_MOD_CATEGORYLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->relatedto, n->relatedto),
       CALDB_MOD_RELATEDTOLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->attachments, n->attachments),
       CALDB_MOD_ATTACHMENTLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->resources, n->resources),
       CALDB_MOD_RESOURCESLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->comments, n->comments), CALDB_MOD_COMMENTLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->contacts, n->contacts), CALDB_MOD_CONTACTLIST);
  Mark(n, calparser_CompareAlarmArray(o->alarms, n->alarms), CALDB_MOD_ALARMLIST);
  Mark(n, calparser_CompareStringPropertyArray(o->xprops, n->xprops), CALDB_MOD_XPROPLIST);
  // Takes the whole state word, whereas CompareRest looks at its method part alone.
  Mark(n, o->state != n->state, CALDB_MOD_COMPSTATE);
  Mark(n, o->sequence != n->sequence, CALDB_MOD_SEQUENCE);
  return 0;
}

int calparser_getEventModFields(const CALDB_VEVENT* o, CALDB_VEVENT* n) {
  if (o == nullptr || n == nullptr) return 1;
  calparser_getComponentModFieldsHelper(&o->comp, &n->comp);
  Mark(&n->comp, o->end != n->end, CALPARSER_MOD_DTEND);
  Mark(&n->comp, calparser_CompareStringProperty(o->endtzid, n->endtzid), CALPARSER_MOD_ENDTZID);
  // Masked so that other bits of flags2 cannot set the transparency mark.
  Mark(&n->comp, (o->comp.flags2 & CALDB_FLAGS2_TRANSP) != (n->comp.flags2 & CALDB_FLAGS2_TRANSP),
       CALDB_MOD_TRANSP);
  return 0;
}

int calparser_getTodoModFields(const CALDB_VTODO* o, CALDB_VTODO* n) {
  if (o == nullptr || n == nullptr) return 1;
  calparser_getComponentModFieldsHelper(&o->comp, &n->comp);
  Mark(&n->comp, o->due != n->due, CALPARSER_MOD_DUE);
  Mark(&n->comp, o->completed != n->completed, CALPARSER_MOD_COMPLETED);
  Mark(&n->comp, o->percent != n->percent, CALPARSER_MOD_PERCENT);
  Mark(&n->comp, calparser_CompareStringProperty(o->duetzid, n->duetzid), CALPARSER_MOD_DUETZID);
  return 0;
}

// The type argument, not the records' own type field, picks the cast. Both records must be of that
// kind, or the fields outside the common part would be read with the wrong layout.
int calparser_getComponentModFields(const CALDB_COMPONENT* o, CALDB_COMPONENT* n, int type) {
  if (o == nullptr || n == nullptr) return 1;
  if (type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT)
    return calparser_getEventModFields(AsEvent(o), AsEvent(n));
  return calparser_getTodoModFields(AsTodo(o), AsTodo(n));
}

}  // extern "C"
