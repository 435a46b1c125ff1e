// Mapping legacy calendar properties, events, todos, attendees and alarms onto the
// current records.
#include <prprf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <strings.h>

#include "calacl.h"
#include "iso8601.h"
#include "ovk2db.h"
#include "ovk2map.h"
#include "strarray.h"

namespace {

// A copy of text into *to (NULL stays NULL); false when memory runs out.
bool Copy(char** to, const char* text) {
  // The old value goes first, so text must not point into *to, and *to must be NULL or heap
  // memory.
  free(*to);
  *to = text != nullptr ? strdup(text) : nullptr;
  return text == nullptr || *to != nullptr;
}

// A new list of copies of the texts of from into *to; false when it cannot be made.
bool CopyList(array_t** to, const array_t* from) {
  // Unlike Copy, an empty source still yields a list, just one without entries. If an append
  // fails, the partial list stays in *to and belongs to the record. from must not be the list that
  // *to holds, as that one is destroyed first.
  strarray_free_and_destroy(to);
  *to = strarray_new();
  if (*to == nullptr) return false;
  for (unsigned int i = 0; i < array_count(from); ++i) {
    if (strarray_append(*to, strarray_elementat(from, i)) < 0) return false;
  }
  return true;
}

bool AppendAce(array_t* acl, int properties, const char* who, const char* rights) {
  CALDB_ACE* ace = acl_caldb_ace_NEW(1, 1, properties, who, rights);
  if (ace == nullptr) return false;
  array_append(acl, ace);
  return true;
}

// A policy value other than these two grants nothing, whatever own says.
bool Granted(int policy, bool own) {
  return policy == OVK2_POLICY_EVERYBODY || (policy == OVK2_POLICY_OWN && own);
}

// The participation-status code of a legacy status text; none or an unknown text:
// ACCEPTED, as the legacy server answered for an attendee without one.
int32_t PartStat(const char* text) {
  static const struct {
    const char* text;
    int32_t code;
  } kCodes[] = {{"NEEDS-ACTION", CALDB_PARTSTAT_NEEDSACTION}, {"ACCEPTED", CALDB_PARTSTAT_ACCEPTED},
                {"DECLINED", CALDB_PARTSTAT_DECLINED},        {"TENTATIVE", CALDB_PARTSTAT_TENTATIVE},
                {"DELEGATED", CALDB_PARTSTAT_DELEGATED},      {"COMPLETED", CALDB_PARTSTAT_COMPLETED},
                {"IN-PROCESS", CALDB_PARTSTAT_INPROCESS}};
  // Only a missing or empty text is answered here. The table is compared without regard to case,
  // so "declined" matches, and a text it lacks gives CALDB_PARTSTAT_OTHER.
  if (text == nullptr || text[0] == '\0') return CALDB_PARTSTAT_ACCEPTED;
  for (const auto& c : kCodes)
    if (strcasecmp(text, c.text) == 0) return c.code;
  return CALDB_PARTSTAT_OTHER;
}

// The two record types keep the link mark in different places; these overloads let the series
// templates ask both in the same way.
bool IsLink(const oVK2_VEVENT* e) { return e->rtflags.bLink != 0; }
bool IsLink(const oVK2_VTODO* t) { return t->flags.bLink != 0; }

// The occurrences of a series as the range read answers them, in recurrence order:
// records and copies of the master, but the master itself.
template <class L>
bool OfSeries(const L* r, const char* uid) {
  // A recurrence id of 0 marks the master, so this test is what leaves it out.
  return r != nullptr && r->dtRecurrenceID != 0 && !IsLink(r) && r->pUID != nullptr &&
         strcmp(r->pUID, uid) == 0;
}

// Compacts the list in place: records of the series move to the front and the others are released.
// From A1, B, A2 it keeps A1, A2 with a count of 2. Slots past the new count still hold old
// pointers and must not be read.
template <class L>
void KeepSeries(array_t* list, const char* uid, int (*release)(L**)) {
  unsigned int kept = 0;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    auto* r = static_cast<L*>(array_elementat(list, i));
    if (OfSeries(r, uid))
      list->elements[kept++] = r;
    else
      release(&r);
  }
  list->count = kept;
  std::sort(list->elements, list->elements + kept, [](void* a, void* b) {
    // Recurrence ids are compared as unsigned, so times past January 2038, negative as int32_t,
    // sort after earlier ones. Their big-endian form in the keys gives the same order.
    return static_cast<uint32_t>(static_cast<L*>(a)->dtRecurrenceID) <
           static_cast<uint32_t>(static_cast<L*>(b)->dtRecurrenceID);
  });
}

