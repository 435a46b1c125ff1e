// The parts of the component record that both editions lay out alike: the fields from
// the flag word to the type's tail, the attendees and the alarm list. Each edition's
// codec says what its record has of its own (its alarm record, the instance lists, the
// organizer it reads, the DWP tail).

#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "caldb.h"
#include "caldb_records.h"
#include "calmd5.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

// Turns a component into a flat byte record and back through Writer and Reader, whose calls are
// chained and leave a failure to be asked for with status(). Nothing in the record names its
// fields, so each write routine and its read counterpart must go through them in the same order. A
// read puts strings, lists and records on the heap or in an Arena; a busy read passes over most of
// them. A component read into an arena ends in ReleaseInArena, or in Unpack, which makes it an
// ordinary heap one; both go through WalkComponent to reach every field.
constexpr size_t kGuidBuffer = 65;

// ComponentFlagWord and SetComponentFlagWord copy these flags as the raw bytes of one uint16_t, so
// another size would drop flags or leave some unset.
static_assert(sizeof(CALDB_VEVENT_FLAGS) == 2, "the first flag word is the high half");

// Highest byte first, whatever the machine's byte order: i = 0 shifts by 56, i = 7 by 0, so 0x0102
// becomes six zero bytes, then 01 and 02. ModFlagsValue is the inverse.
void ModFlagsBytes(uint64_t flags, unsigned char* b) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(flags >> (56 - 8 * i));
}

void WriteOrganizer(Writer& w, const CALDB_ORGANIZER* o) {
  if (o == nullptr) {
    // One null string for each of the ten fields written below, so that an absent organizer takes
    // as many fields as a present one and what follows it is still found.
    for (int i = 0; i < 10; ++i) w.Str(nullptr);
    return;
  }
  w.Str(o->caladdress).Str(o->cn).Str(o->dir).Str(o->userid).Str(o->sentbyuserid);
  w.Str(o->sentby).Str(o->language).Str(o->uri).Str(o->str1).Str(o->str2);
}

// ReadAttendee takes these fields in exactly this order. The address must also stay directly
// behind the flag word, because AddressAt finds it there without decoding the record.
void WriteAttendee(Writer& w, const CALDB_ATTENDEE* a) {
  w.U32(a->flags).Str(a->caladdress).Str(a->calid).Str(a->cutype).Str(a->role);
  w.I32(a->partstat).Str(a->partstat_text);
  w.U32(static_cast<uint32_t>(a->delivery)).U32(static_cast<uint32_t>(a->delivery_error));
  w.U32(a->sequence).U32(static_cast<uint32_t>(a->retries)).Time(a->dtstamp);
  w.Str(a->cn).Str(a->dir).Str(a->sentby).Str(a->str1).Str(a->str2);
  w.List(a->members).List(a->delegatedto).List(a->delegatedfrom);
  w.Str(a->str3).Str(a->str4).U32(a->word2).U32(a->word3);
}

// Non-NULL entries of a record list.
unsigned int Present(const array_t* list) {
  unsigned int n = 0;
  // The comparison adds 0 or 1: a list of {a, NULL, b} gives 2. The count goes ahead of the
  // records and NULL slots are not written, so the plain list length would make a reader expect
  // too many.
  for (unsigned int i = 0; i < array_count(list); ++i) n += array_elementat(list, i) != nullptr;
  return n;
}

// Before an alarm is written: its component type, and an id when it has none.
int PrepareAlarm(CALDB_VALARM* alarm, int32_t type) {
  // Set anew at each write from the owning component's type, whatever the alarm held before.
  alarm->kind = IsEventType(type) ? CALDB_COMP_ALARM_EVENT : CALDB_COMP_ALARM_TODO;
  // An id already there is kept. A new one is stored in the alarm itself, not just in the record,
  // so writing the same alarm again gives the same id.
  if (alarm->alarmid != nullptr) return 0;
  char guid[kGuidBuffer] = {};
  cal_GetGuidString(guid, sizeof guid);
  // A heap copy, since guid ends with this call. In an alarm that lies in an arena, this string
  // does not, and ArenaRelease frees it for that reason.
  alarm->alarmid = strdup(guid);
  return alarm->alarmid == nullptr ? CALDB_ERR_NOMEM : 0;
}

