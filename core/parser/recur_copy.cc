// Copying properties between the instances of a recurring series, moving their
// times and alarms, changing a series and compressing its instances into one
// component.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calparser_comp.h"
#include "internal/comp_fields.h"

using namespace icalread;

namespace icalread {
namespace {

int32_t Rt(time_t t) { return static_cast<int32_t>(t); }

// The source's flag for a field is set (changed-only copies).
bool Changed(const CALDB_COMPONENT* s, uint64_t flag) { return (s->modflags & flag) != 0; }

// The destination may take the field: its own flag is clear, or force.
bool Free(const CALDB_COMPONENT* d, uint64_t flag, int force) {
  return force || (d->modflags & flag) == 0;
}

bool CopyOrganizer(CALDB_COMPONENT* d, const CALDB_COMPONENT* s) {
  if (s->organizer == nullptr) {
    caldb_FreeOrganizer(&d->organizer);
    d->organizer = nullptr;
    return true;
  }
  return calparser_recurrence_populateOrganizer(&d->organizer, s->organizer) == 0;
}

bool CopyClass(CALDB_COMPONENT* d, const CALDB_COMPONENT* s) {
  return SetText(&d->compclass, s->compclass);
}

int FullCopy(CALDB_COMPONENT* d, const CALDB_COMPONENT* s) {
  d->type = s->type;
  d->state = s->state;
  d->created = s->created;
  d->dtstamp = s->dtstamp;
  d->lastmod = s->lastmod;
  d->forcenewreply = s->forcenewreply;
  d->latitude = s->latitude;
  d->longitude = s->longitude;
  d->sequence = s->sequence;
  d->rcount = s->rcount;
  bool ok = CopyOrganizer(d, s) && CopyTextIfSet(&d->uid, s->uid) && CopyClass(d, s) &&
            CopyTextIfSet(&d->description, s->description) &&
            CopyTextIfSet(&d->location, s->location) && CopyTextIfSet(&d->orgemail, s->orgemail) &&
            CopyTextIfSet(&d->summary, s->summary) && CopyTextIfSet(&d->url, s->url) &&
            CopyTextIfSet(&d->calid, s->calid) && CopyTextIfSet(&d->charset, s->charset) &&
            CopyTextIfSet(&d->language, s->language) &&
            CopyTextIfSet(&d->starttzid, s->starttzid) && CopyTextIfSet(&d->rruntil, s->rruntil) &&
            calparser_copy_attendee_arrays(&d->attendees, s->attendees) == 0 &&
            ExtendUnique(&d->rrules, s->rrules) && ExtendUnique(&d->exrules, s->exrules) &&
            ExtendUnique(&d->rdates, s->rdates) && ExtendUnique(&d->exdates, s->exdates) &&
            ExtendUnique(&d->internalrdates, s->internalrdates) &&
            ExtendUnique(&d->internalexdates, s->internalexdates) &&
            ExtendUnique(&d->attendeerdates, s->attendeerdates) &&
            ExtendUnique(&d->attendeeexdates, s->attendeeexdates) &&
            ExtendUnique(&d->categories, s->categories) &&
            ExtendUnique(&d->relatedto, s->relatedto) &&
            ExtendUnique(&d->attachments, s->attachments) &&
            ExtendUnique(&d->resources, s->resources) && ExtendUnique(&d->comments, s->comments) &&
            ExtendUnique(&d->contacts, s->contacts) && ExtendUnique(&d->xprops, s->xprops);
  return ok ? 0 : 3;
}

int ChangedCopy(CALDB_COMPONENT* d, const CALDB_COMPONENT* s, int force) {
  d->type = s->type;
  d->state = s->state;
  d->forcenewreply = s->forcenewreply;
  bool ok = true;
  if (Changed(s, CALDB_MOD_DTCREATED)) d->created = s->created;
  if (Changed(s, CALDB_MOD_DTSTAMP)) d->dtstamp = s->dtstamp;
  if (Changed(s, CALDB_MOD_DTMODIFIED)) d->lastmod = s->lastmod;
  if (Changed(s, CALDB_MOD_SEQUENCE)) d->sequence = s->sequence;
  if (Changed(s, CALDB_MOD_ORGANIZER)) ok = ok && CopyOrganizer(d, s);
  if (Changed(s, CALDB_MOD_UID)) ok = ok && CopyTextIfSet(&d->uid, s->uid);
  if (Changed(s, CALDB_MOD_CLASS)) ok = ok && CopyClass(d, s);
  if (Changed(s, CALDB_MOD_CALID)) ok = ok && CopyTextIfSet(&d->calid, s->calid);
  if (Changed(s, CALDB_MOD_CHARSET)) ok = ok && CopyTextIfSet(&d->charset, s->charset);
  if (Changed(s, CALDB_MOD_LANG)) ok = ok && CopyTextIfSet(&d->language, s->language);
  if (Changed(s, CALDB_MOD_STARTTZID)) ok = ok && CopyTextIfSet(&d->starttzid, s->starttzid);
  if (Changed(s, CALDB_MOD_RRULELIST)) ok = ok && ExtendUnique(&d->rrules, s->rrules);
  if (Changed(s, CALDB_MOD_EXRULELIST)) ok = ok && ExtendUnique(&d->exrules, s->exrules);
  if (Changed(s, CALDB_MOD_RDATELIST)) ok = ok && ExtendUnique(&d->rdates, s->rdates);
  if (Changed(s, CALDB_MOD_EXDATELIST)) ok = ok && ExtendUnique(&d->exdates, s->exdates);
  if (Changed(s, CALDB_MOD_INTERNALRDATELIST))
    ok = ok && ExtendUnique(&d->internalrdates, s->internalrdates);
  if (Changed(s, CALDB_MOD_INTERNALEXDATELIST))
    ok = ok && ExtendUnique(&d->internalexdates, s->internalexdates);

  auto take = [&](uint64_t flag) { return Changed(s, flag) && Free(d, flag, force); };
  if (take(CALDB_MOD_GEOLAT)) d->latitude = s->latitude;
  if (take(CALDB_MOD_GEOLON)) d->longitude = s->longitude;
  if (take(CALDB_MOD_DESC)) ok = ok && CopyTextIfSet(&d->description, s->description);
  if (take(CALDB_MOD_LOCATION)) ok = ok && CopyTextIfSet(&d->location, s->location);
  if (take(CALDB_MOD_ORGEMAIL)) ok = ok && CopyTextIfSet(&d->orgemail, s->orgemail);
  if (take(CALDB_MOD_SUMMARY)) ok = ok && CopyTextIfSet(&d->summary, s->summary);
  if (take(CALDB_MOD_URL)) ok = ok && CopyTextIfSet(&d->url, s->url);
  if (take(CALDB_MOD_ATTENDEELIST))
    ok = ok && calparser_copy_attendee_arrays(&d->attendees, s->attendees) == 0;
  if (take(CALDB_MOD_CATEGORYLIST)) ok = ok && ReplaceList(&d->categories, s->categories);
  if (take(CALDB_MOD_RELATEDTOLIST)) ok = ok && ReplaceList(&d->relatedto, s->relatedto);
  if (take(CALDB_MOD_ATTACHMENTLIST)) ok = ok && ReplaceList(&d->attachments, s->attachments);
  if (take(CALDB_MOD_RESOURCESLIST)) ok = ok && ReplaceList(&d->resources, s->resources);
  if (take(CALDB_MOD_COMMENTLIST)) ok = ok && ReplaceList(&d->comments, s->comments);
  if (take(CALDB_MOD_CONTACTLIST)) ok = ok && ReplaceList(&d->contacts, s->contacts);
  if (take(CALDB_MOD_XPROPLIST)) ok = ok && ExtendUnique(&d->xprops, s->xprops);
  return ok ? 0 : 3;
}

// Start + length within the records' range; start itself when the length is not
// positive.
int32_t EndAfter(time_t start, time_t length) {
  if (length <= 0) return Rt(start);
  time_t end = start + length;
  return Rt(end > INT32_MAX ? INT32_MAX : end);
}

// The length of the instance at start from the sorted periods, else fallback.
time_t PeriodLength(const array_t* periods, time_t start, time_t fallback) {
  if (Count(periods) == 0) return fallback;
  void** slot = array_bsearch(periods, &start, cal_time_timet_period_compare);
  if (slot == nullptr || *slot == nullptr) return fallback;
  return cal_time_getOffset(static_cast<const CAL_TIME_PERIOD*>(*slot));
}

// The end of an instance's modification: the recurrence id restored from the
// original start o, and the changed alarms copied (moved to the instance's start)
// where the instance may take them.
void FinishInstance(CALDB_COMPONENT* inst, const CALDB_COMPONENT* changed, time_t o, int force) {
  if (changed->rid != 0) inst->rid = Rt(o);
  if ((changed->modflags & CALDB_MOD_ALARMLIST) && Free(inst, CALDB_MOD_ALARMLIST, force))
    calparser_alarmCopyHelper(inst, changed->alarms, changed->start, inst->start);
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_recurrence_copyComponentPropertiesExceptDates(CALDB_COMPONENT* d,
                                                            const CALDB_COMPONENT* s,
                                                            int only_changed, int force) {
  if (d == nullptr || s == nullptr) return 1;
  return only_changed ? ChangedCopy(d, s, force) : FullCopy(d, s);
}

int calparser_recurrence_copyEventPropertiesExceptStartEndRecID(CALDB_VEVENT* d,
                                                                const CALDB_VEVENT* s,
                                                                int only_changed, int force) {
  if (d == nullptr || s == nullptr) return 1;
  int rc = calparser_recurrence_copyComponentPropertiesExceptDates(&d->comp, &s->comp,
                                                                   only_changed, force);
  uint16_t own_transp = d->comp.flags2 & CALDB_FLAGS2_TRANSP;
  d->comp.flags = s->comp.flags;
  d->comp.flags2 = s->comp.flags2;
  if (only_changed && !(Changed(&s->comp, CALDB_MOD_TRANSP) && Free(&d->comp, CALDB_MOD_TRANSP, force)))
    d->comp.flags2 = static_cast<uint16_t>((d->comp.flags2 & ~CALDB_FLAGS2_TRANSP) | own_transp);
  if ((!only_changed || Changed(&s->comp, CALPARSER_MOD_ENDTZID)) &&
      !CopyTextIfSet(&d->endtzid, s->endtzid))
    rc = 3;
  return rc;
}

int calparser_recurrence_copyTodoPropertiesExceptStartDueRecID(CALDB_VTODO* d,
                                                               const CALDB_VTODO* s,
                                                               int only_changed, int force) {
  if (d == nullptr || s == nullptr) return 1;
  int rc = calparser_recurrence_copyComponentPropertiesExceptDates(&d->comp, &s->comp,
                                                                   only_changed, force);
  d->completed = s->completed;
  d->comp.flags = s->comp.flags;
  d->comp.flags2 = s->comp.flags2;
  d->percent = s->percent;
  if (!CopyTextIfSet(&d->duetzid, s->duetzid)) rc = 3;
  return rc;
}

int calparser_recurrence_copyAlarms(const array_t* alarms, time_t old_start, time_t new_start,
                                    array_t* out) {
  if (alarms == nullptr) return 1;
  if (out == nullptr) return 3;
  for (unsigned int i = 0; i < Count(alarms); ++i) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(alarms, i));
    if (a == nullptr) continue;
    CALDB_VALARM* n = caldb_NewAlarm();
    if (n == nullptr) return 3;
    if (calparser_copyAlarm(n, a) != 0) {
      caldb_FreeAlarm(&n);
      return 3;
    }
    n->trigger = Rt(new_start + (static_cast<time_t>(a->trigger) - old_start));
    array_append(out, n);
  }
  return 0;
}

int calparser_alarmCopyHelper(CALDB_COMPONENT* c, const array_t* alarms, time_t old_start,
                              time_t new_start) {
  if (c == nullptr) return 1;
  int code = IsEventType(c->type) ? CALDB_COMP_ALARM_EVENT : CALDB_COMP_ALARM_TODO;
  // The source list may be the component's own: copy before releasing.
  array_t* fresh = array_new();
  if (fresh == nullptr) return 3;
  int rc = alarms ? calparser_recurrence_copyAlarms(alarms, old_start, new_start, fresh) : 0;
  caldb_FreeList(&c->alarms, code);
  c->alarms = fresh;
  return rc == 3 ? 3 : 0;
}

int calparser_recurrence_copyEvent(CALDB_VEVENT* d, const CALDB_VEVENT* s, time_t start,
                                   int only_changed, int force) {
  if (d == nullptr || s == nullptr) return 1;
  calparser_recurrence_copyEventPropertiesExceptStartEndRecID(d, s, only_changed, force);
  d->comp.start = Rt(start);
  d->comp.rid = Rt(start);
  d->end = EndAfter(start, static_cast<time_t>(s->end) - s->comp.start);
  if (d != s) calparser_alarmCopyHelper(&d->comp, s->comp.alarms, s->comp.start, start);
  return 0;
}

int calparser_recurrence_copyTodo(CALDB_VTODO* d, const CALDB_VTODO* s, time_t start,
                                  int only_changed, int force) {
  if (d == nullptr || s == nullptr) return 1;
  calparser_recurrence_copyTodoPropertiesExceptStartDueRecID(d, s, only_changed, force);
  d->comp.start = Rt(start);
  d->comp.rid = Rt(start);
  d->due = s->due == 0 ? 0 : EndAfter(start, static_cast<time_t>(s->due) - s->comp.start);
  if (d != s) calparser_alarmCopyHelper(&d->comp, s->comp.alarms, s->comp.start, start);
  return 0;
}

int calparser_recurrence_copyEventPeriod(CALDB_VEVENT* d, const CALDB_VEVENT* s,
                                         const array_t* periods, time_t start, int with_alarms) {
  if (d == nullptr || s == nullptr) return 1;
  calparser_recurrence_copyEventPropertiesExceptStartEndRecID(d, s, 0, 0);
  time_t length = PeriodLength(periods, start, static_cast<time_t>(s->end) - s->comp.start);
  d->end = EndAfter(start, length);
  d->comp.start = Rt(start);
  d->comp.rid = Rt(start);
  if (with_alarms) calparser_alarmCopyHelper(&d->comp, s->comp.alarms, s->comp.start, start);
  return 0;
}

int calparser_recurrence_copyTodoPeriod(CALDB_VTODO* d, const CALDB_VTODO* s,
                                        const array_t* periods, time_t start, int with_alarms) {
  if (d == nullptr || s == nullptr) return 1;
  calparser_recurrence_copyTodoPropertiesExceptStartDueRecID(d, s, 0, 0);
  time_t length = PeriodLength(periods, start, static_cast<time_t>(s->due) - s->comp.start);
  d->due = EndAfter(start, length);
  d->comp.start = Rt(start);
  d->comp.rid = Rt(start);
  if (with_alarms) calparser_alarmCopyHelper(&d->comp, s->comp.alarms, s->comp.start, start);
  return 0;
}

int calparser_recurrence_copyComponentPeriodExceptAlarms(CALDB_COMPONENT* d,
                                                         const CALDB_COMPONENT* s,
                                                         const array_t* periods, time_t start) {
  if (d == nullptr || s == nullptr) return 1;
  if (IsEventType(d->type) != IsEventType(s->type)) return 1;
  if (IsEventType(s->type))
    return calparser_recurrence_copyEventPeriod(AsEvent(d), AsEvent(s), periods, start, 0);
  return calparser_recurrence_copyTodoPeriod(AsTodo(d), AsTodo(s), periods, start, 0);
}

int calparser_ModifyRecurringEvent(CALDB_VEVENT* inst, const CALDB_VEVENT* changed, time_t shift,
                                   time_t length, int move_start, int force) {
  if (inst == nullptr || changed == nullptr) return 1;
  time_t o = getOriginalStartTimeXTokenVal(&inst->comp);
  calparser_recurrence_copyEventPropertiesExceptStartEndRecID(inst, changed, 1, force);
  if (move_start) inst->comp.start = Rt(o + shift);
  if ((changed->comp.modflags & CALPARSER_MOD_DTEND) &&
      Free(&inst->comp, CALPARSER_MOD_DTEND, force))
    inst->end = Rt(inst->comp.start + length);
  FinishInstance(&inst->comp, &changed->comp, o, force);
  return 0;
}

int calparser_ModifyRecurringEventList(array_t* instances, const CALDB_VEVENT* changed,
                                       int move_start, int force) {
  if (changed == nullptr) return 1;
  time_t o = getOriginalStartTimeXTokenVal(&changed->comp);
  time_t shift = changed->comp.rid != 0 ? changed->comp.start - o : 0;
  time_t length = static_cast<time_t>(changed->end) - changed->comp.start;
  for (unsigned int i = Count(instances); i > 0; --i)
    calparser_ModifyRecurringEvent(static_cast<CALDB_VEVENT*>(array_elementat(instances, i - 1)),
                                   changed, shift, length, move_start, force);
  return 0;
}

int calparser_ModifyRecurringTodo(CALDB_VTODO* inst, const CALDB_VTODO* changed, time_t shift,
                                  time_t length, int move_start, int force) {
  if (inst == nullptr || changed == nullptr) return 1;
  time_t o = getOriginalStartTimeXTokenVal(&inst->comp);
  if (changed->comp.rid == 0) shift = static_cast<time_t>(changed->comp.start) - inst->comp.start;
  calparser_recurrence_copyTodoPropertiesExceptStartDueRecID(inst, changed, 1, force);
  if (move_start) inst->comp.start = Rt(o + shift);
  if (changed->due == 0)
    inst->due = 0;
  else if ((changed->comp.modflags & CALPARSER_MOD_DUE) &&
           Free(&inst->comp, CALPARSER_MOD_DUE, force))
    inst->due = Rt(inst->comp.start + length);
  FinishInstance(&inst->comp, &changed->comp, o, force);
  return 0;
}

int calparser_ModifyRecurringTodoList(array_t* instances, const CALDB_VTODO* changed,
                                      int move_start, int force) {
  if (changed == nullptr) return 1;
  time_t o = getOriginalStartTimeXTokenVal(&changed->comp);
  time_t shift = changed->comp.rid != 0 ? changed->comp.start - o : 0;
  time_t length = changed->due == 0 ? 0 : static_cast<time_t>(changed->due) - changed->comp.start;
  for (unsigned int i = Count(instances); i > 0; --i)
    calparser_ModifyRecurringTodo(static_cast<CALDB_VTODO*>(array_elementat(instances, i - 1)),
                                  changed, shift, length, move_start, force);
  return 0;
}

int calparser_ModifyRecurringComponentExDateRDate(CALDB_COMPONENT* c, const CALDB_COMPONENT* s) {
  if (c == nullptr || s == nullptr) return 1;
  return ExtendUnique(&c->rdates, s->rdates) && ExtendUnique(&c->exdates, s->exdates) ? 0 : 3;
}

int calparser_ModifyMasterEventExDateRDate(CALDB_COMPONENT** master,
                                           const CALDB_COMPONENT* instance,
                                           const array_t* removals, int attendee_lists) {
  if (master == nullptr || *master == nullptr || instance == nullptr) return 1;
  CALDB_COMPONENT* m = *master;
  std::string original = UtcText(getOriginalStartTimeXTokenVal(instance));
  array_t** rdates = attendee_lists ? &m->attendeerdates : &m->internalrdates;
  array_t** exdates = attendee_lists ? &m->attendeeexdates : &m->internalexdates;
  if (*rdates == nullptr) *rdates = strarray_new();
  if (*exdates == nullptr) *exdates = strarray_new();
  bool ok = *rdates != nullptr && *exdates != nullptr;
  if (ok && !attendee_lists) {
    for (unsigned int i = 0; i < Count(removals); ++i) {
      const char* r = StrAt(removals, i);
      int at;
      while (r != nullptr && (at = strarray_indexof(*rdates, r, 0)) >= 0) {
        free(array_elementat(*rdates, static_cast<unsigned int>(at)));
        array_removeat(*rdates, static_cast<unsigned int>(at));
      }
    }
  }
  if (ok && strarray_indexof(*rdates, original.c_str(), 0) < 0)
    ok = strarray_append(*rdates, original.c_str()) >= 0;
  if (!ok) {
    caldb_FreeComponent(master);
    *master = nullptr;
    return 3;
  }
  return 0;
}

int calparser_RecurringInstanceAlreadyInList(array_t* list, const CALDB_COMPONENT* c) {
  if (list == nullptr || c == nullptr) return 0;
  for (unsigned int i = Count(list); i > 0; --i) {
    auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(list, i - 1));
    if (w == nullptr || w->component == nullptr) continue;
    CALDB_COMPONENT* e = w->component;
    if (e->type != c->type || e->rid != c->rid) continue;
    if ((e->uid == nullptr) != (c->uid == nullptr)) continue;
    if (e->uid != nullptr && strcasecmp(e->uid, c->uid) != 0) continue;
    ExtendUnique(&e->rrules, c->rrules);
    ExtendUnique(&e->exrules, c->exrules);
    ExtendUnique(&e->rdates, c->rdates);
    ExtendUnique(&e->exdates, c->exdates);
    calparser_getComponentModFields(c, e, e->type);
    return 1;
  }
  return 0;
}

}  // extern "C"