// The last parameter is unused and serves to pick the overload by record type, so that
// MapSeriesMaster can call the scan from a template. The list is filtered only after a successful
// read, and the caller releases *out.
int ScanSeries(oVK2_CALPROPS* cal, array_t** out, void* uid, const oVK2_VEVENT*) {
  int rc = ovk2_pvt_ReadEventListByRange(cal, 0, 0, OVK2_READ_OCCURRENCES, out);
  if (rc == 0) KeepSeries<oVK2_VEVENT>(*out, static_cast<const char*>(uid), ovk2_FreeEvent);
  return rc;
}

int ScanSeries(oVK2_CALPROPS* cal, array_t** out, void* uid, const oVK2_VTODO*) {
  int rc = ovk2_pvt_ReadToDoListByRange(cal, 0, 0, OVK2_READ_OCCURRENCES, out);
  if (rc == 0) KeepSeries<oVK2_VTODO>(*out, static_cast<const char*>(uid), ovk2_FreeToDo);
  return rc;
}

void FreeRecords(array_t** list, const oVK2_VEVENT*) { ovk2_FreeEventList(list); }
void FreeRecords(array_t** list, const oVK2_VTODO*) { ovk2_FreeToDoList(list); }

// The legacy store keeps a series as its master (recurrence id 0) and one record per
// changed occurrence. The current store keeps one instance per occurrence and finds
// them through its master: a master becomes a series master listing, as internal
// recurrence dates, every occurrence its range read with OVK2_READ_OCCURRENCES
// answers (changed records and the copies of the master alike), but those of its
// exception dates. false when memory runs out.
template <class L>
bool MapSeriesMaster(const L* l, CALDB_COMPONENT* c, int todo) {
  // Only a record with rules or dates heads a series.
  if (l->dtRecurrenceID != 0 || IsLink(l) || l->pUID == nullptr || c->calid == nullptr ||
      (array_count(l->rruleList) == 0 && array_count(l->rDateList) == 0))
    return true;
  oVK2_CALPROPS* cal = nullptr;
  // Without readable calendar properties the occurrences cannot be looked up. The component then
  // stays as mapped so far, and this does not count as a failure.
  if (ovk2_pvt_ReadCalProps(c->calid, &cal) != 0 || cal == nullptr) return true;
  array_t* found = nullptr;
  int rc = ScanSeries(cal, &found, const_cast<char*>(l->pUID), l);
  ovk2_FreeCalProps(&cal);
  bool ok = true;
  // A failed range read also leaves ok true, so the record is mapped without becoming a series
  // master.
  if (rc == 0 && array_count(found) > 0) {
    array_t* dates = strarray_new();
    ok = dates != nullptr;
    for (unsigned int i = 0; ok && i < array_count(found); ++i) {
      char text[32];
      auto* r = static_cast<const L*>(array_elementat(found, i));
      // A recurrence id that cannot be converted ends the loop and fails the mapping, like a
      // failed append.
      ok = cal_time_timet_to_datez(static_cast<time_t>(r->dtRecurrenceID), text) == 0;
      // Exception dates are matched as text, so one counts only if it is written exactly as
      // cal_time_timet_to_datez writes it. Three occurrences with one such match leave two dates.
      if (ok && strarray_indexof(l->exDateList, text, 0) < 0)
        ok = strarray_append(dates, text) >= 0;
    }
    // Ownership of dates passes to the component here; in the other branch the list is released.
    // If the exception dates cover all occurrences, the component is not turned into a master.
    if (ok && array_count(dates) > 0) {
      strarray_free_and_destroy(&c->internalrdates);
      c->internalrdates = dates;
      c->type = todo ? CALDB_COMP_RECURRING_TODO : CALDB_COMP_RECURRING_EVENT;
      c->flags.master = 1;
    } else {
      strarray_free_and_destroy(&dates);
    }
  }
  // The found records are released here whether or not the scan and the loop succeeded. No pointer
  // into them is kept, since dates received texts formatted from their ids.
  FreeRecords(&found, l);
  return ok;
}