// address false (with busy): not even the address is kept, nothing is allocated.
void ReadAttendee(Reader& r, CALDB_ATTENDEE* a, bool busy, bool address = true) {
  // These three are signed in the struct but read as unsigned words. They are moved over once the
  // whole attendee has been read, so a failed read leaves them as they were.
  uint32_t delivery = 0, error = 0, retries = 0;
  // A null target passes over the field while the position still moves on. The numbers are read in
  // every mode, which is how a busy read gets the partstat that Declined tests.
  r.U32(&a->flags).Str(address ? &a->caladdress : nullptr).Str(Keep(busy, &a->calid));
  r.Str(Keep(busy, &a->cutype)).Str(Keep(busy, &a->role));
  r.I32(&a->partstat).Str(Keep(busy, &a->partstat_text)).U32(&delivery).U32(&error);
  r.U32(&a->sequence).U32(&retries).Time(&a->dtstamp);
  r.Str(Keep(busy, &a->cn)).Str(Keep(busy, &a->dir)).Str(Keep(busy, &a->sentby));
  r.Str(Keep(busy, &a->str1)).Str(Keep(busy, &a->str2));
  r.List(Keep(busy, &a->members)).List(Keep(busy, &a->delegatedto));
  r.List(Keep(busy, &a->delegatedfrom));
  r.Str(Keep(busy, &a->str3)).Str(Keep(busy, &a->str4)).U32(&a->word2).U32(&a->word3);
  if (r.status() == 0) {
    a->delivery = static_cast<int32_t>(delivery);
    a->delivery_error = static_cast<int32_t>(error);
    a->retries = static_cast<int32_t>(retries);
  }
}

// Appends record to list; false (record released) when the list cannot grow.
template <class R, int (*Release)(R**)>
bool Append(array_t* list, R* record) {
  // The result of array_append is not looked at; the list having grown by exactly one is the proof
  // that it took the record. From then on the list owns it.
  unsigned int before = array_count(list);
  array_append(list, record);
  if (array_count(list) == before + 1) return true;
  Release(&record);
  return false;
}

// Free/busy looks at an event's attendees only for the calendar's own one having
// declined or delegated (the time then stays free), and takes the first attendee of
// that address: a busy read keeps only the attendees that declined or delegated and
// are the first of their address, each with its address and participation, and
// allocates nothing for the others.
bool Declined(const CALDB_ATTENDEE& a) {
  return a.partstat == CALDB_PARTSTAT_DECLINED || a.partstat == CALDB_PARTSTAT_DELEGATED;
}

// The address of the attendee whose record starts at `at`, once read: its text follows
// the flag word, terminated in place.
const char* AddressAt(const char* at) { return at + sizeof(uint32_t); }

// Whether an attendee before the one at `at` (the list starting at `first`) has its
// address.
bool EarlierHasAddress(const Reader& r, const char* first, const char* at) {
  // A second reader over the same bytes, so that the caller's own position does not move.
  Reader earlier(r.start(), r.length(), first);
  while (earlier.pos() < at && earlier.status() == 0) {
    // Taken before the read, which moves the position to the next attendee. The read itself serves
    // just to find where that one begins.
    const char* from = earlier.pos();
    CALDB_ATTENDEE a;
    std::memset(&a, 0, sizeof a);
    ReadAttendee(earlier, &a, true, false);
    // Letter case is ignored, and every earlier attendee counts, not just those kept: if an
    // address first accepted and a later entry of it declined, the later one is dropped.
    if (strcasecmp(AddressAt(from), AddressAt(at)) == 0) return true;
  }
  return false;
}