namespace icalread {
namespace {

// The common steps of the compressed series; start_of and copy fill the record.
template <class R, int (*Copy)(R*, const R*, time_t, int, int), R* (*New)()>
int Compress(R** out, const array_t* instances, const char* sentby) {
  if (out == nullptr || Count(instances) == 0) return 1;
  if (*out == nullptr) *out = New();
  if (*out == nullptr) return 3;
  CALDB_COMPONENT* c = &(*out)->comp;
  auto* first = static_cast<const R*>(array_elementat(instances, 0));
  if (first == nullptr) return 1;
  Copy(*out, first, first->comp.start, 0, 0);
  c->rid = Count(instances) == 1 ? first->comp.rid : 0;
  strarray_free_and_destroy(&c->rdates);
  c->rdates = strarray_new();
  if (c->rdates == nullptr) return 3;
  if (Count(instances) >= 2) {
    for (unsigned int i = 0; i < Count(instances); ++i) {
      auto* inst = static_cast<const R*>(array_elementat(instances, i));
      if (inst == nullptr) continue;
      if (strarray_append(c->rdates, UtcText(inst->comp.rid).c_str()) < 0) return 3;
    }
  }
  strarray_free_and_destroy(&c->rrules);
  strarray_free_and_destroy(&c->exrules);
  strarray_free_and_destroy(&c->exdates);
  if (c->organizer == nullptr) {
    c->organizer = caldb_NewOrganizer();
    if (c->organizer == nullptr) return 3;
    if (c->orgemail != nullptr && !SetText(&c->organizer->caladdress, c->orgemail)) return 3;
    if (sentby != nullptr && !SetText(&c->organizer->sentby, sentby)) return 3;
  } else if (sentby != nullptr && !SetText(&c->organizer->sentby, sentby)) {
    return 3;
  }
  return 0;
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_CreateCompressedRecurringEventFromList(CALDB_VEVENT** event,
                                                     const array_t* instances, const char* sentby) {
  return Compress<CALDB_VEVENT, calparser_recurrence_copyEvent, caldb_NewEvent>(event, instances,
                                                                               sentby);
}

int calparser_CreateCompressedRecurringTodoFromList(CALDB_VTODO** todo, const array_t* instances,
                                                    const char* sentby) {
  return Compress<CALDB_VTODO, calparser_recurrence_copyTodo, caldb_NewToDo>(todo, instances,
                                                                            sentby);
}

}  // extern "C"