// The parts of an event and a todo mapping that agree. todo: 1 for a todo. A legacy
// event that stands for a linked one was read through its link: it keeps the uid,
// organizer, attendees and alarms it was read with.
template <class L>
int MapComponent(const L* l, CALDB_COMPONENT* c, int todo, const char* organizer_uid,
                 void* reserved, PRFileDesc* out, int level) {
  // c->calid must be set before the call: it becomes the organizer address when the record has
  // none, and the series lookup needs it. A return of 1 leaves c partly filled but consistent to
  // free.
  c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  c->start = l->dtStart;
  c->dtstamp = l->dtStamp;
  // This is the time of the mapping, not the legacy record's dtModified, so mapping the same
  // record twice can give different values.
  c->lastmod = static_cast<int32_t>(time(nullptr));
  c->created = l->dtCreated;
  c->rid = l->dtRecurrenceID;
  c->sequence = l->iSequence;
  c->forcenewreply = 0;
  c->latitude = l->iGeoLat;
  c->longitude = l->iGeoLon;

  bool ok = Copy(&c->summary, l->pSummary) && Copy(&c->uid, l->pUID) &&
            Copy(&c->description, l->pDescription) && Copy(&c->location, l->pLocation) &&
            Copy(&c->url, l->pURL) && Copy(&c->compclass, l->pClass) &&
            Copy(&c->orgemail, l->pOrganizerEmail) &&
            Copy(&c->charset, l->pCharset) && Copy(&c->language, l->pLanguage) &&
            Copy(&c->starttzid, l->pStartTZID);
  if (!ok) return 1;

  caldb_FreeOrganizer(&c->organizer);
  CALDB_ORGANIZER* o = caldb_NewOrganizer();
  if (o == nullptr) return 1;
  // The new organizer is attached before it is filled, so that the early returns below leave it
  // with the component instead of leaking it.
  c->organizer = o;
  if (l->pOrganizer != nullptr) {
    ok = Copy(&o->caladdress, l->pOrganizer->pCalAddress) && Copy(&o->cn, l->pOrganizer->pCN) &&
         Copy(&o->dir, l->pOrganizer->pDir) && Copy(&o->sentby, l->pOrganizer->pSentBy) &&
         Copy(&o->language, l->pOrganizer->pLanguage);
  } else {
    // Without a legacy organizer the calendar itself stands in: its id becomes the address and the
    // organizer's e-mail the sent-by value.
    ok = Copy(&o->caladdress, c->calid) && Copy(&o->sentby, l->pOrganizerEmail);
  }
  // Both user ids get organizer_uid, whichever branch filled the address.
  if (!ok || !Copy(&o->userid, organizer_uid) || !Copy(&o->sentbyuserid, organizer_uid)) return 1;

  {
    caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
    c->attendees = array_new();
    if (c->attendees == nullptr) return 1;
    if (level == 2 && out != nullptr)
      PR_fprintf(out, "\tAttendees Found:\t%d", static_cast<int>(array_count(l->pAttendees)));
    for (unsigned int i = 0; i < array_count(l->pAttendees); ++i) {
      CALDB_ATTENDEE* a = caldb_NewAttendee();
      if (a == nullptr) return 1;
      // The attendee is attached before it is mapped, so a failure leaves it owned by the
      // component. A NULL legacy entry leaves a new, unmapped attendee in its place, which keeps
      // count and positions equal to the legacy list.
      array_append(c->attendees, a);
      auto* from = static_cast<const oVK2_ATTENDEE*>(array_elementat(l->pAttendees, i));
      if (from != nullptr && AttendeeMapping(from, &a, reserved, out, level) != 0) return 1;
    }
    caldb_FreeList(&c->alarms, CALDB_COMP_ALARM_EVENT);
    c->alarms = array_new();
    if (c->alarms == nullptr) return 1;
    if (level == 2 && out != nullptr)
      PR_fprintf(out, "\tAlarms Found:\t%d\n", static_cast<int>(array_count(l->pAlarms)));
    for (unsigned int i = 0; i < array_count(l->pAlarms); ++i) {
      CALDB_VALARM* a = caldb_NewAlarm();
      if (a == nullptr) return 1;
      array_append(c->alarms, a);
      auto* from = static_cast<const oVK2_VALARM*>(array_elementat(l->pAlarms, i));
      if (from != nullptr && AlarmMapping(from, &a, todo, reserved, out, level) != 0) return 1;
    }
  }

  ok = CopyList(&c->rdates, l->rDateList) && CopyList(&c->exdates, l->exDateList) &&
       CopyList(&c->rrules, l->rruleList) && CopyList(&c->exrules, l->exRuleList) &&
       CopyList(&c->relatedto, l->relatedToList) && CopyList(&c->resources, l->resourcesList) &&
       CopyList(&c->comments, l->commentList) && CopyList(&c->contacts, l->contactList) &&
       CopyList(&c->categories, l->categoryList) &&
       CopyList(&c->attachments, l->attachmentList) && CopyList(&c->xprops, l->xpropList);
  if (!ok || !Copy(&c->store_str5, l->pLink)) return 1;
  c->store_word5 = static_cast<int32_t>(l->pPluginData);
  c->storepriv = l->pPrivate;
  // The series step comes last, as it may replace the component's type and set flags.master on top
  // of what has been mapped. It reads the rules and dates from the legacy record, not from the
  // copies made above.
  return MapSeriesMaster(l, c, todo) ? 0 : 1;
}

}  // namespace