int ReadDeclinedAttendees(Reader& r, CALDB_COMPONENT* c, uint32_t count) {
  // Remembered before anything is read, as the place from which EarlierHasAddress starts over for
  // each candidate.
  const char* first = r.pos();
  for (uint32_t i = 0; i < count; ++i) {
    CALDB_ATTENDEE a;
    std::memset(&a, 0, sizeof a);
    const char* from = r.pos();
    // This first pass allocates nothing, so the local attendee can be dropped at any exit without
    // a release.
    ReadAttendee(r, &a, true, false);
    if (r.status() != 0) return r.status();
    // The text is looked at in place, which is allowed only after the status check above has shown
    // that the record was read whole. The search through earlier attendees comes last because it
    // costs the most.
    if (!Declined(a) || *AddressAt(from) == '\0' || EarlierHasAddress(r, first, from)) continue;
    // The list is made for the first attendee kept, so a component where nobody declined or
    // delegated gets none.
    if (c->attendees == nullptr && (c->attendees = array_new()) == nullptr) return CALDB_ERR_NOMEM;
    CALDB_ATTENDEE* kept = caldb_NewAttendee();
    if (kept == nullptr) return CALDB_ERR_NOMEM;
    // Appended while still empty: if the second read fails, the component already owns the
    // attendee and its release covers it.
    if (!Append<CALDB_ATTENDEE, caldb_FreeAttendee>(c->attendees, kept)) return CALDB_ERR_NOMEM;
    r.set_pos(from);  // read again, keeping the address
    ReadAttendee(r, kept, true);
    if (r.status() != 0) return r.status();
  }
  return 0;
}

// Every string, list and record field of a component, handed to the walker's parts
// (the release and the copy of what a component read into an arena holds).
template <class W>
void WalkComponent(W& w, CALDB_COMPONENT* c) {
  // A string, list or record field added to the component has to be added to this walk too. One
  // left out would still point into the arena after Unpack has given the arena up.
  w.Organizer(&c->organizer);
  w.List(&c->attendees, &W::Attendee);
  w.List(&c->alarms, &W::Alarm);
  w.Strs(&c->summary, &c->uid, &c->description, &c->location, &c->url, &c->compclass,
         &c->orgemail, &c->charset, &c->language, &c->starttzid, &c->rruntil, &c->store_str1,
         &c->store_str2, &c->store_str3, &c->store_str4, &c->store_str5, &c->calid,
         &c->wire_str1, &c->wire_str2);
  w.Lists(&c->rdates, &c->exdates, &c->rrules, &c->exrules, &c->relatedto, &c->resources,
          &c->comments, &c->contacts, &c->categories, &c->attachments, &c->xprops,
          &c->internalrdates, &c->internalexdates, &c->attendeerdates, &c->attendeeexdates,
          &c->store_list1, &c->store_list2);
  if (IsEventType(c->type))
    w.Str(&reinterpret_cast<CALDB_VEVENT*>(c)->endtzid);
  else
    w.Str(&reinterpret_cast<CALDB_VTODO*>(c)->duetzid);
}

// The release of what a component read into an arena holds: what the arena holds is left
// to it, anything else (put in place since the read) is freed as the ordinary release
// frees it.
class ArenaRelease {
 public:
  explicit ArenaRelease(const Arena& arena) : arena_(arena) {}
  void Str(char** s) const {
    // The address alone decides who frees the string. The field is cleared in either case, so a
    // second walk finds nothing to free.
    if (*s != nullptr && !arena_.Holds(*s)) std::free(*s);
    *s = nullptr;
  }
  template <class... S>
  void Strs(S... s) const {
    (Str(s), ...);
  }
  // A string list, or a list of records through release.
  void List(array_t** field, void (ArenaRelease::*release)(void*) const = &ArenaRelease::Text) const {
    array_t* list = *field;
    if (list == nullptr) return;
    *field = nullptr;
    for (unsigned i = 0; i < list->count; ++i)
      if (list->elements[i] != nullptr) (this->*release)(list->elements[i]);
    // The slots and the list itself are tested separately, so that if just one of them is on the
    // heap, that one is freed. The elements went first because they are reached through the slots.
    if (!arena_.Holds(list->elements)) std::free(list->elements);
    if (!arena_.Holds(list)) std::free(list);
  }
  template <class... L>
  void Lists(L... l) const {
    (List(l), ...);
  }
  void Text(void* s) const {
    if (!arena_.Holds(s)) std::free(s);
  }
  void Organizer(CALDB_ORGANIZER** field) const {
    CALDB_ORGANIZER* o = *field;
    if (o == nullptr) return;
    // An organizer on the heap is left whole to its ordinary release, fields included. For one in
    // the arena only the fields are looked at, since they may have been replaced since the read.
    if (!arena_.Holds(o)) {
      caldb_FreeOrganizer(field);
      return;
    }
    Strs(&o->caladdress, &o->userid, &o->sentbyuserid, &o->sentby, &o->language, &o->cn, &o->dir,
         &o->uri, &o->str1, &o->str2);
    *field = nullptr;
  }
  void Attendee(void* element) const {
    auto* a = static_cast<CALDB_ATTENDEE*>(element);
    if (!arena_.Holds(a)) {
      caldb_FreeAttendee(&a);
      return;
    }
    Strs(&a->caladdress, &a->calid, &a->cutype, &a->role, &a->cn, &a->dir, &a->sentby, &a->str1,
         &a->str2, &a->partstat_text, &a->str3, &a->str4);
    Lists(&a->members, &a->delegatedto, &a->delegatedfrom);
  }
  void Alarm(void* element) const {
    auto* a = static_cast<CALDB_VALARM*>(element);
    if (!arena_.Holds(a)) {
      caldb_FreeAlarm(&a);
      return;
    }
    // The alarmid may be a heap string that PrepareAlarm put in; str3 is the calendar id that
    // ReadAlarmRecord adds.
    Strs(&a->alarmid, &a->summary, &a->description, &a->str1, &a->str2, &a->str3);
    Lists(&a->recipients, &a->list1, &a->list2);
  }
  void Component(CALDB_COMPONENT* c) const { WalkComponent(*this, c); }

 private:
  const Arena& arena_;
};

// The copy to the heap of what a component read into an arena holds, in place: each
// string, list and record the arena holds is replaced by an ordinary one of the same
// value. One that cannot be made leaves its field NULL (and failed() true), so that
// nothing points into the arena.
class ArenaCopy {
 public:
  explicit ArenaCopy(const Arena& arena) : arena_(arena) {}
  bool failed() const { return failed_; }
  void Str(char** s) {
    // A string already on the heap stays the same pointer.
    if (*s == nullptr || !arena_.Holds(*s)) return;
    *s = strdup(*s);
    // Once set, the mark stays, and the walk goes on regardless: the remaining fields must still
    // be moved out or cleared before the arena goes.
    failed_ = failed_ || *s == nullptr;
  }
  template <class... S>
  void Strs(S... s) {
    (Str(s), ...);
  }
  // A string list, or a list of records through copy.
  void List(array_t** field, void (ArenaCopy::*copy)(void**) = &ArenaCopy::Text) {
    array_t* list = *field;
    if (list == nullptr) return;
    // One of the two being in the arena is enough to build both anew.
    if (arena_.Holds(list) || arena_.Holds(list->elements)) {
      array_t* own = array_new();
      void** slots = own != nullptr && list->count > 0
                         ? static_cast<void**>(std::malloc(list->count * sizeof(void*)))
                         : nullptr;
      if (own == nullptr || (list->count > 0 && slots == nullptr)) {
        // Covers both failures, as free() does nothing with NULL.
        std::free(own);
        *field = nullptr;
        failed_ = true;
        return;
      }
      // Only the pointers are copied here, so the new slots may still point into the arena until
      // the loop below has replaced them.
      if (list->count > 0) std::memcpy(slots, list->elements, list->count * sizeof(void*));
      own->elements = slots;
      // The block has room for exactly the elements copied: with 3 elements the capacity is 3, and
      // the next append has to grow it.
      own->capacity = own->count = list->count;
      own->compare = list->compare;
      own->sortmode = list->sortmode;
      own->flag = list->flag;
      *field = list = own;
    }
    // Runs for heap lists as well, which may hold arena elements. An element that cannot be copied
    // leaves a NULL slot and the count unchanged.
    for (unsigned i = 0; i < list->count; ++i)
      if (list->elements[i] != nullptr) (this->*copy)(&list->elements[i]);
  }
  template <class... L>
  void Lists(L... l) {
    (List(l), ...);
  }
  void Text(void** slot) { Str(reinterpret_cast<char**>(slot)); }
  // A record the arena holds, copied to one of its kind on the heap; NULL when that fails.
  template <class R>
  R* Moved(R* r, R* (*make)()) {
    // A record already on the heap is handed back as it is, and the callers still go through its
    // fields, since those may point into the arena.
    if (r == nullptr || !arena_.Holds(r)) return r;
    R* own = make();
    if (own == nullptr) {
      failed_ = true;
      return nullptr;
    }
    // Overwrites whatever make() set up. The copy is shallow: its strings and lists still point
    // into the arena until the caller has replaced them.
    std::memcpy(static_cast<void*>(own), r, sizeof(R));
    return own;
  }
  void Organizer(CALDB_ORGANIZER** field) {
    CALDB_ORGANIZER* o = *field = Moved(*field, caldb_NewOrganizer);
    if (o == nullptr) return;
    Strs(&o->caladdress, &o->userid, &o->sentbyuserid, &o->sentby, &o->language, &o->cn, &o->dir,
         &o->uri, &o->str1, &o->str2);
  }
  void Attendee(void** slot) {
    auto* a = Moved(static_cast<CALDB_ATTENDEE*>(*slot), caldb_NewAttendee);
    *slot = a;
    if (a == nullptr) return;
    Strs(&a->caladdress, &a->calid, &a->cutype, &a->role, &a->cn, &a->dir, &a->sentby, &a->str1,
         &a->str2, &a->partstat_text, &a->str3, &a->str4);
    Lists(&a->members, &a->delegatedto, &a->delegatedfrom);
  }
  void Alarm(void** slot) {
    auto* a = Moved(static_cast<CALDB_VALARM*>(*slot), caldb_NewAlarm);
    *slot = a;
    if (a == nullptr) return;
    Strs(&a->alarmid, &a->summary, &a->description, &a->str1, &a->str2, &a->str3);
    Lists(&a->recipients, &a->list1, &a->list2);
  }
  void Component(CALDB_COMPONENT* c) { WalkComponent(*this, c); }