extern "C" {

OVK_EXPORT int CalPropsMapping(const oVK2_CALPROPS* legacy, CALDB_CALPROPS** current,
                               int schedule, int freebusy, int print, PRFileDesc* out,
                               int level) {
  // *current must already exist: it is filled in place, not created. Returns 0, or 1 for a missing
  // argument or a failed step, in which case the record may be partly changed.
  if (legacy == nullptr || current == nullptr || *current == nullptr) return 1;
  CALDB_CALPROPS* c = *current;
  const oVK2_CALPROPS_FLAGS& f = legacy->flags;
  // The bits are cleared first because the new ones are ORed in; otherwise an old access code
  // would mix with the new one. CALDB_CALPROPS_NOOVERLAP is cleared and not set again.
  c->access &= ~(0xff000000u | CALDB_CALPROPS_MONITOR | CALDB_CALPROPS_DISABLED |
                 CALDB_CALPROPS_NOOVERLAP);
  c->access |= (uint32_t{f.readAccess} << 28) | (uint32_t{f.writeAccess} << 24) |
               (f.bFlag23 ? CALDB_CALPROPS_MONITOR : 0u) |
               (f.bDisabled ? CALDB_CALPROPS_DISABLED : 0u);

  caldb_FreeList(&c->acl, CALDB_LIST_ACE);
  // The top byte holds the read code in its high half and the write code in its low half: read 3
  // and write 2 give 0x32. The base access list is made from this byte, so the access word has to
  // be complete before this point, and the entries appended later need the list to exist.
  uint8_t access_byte = static_cast<uint8_t>(c->access >> 24);
  acl_misc_read_write_bits_to_acl(&access_byte, &c->acl);
  if (c->acl == nullptr) return 1;

  // A calendar counts as the owner's own when its relative id equals the primary owner's name
  // exactly, including case. If either is missing it does not, and OVK2_POLICY_OWN grants nothing.
  bool own = legacy->pPrimaryOwner != nullptr && legacy->pRelativeCalID != nullptr &&
             strcmp(legacy->pPrimaryOwner, legacy->pRelativeCalID) == 0;
  bool s = Granted(schedule, own), fb = Granted(freebusy, own);
  // Both grants share one entry. With schedule set to OVK2_POLICY_EVERYBODY and freebusy to
  // OVK2_POLICY_OWN, a calendar that is not the owner's own gets "s" and its own one gets "sf".
  // With no grant, no entry is added.
  if ((s || fb) && !AppendAce(c->acl, 1, "@", s && fb ? "sf" : (s ? "s" : "f"))) return 1;

  bool ok = Copy(&c->description, legacy->pDescription) &&
            Copy(&c->parent, legacy->pParentCalID) && Copy(&c->calmaster, legacy->pCalMaster) &&
            Copy(&c->name, legacy->pName) && Copy(&c->charset, legacy->pCharset) &&
            Copy(&c->language, legacy->pLanguage) &&
            Copy(&c->primaryowner, legacy->pPrimaryOwner) && Copy(&c->tzid, legacy->pTZID);
  if (!ok) return 1;
  if ((print || level >= 1) && out != nullptr)
    PR_fprintf(out, "Primary Owner: %s\n", c->primaryowner != nullptr ? c->primaryowner : "");

  // The other owners stay owners (the current owner list) and get their rights.
  strarray_free_and_destroy(&c->owners);
  c->owners = strarray_new();
  if (c->owners == nullptr) return 1;
  for (unsigned int i = 0; i < array_count(legacy->otherOwners); ++i) {
    const char* owner = strarray_elementat(legacy->otherOwners, i);
    // A NULL name is skipped entirely, so it becomes neither an owner nor an access entry.
    if (owner == nullptr) continue;
    if (strarray_append(c->owners, owner) < 0) return 1;
    // Each owner gets two entries, because "r" is granted with the properties argument 1 and "wd"
    // with 0.
    if (!AppendAce(c->acl, 1, owner, "r") || !AppendAce(c->acl, 0, owner, "wd")) return 1;
  }
  if (!CopyList(&c->children, legacy->childList) ||
      !CopyList(&c->categories, legacy->categoryList))
    return 1;
  c->word1 = legacy->iRuntime1;
  c->word2 = legacy->iRuntime2;
  c->word3 = legacy->iRuntime3;
  return 0;
}

OVK_EXPORT int EventMapping(const oVK2_VEVENT* legacy, CALDB_VEVENT** current,
                            const char* organizer_uid, void* reserved, PRFileDesc* out,
                            int level) {
  // Sets what only events have, then leaves the common fields to MapComponent. The flags are set
  // first, since MapComponent may still add flags.master.
  if (legacy == nullptr || current == nullptr || *current == nullptr) return 1;
  CALDB_VEVENT* e = *current;
  CALDB_VEVENT_FLAGS& f = e->comp.flags;
  f.priority = legacy->flags.priority;
  f.startdate = legacy->flags.bDtStartIsDate;
  f.status = legacy->flags.status;
  f.tombstone = legacy->flags.bTombstone;
  // Packs two legacy bits into one field, bFlag17 as bit 1 and bFlag16 as bit 0: 1 and 0 give 2.
  f.reserved = static_cast<uint16_t>((legacy->flags.bFlag17 << 1) | legacy->flags.bFlag16);
  f.link = 0;
  if (legacy->flags.bDtEndIsDate) e->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  // An event starting on a date without a time gets CALDB_FLAGS2_TRANSP; one with a time loses it,
  // whatever *current held before.
  if (legacy->flags.bDtStartIsDate) {
    e->comp.flags2 |= CALDB_FLAGS2_TRANSP;
  } else {
    // The operator ~ works on a promoted int, so the cast brings the mask back to the 16 bits of
    // the field.
    e->comp.flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_TRANSP);
  }
  e->end = legacy->dtEnd;
  if (!Copy(&e->endtzid, legacy->pEndTZID)) return 1;
  return MapComponent(legacy, &e->comp, 0, organizer_uid, reserved, out, level);
}