 private:
  const Arena& arena_;
  bool failed_ = false;
};

}  // namespace

// False means that the component has no arena and nothing was touched, so the release is still to
// be done. True means that the component itself is gone as well.
bool ReleaseInArena(CALDB_COMPONENT* c) {
  Arena* arena = Arena::Of(c);
  if (arena == nullptr) return false;
  // Must come before the arena's release, because the walk reads lists and records inside it. The
  // component struct is not part of the arena and is freed on its own.
  ArenaRelease(*arena).Component(c);
  c->storepriv = nullptr;
  arena->Release();
  std::free(c);
  return true;
}

// A component without an arena needs nothing and gives 0. When memory fails the arena is released
// all the same: the component stays valid, with NULL in the fields that could not be copied, and
// still belongs to the caller.
int Unpack(CALDB_COMPONENT* c) {
  Arena* arena = Arena::Of(c);
  if (arena == nullptr) return 0;
  ArenaCopy copy(*arena);
  copy.Component(c);
  c->storepriv = nullptr;
  arena->Release();
  return copy.failed() ? CALDB_ERR_NOMEM : 0;
}

// Here `at` is where one attendee's record begins within the length bytes at start. If the read
// fails, the attendee stays in the list, partly filled, and is released with the component.
int AppendBusyAttendee(const char* start, uint32_t length, const char* at, CALDB_COMPONENT* c) {
  if (c->attendees == nullptr && (c->attendees = array_new()) == nullptr) return CALDB_ERR_NOMEM;
  CALDB_ATTENDEE* kept = caldb_NewAttendee();
  if (kept == nullptr) return CALDB_ERR_NOMEM;
  if (!Append<CALDB_ATTENDEE, caldb_FreeAttendee>(c->attendees, kept)) return CALDB_ERR_NOMEM;
  Reader r(start, length, at);
  ReadAttendee(r, kept, true);
  return r.status();
}

// The bytes of flags form the high half and flags2 the low half: 0x0001 and 0x0020 give
// 0x00010020. SetComponentFlagWord splits the word the same way.
uint32_t ComponentFlagWord(const CALDB_COMPONENT* c) {
  uint16_t high = 0;
  std::memcpy(&high, &c->flags, sizeof high);
  return (static_cast<uint32_t>(high) << 16) | c->flags2;
}

void SetComponentFlagWord(CALDB_COMPONENT* c, uint32_t word) {
  auto high = static_cast<uint16_t>(word >> 16);
  std::memcpy(&c->flags, &high, sizeof high);
  c->flags2 = static_cast<uint16_t>(word & 0xffffu);
}

uint64_t ModFlagsValue(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

// Nothing written here says whether the tail is present, so the reader has to be given the same
// with_tail. The field str3 is not written; a read fills it from the calendar id.
int WriteAlarmRecord(CALDB_VALARM* alarm, char** start, char** cursor, char** end,
                     bool with_tail) {
  if (alarm == nullptr) return kBadArgument;
  Writer w(start, cursor, end);
  w.U32(static_cast<uint32_t>(alarm->storeflags)).Time(alarm->trigger);
  w.U32(static_cast<uint32_t>(alarm->interval)).U32(static_cast<uint32_t>(alarm->action));
  w.U32(static_cast<uint32_t>(alarm->repeat)).U32(static_cast<uint32_t>(alarm->kind));
  w.Str(alarm->alarmid).Str(alarm->summary).Str(alarm->description);
  w.List(alarm->recipients).List(alarm->list1).List(alarm->list2);
  if (with_tail) w.Time(alarm->time1).Time(alarm->time2).Str(alarm->str1).Str(alarm->str2);
  return w.status();
}

int ReadAlarmRecord(CALDB_VALARM* alarm, const char* start, const char** cursor,
                    uint32_t length, const char* calid, bool with_tail, Arena* arena) {
  if (alarm == nullptr || cursor == nullptr) return kBadArgument;
  Reader r(start, length, *cursor);
  r.set_arena(arena);
  // Numbers wait in locals until the whole record has been read, while strings and lists go
  // straight into the alarm. After a failure the alarm may hold some of these, and its release
  // frees them.
  uint32_t flags = 0, trigger = 0, interval = 0, action = 0, repeat = 0, kind = 0;
  r.U32(&flags).U32(&trigger).U32(&interval).U32(&action).U32(&repeat).U32(&kind);
  r.Str(&alarm->alarmid).Str(&alarm->summary).Str(&alarm->description);
  r.List(&alarm->recipients).List(&alarm->list1).List(&alarm->list2);
  if (with_tail) r.Time(&alarm->time1).Time(&alarm->time2).Str(&alarm->str1).Str(&alarm->str2);
  // Returning here leaves *cursor where it was; it moves only after a complete read.
  if (r.status() != 0) return r.status();
  alarm->storeflags = static_cast<int32_t>(flags);
  alarm->trigger = static_cast<int32_t>(trigger);
  alarm->interval = static_cast<int32_t>(interval);
  alarm->action = static_cast<int32_t>(action);
  alarm->repeat = static_cast<int32_t>(repeat);
  alarm->kind = static_cast<int32_t>(kind);
  if (calid != nullptr) {
    char* copy = r.Copy(calid, strlen(calid));
    if (copy == nullptr) return CALDB_ERR_NOMEM;
    // The old str3 must be NULL or a heap string. A new arena alarm is zeroed, so there is nothing
    // to free.
    std::free(alarm->str3);
    alarm->str3 = copy;
  }
  *cursor = r.pos();
  return 0;
}

// ReadAttendees, ReadAlarms and ReadComponentTail take up their parts of this record in the order
// written here, each starting where the one before it stopped.
void WriteComponentFields(Writer& w, CALDB_COMPONENT* c, const ComponentEdition& edition) {
  unsigned char mod[8];
  ModFlagsBytes(c->modflags, mod);
  w.U32(ComponentFlagWord(c)).Bytes(mod, sizeof mod).U32(static_cast<uint32_t>(c->type));
  w.Time(c->start).Time(c->dtstamp).Time(c->lastmod).Time(c->created).Time(c->rid);
  w.U32(c->sequence).U32(c->state).I32(c->forcenewreply).I32(c->latitude).I32(c->longitude);
  WriteOrganizer(w, c->organizer);

  w.U32(Present(c->attendees));
  for (unsigned int i = 0; i < array_count(c->attendees); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a != nullptr) WriteAttendee(w, a);
  }

  w.Str(c->summary).Str(c->uid).Str(c->description).Str(c->location).Str(c->url);
  w.Str(c->compclass).Str(c->orgemail).Str(c->charset).Str(c->language).Str(c->starttzid);

  unsigned int alarms = Present(c->alarms);
  w.U32(alarms);
  // An empty alarm list is a zero count followed by one zero byte, the terminator of the empty
  // literal. ReadAlarms skips that byte, and without it every later field would be read one byte
  // off.
  if (alarms == 0) w.Bytes("", 1);
  for (unsigned int i = 0; i < array_count(c->alarms); ++i) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (alarm == nullptr) continue;
    // Comes before the edition's writer, so that the writer finds the kind and the id already set.
    w.Call([&](char**, char**, char**) { return PrepareAlarm(alarm, c->type); });
    w.Call([&](char** s, char** p, char** e) { return edition.write_alarm(alarm, s, p, e); });
  }

  // The order is part of the record and is repeated in ReadComponentTail; the two tables must
  // change together.
  const array_t* lists[] = {c->rdates,    c->exdates,   c->rrules,   c->exrules,
                            c->relatedto, c->resources, c->comments, c->contacts,
                            c->categories, c->attachments, c->xprops};
  for (const array_t* list : lists) w.List(list);
  // The record does not mark whether these four lists are present, so ReadComponentTail must be
  // told the same for its edition.
  if (edition.instance_lists)
    w.List(c->internalrdates).List(c->internalexdates).List(c->attendeerdates).List(c->attendeeexdates);
  w.List(c->store_list1).List(c->store_list2);
  w.Str(c->rruntil).Str(c->store_str1).Str(c->store_str2).Str(c->store_str3).Str(c->store_str4);
  w.U32(c->rcount).U32(c->store_word1).U32(c->store_word2).U32(c->store_word3).U32(c->store_word4);

  if (IsEventType(c->type)) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
    w.Time(e->end).Str(e->endtzid);
  } else if (IsToDoType(c->type)) {
    auto* t = reinterpret_cast<CALDB_VTODO*>(c);
    w.Time(t->due).Time(t->completed).U32(static_cast<uint32_t>(t->percent)).Str(t->duetzid);
  }
}