OVK_EXPORT int ToDoMapping(const oVK2_VTODO* legacy, CALDB_VTODO** current,
                           const char* organizer_uid, void* reserved, PRFileDesc* out,
                           int level) {
  if (legacy == nullptr || current == nullptr || *current == nullptr) return 1;
  CALDB_VTODO* t = *current;
  CALDB_VTODO_FLAGS& f = t->comp.flags;
  f.priority = legacy->flags.priority;
  f.startdate = legacy->flags.bDtStartIsDate;
  f.status = legacy->flags.status;
  f.tombstone = legacy->flags.bTombstone;
  // The single legacy bit goes to bit 1 and bit 0 stays clear, so the field is either 0 or 2.
  f.reserved = static_cast<uint16_t>(legacy->flags.bFlag18 << 1);
  f.link = 0;
  if (legacy->flags.bDtDueIsDate) t->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  t->due = legacy->dtDue;
  t->completed = legacy->dtCompleted;
  t->percent = legacy->iPercent;
  if (!Copy(&t->duetzid, legacy->pDueTZID)) return 1;
  return MapComponent(legacy, &t->comp, 1, organizer_uid, reserved, out, level);
}

OVK_EXPORT int AttendeeMapping(const oVK2_ATTENDEE* legacy, CALDB_ATTENDEE** current, void*,
                               PRFileDesc*, int) {
  if (legacy == nullptr || current == nullptr || *current == nullptr) return 1;
  CALDB_ATTENDEE* a = *current;
  // The && chain stops at the first copy that fails, and later texts and lists keep their previous
  // contents. The plain fields below are still set, and the failure is reported at the end.
  bool ok = Copy(&a->caladdress, legacy->pCalAddress) && Copy(&a->cutype, legacy->pCUType) &&
            CopyList(&a->members, legacy->memberList) &&
            CopyList(&a->delegatedto, legacy->delegatedToList) &&
            CopyList(&a->delegatedfrom, legacy->delegatedFromList) &&
            Copy(&a->role, legacy->pRole) && Copy(&a->cn, legacy->pCN) &&
            Copy(&a->dir, legacy->pDir) && Copy(&a->sentby, legacy->pSentBy) &&
            Copy(&a->str1, legacy->pExtraText) && Copy(&a->str2, nullptr) &&
            Copy(&a->partstat_text, legacy->pPartStat);
  a->word1 = 0;
  // The status is kept twice, as the original text and as a code, so a text that maps to
  // CALDB_PARTSTAT_OTHER is not lost.
  a->partstat = PartStat(legacy->pPartStat);
  if (legacy->bRSVP != 0)
    a->flags |= CALDB_ATTENDEE_RSVP;
  else
    a->flags &= ~CALDB_ATTENDEE_RSVP;
  // Delivery state and sequence are not taken from the legacy attendee, so they are reset to 0 in
  // case *current was used before.
  a->delivery = 0;
  a->delivery_error = 0;
  a->retries = 0;
  a->dtstamp = 0;
  a->sequence = 0;
  return ok ? 0 : 1;
}

OVK_EXPORT int AlarmMapping(const oVK2_VALARM* legacy, CALDB_VALARM** current, int todo, void*,
                            PRFileDesc*, int) {
  if (legacy == nullptr || current == nullptr || *current == nullptr) return 1;
  CALDB_VALARM* a = *current;
  a->trigger = legacy->dtTrigger;
  a->interval = static_cast<int32_t>(legacy->iDuration);
  a->action = static_cast<int32_t>(legacy->iAction);
  a->repeat = static_cast<int32_t>(legacy->iRepeat);
  // The kind follows the owning component, not the legacy iAlarmType, which this mapping does not
  // read.
  a->kind = todo != 0 ? CALDB_COMP_ALARM_TODO : CALDB_COMP_ALARM_EVENT;
  bool ok = Copy(&a->alarmid, legacy->pUID) && Copy(&a->summary, legacy->pSummary) &&
            Copy(&a->description, legacy->pDescription) &&
            CopyList(&a->recipients, legacy->emailList) &&
            CopyList(&a->list1, legacy->alarmList2) && CopyList(&a->list2, legacy->alarmList3);
  a->time1 = legacy->iRuntime1;
  a->time2 = legacy->iRuntime2;
  return ok ? 0 : 1;
}

}  // extern "C"