int ReadComponentTail(Reader& r, CALDB_COMPONENT* c, const char* calid, bool busy,
                      bool instance_lists) {
  // Expects the reader to stand just behind the alarms, and c->type to be set, since the type
  // picks the closing fields.
  array_t** lists[] = {&c->rdates,    &c->exdates,   &c->rrules,   &c->exrules,
                       &c->relatedto, &c->resources, &c->comments, &c->contacts,
                       &c->categories, &c->attachments, &c->xprops};
  for (array_t** list : lists) r.List(Keep(busy, list));
  if (instance_lists) {
    r.List(Keep(busy, &c->internalrdates)).List(Keep(busy, &c->internalexdates));
    r.List(Keep(busy, &c->attendeerdates)).List(Keep(busy, &c->attendeeexdates));
  }
  r.List(Keep(busy, &c->store_list1)).List(Keep(busy, &c->store_list2));
  r.Str(Keep(busy, &c->rruntil)).Str(Keep(busy, &c->store_str1)).Str(Keep(busy, &c->store_str2));
  r.Str(Keep(busy, &c->store_str3)).Str(Keep(busy, &c->store_str4));
  r.U32(&c->rcount).U32(&c->store_word1).U32(&c->store_word2).U32(&c->store_word3).U32(&c->store_word4);

  if (IsEventType(c->type)) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
    // Kept in a busy read too, unlike the strings above.
    r.Time(&e->end).Str(&e->endtzid);
  } else {
    auto* td = reinterpret_cast<CALDB_VTODO*>(c);
    r.Time(&td->due).Time(&td->completed).I32(&td->percent).Str(&td->duetzid);
  }
  if (r.status() != 0) return r.status();

  if (calid != nullptr && !busy) {
    char* copy = r.Copy(calid, strlen(calid));
    if (copy == nullptr) return CALDB_ERR_NOMEM;
    // As with an alarm's str3, the old value must be NULL or a heap string, never one from an
    // arena.
    std::free(c->calid);
    c->calid = copy;
  }
  return 0;
}

int ReadAttendees(Reader& r, CALDB_COMPONENT* c, bool busy) {
  uint32_t count = 0;
  // An unreadable count returns before the old list is freed, so the component keeps what it had.
  if (r.Count(&count, kMinAttendee).status() != 0) return r.status();
  caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  if (count == 0) return 0;
  if (busy) return ReadDeclinedAttendees(r, c, count);
  if (Arena* arena = r.arena()) {
    // The list is made with room for count elements, which is why the loop can store into the
    // slots directly without growing it.
    if ((c->attendees = arena->List(count)) == nullptr) return CALDB_ERR_NOMEM;
    for (uint32_t i = 0; i < count; ++i) {
      auto* a = arena->Zeroed<CALDB_ATTENDEE>();
      if (a == nullptr) return CALDB_ERR_NOMEM;
      a->partstat = CALDB_PARTSTAT_NEEDSACTION;  // as caldb_NewAttendee makes it
      // Attached before it is read, so that a failure halfway leaves the attendee within reach of
      // the component's release.
      c->attendees->elements[c->attendees->count++] = a;
      ReadAttendee(r, a, busy);
      if (r.status() != 0) return r.status();
    }
    return 0;
  }
  c->attendees = array_new();
  if (c->attendees == nullptr) return CALDB_ERR_NOMEM;
  for (uint32_t i = 0; i < count; ++i) {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    if (a == nullptr) return CALDB_ERR_NOMEM;
    if (!Append<CALDB_ATTENDEE, caldb_FreeAttendee>(c->attendees, a)) return CALDB_ERR_NOMEM;
    ReadAttendee(r, a, busy);
    if (r.status() != 0) return r.status();
  }
  return 0;
}

int ReadAlarms(Reader& r, CALDB_COMPONENT* c, const char* calid, const AlarmRecords& records) {
  uint32_t count = 0;
  if (r.U32(&count).status() != 0) return r.status();
  caldb_FreeList(&c->alarms, CALDB_COMP_ALARM_EVENT);
  if (count == 0) return r.Skip(1).status();
  // Dividing avoids the overflow that count * min_size could run into. With 100 bytes left and a
  // least size of 40, 100 / 40 is 2, so a count of 3 is refused before anything is allocated.
  if (count > r.remaining() / records.min_size) return kAlarmFailed;
  // Passes over the alarms without making any. They still have to be gone through one by one,
  // because the fields behind them begin where the last alarm ends.
  if (records.skip != nullptr) {
    for (uint32_t i = 0; i < count; ++i)
      if (!records.skip(r)) return kAlarmFailed;
    return 0;
  }
  // Other records go through records.read, which is given no arena, so their alarms and list are
  // made on the heap even when the reader has one.
  Arena* arena = records.current ? r.arena() : nullptr;
  c->alarms = arena != nullptr ? arena->List(count) : array_new();
  if (c->alarms == nullptr) return CALDB_ERR_NOMEM;
  for (uint32_t i = 0; i < count; ++i) {
    CALDB_VALARM* alarm = nullptr;
    if (arena != nullptr) {
      if ((alarm = arena->Zeroed<CALDB_VALARM>()) == nullptr) return kAlarmFailed;
      c->alarms->elements[c->alarms->count++] = alarm;
    } else {
      if ((alarm = caldb_NewAlarm()) == nullptr) return kAlarmFailed;
      if (!Append<CALDB_VALARM, caldb_FreeAlarm>(c->alarms, alarm)) return kAlarmFailed;
    }
    // The alarm is read from a position of its own. The reader is moved behind it only after
    // success, ready for the next alarm.
    const char* pos = r.pos();
    const int rc = arena != nullptr
                       ? ReadAlarmRecord(alarm, r.start(), &pos, r.length(), calid, true, arena)
                       : records.read(alarm, r.start(), &pos, r.length(), calid, c);
    // The cause is dropped: any failure inside an alarm, lack of memory included, comes back as
    // kAlarmFailed. CALDB_ERR_NOMEM is returned directly only when the list cannot be made.
    if (rc != 0) return kAlarmFailed;
    r.set_pos(pos);
  }
  return 0;
}

}  // namespace zrledger::ser
