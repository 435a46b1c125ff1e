// The component record (events and todos with organizer, attendees and alarms):
// writer and bounds-checked reader.

#include <cstdlib>
#include <cstring>

#include "caldb.h"
#include "caldb_records.h"
#include "calmd5.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

constexpr int kAlarmFailed = -1;
constexpr size_t kGuidBuffer = 65;

static_assert(sizeof(CALDB_VEVENT_FLAGS) == 2, "the first flag word is the high half");

bool IsEventType(int32_t type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT;
}
bool IsToDoType(int32_t type) {
  return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO;
}

// The record's flag word: the bit-field word in the high half, flags2 in the low.
uint32_t FlagWord(const CALDB_COMPONENT* c) {
  uint16_t high = 0;
  std::memcpy(&high, &c->flags, sizeof high);
  return (static_cast<uint32_t>(high) << 16) | c->flags2;
}

void SetFlagWord(CALDB_COMPONENT* c, uint32_t word) {
  auto high = static_cast<uint16_t>(word >> 16);
  std::memcpy(&c->flags, &high, sizeof high);
  c->flags2 = static_cast<uint16_t>(word & 0xffffu);
}

// Modification flags: bit n of the record (from the most significant bit of the
// first byte) is CALDB_MOD_BIT(n).
void ModFlagsBytes(uint64_t flags, unsigned char* b) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(flags >> (56 - 8 * i));
}

uint64_t ModFlagsValue(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

void WriteOrganizer(Writer& w, const CALDB_ORGANIZER* o) {
  if (o == nullptr) {
    for (int i = 0; i < 10; ++i) w.Str(nullptr);
    return;
  }
  w.Str(o->caladdress).Str(o->cn).Str(o->dir).Str(o->userid).Str(o->sentbyuserid);
  w.Str(o->sentby).Str(o->language).Str(o->uri).Str(o->str1).Str(o->str2);
}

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
  for (unsigned int i = 0; i < array_count(list); ++i) n += array_elementat(list, i) != nullptr;
  return n;
}

// Before an alarm is written: its component type, and an id when it has none.
int PrepareAlarm(CALDB_VALARM* alarm, int32_t type) {
  alarm->kind = IsEventType(type) ? CALDB_COMP_ALARM_EVENT : CALDB_COMP_ALARM_TODO;
  if (alarm->alarmid != nullptr) return 0;
  char guid[kGuidBuffer] = {};
  cal_GetGuidString(guid, sizeof guid);
  alarm->alarmid = strdup(guid);
  return alarm->alarmid == nullptr ? CALDB_ERR_NOMEM : 0;
}

void WriteComponent(Writer& w, CALDB_COMPONENT* c, int mode) {
  unsigned char mod[8];
  ModFlagsBytes(c->modflags, mod);
  w.U32(FlagWord(c)).Bytes(mod, sizeof mod).U32(static_cast<uint32_t>(c->type));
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
  if (alarms == 0) w.Bytes("", 1);
  for (unsigned int i = 0; i < array_count(c->alarms); ++i) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (alarm == nullptr) continue;
    w.Call([&](char**, char**, char**) { return PrepareAlarm(alarm, c->type); });
    w.Call([alarm](char** s, char** p, char** e) { return caldb_pvt_SerializeAlarm(alarm, s, p, e); });
  }

  const array_t* lists[] = {c->rdates,      c->exdates,         c->rrules,         c->exrules,
                            c->relatedto,   c->resources,       c->comments,       c->contacts,
                            c->categories,  c->attachments,     c->xprops,         c->internalrdates,
                            c->internalexdates, c->attendeerdates, c->attendeeexdates,
                            c->store_list1, c->store_list2};
  for (const array_t* list : lists) w.List(list);
  w.Str(c->rruntil).Str(c->store_str1).Str(c->store_str2).Str(c->store_str3).Str(c->store_str4);
  w.U32(c->rcount).U32(c->store_word1).U32(c->store_word2).U32(c->store_word3).U32(c->store_word4);

  if (IsEventType(c->type)) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
    w.Time(e->end).Str(e->endtzid);
  } else if (IsToDoType(c->type)) {
    auto* t = reinterpret_cast<CALDB_VTODO*>(c);
    w.Time(t->due).Time(t->completed).U32(static_cast<uint32_t>(t->percent)).Str(t->duetzid);
  }

  if (mode == CALDB_SERIALIZE_MODE_DWP) w.U32(c->wire2).Str(c->wire_str1).Str(c->wire_str2).U32(c->wire1);
}

// Reads the ten organizer strings into a new organizer; one that has none of them
// is dropped again.
int ReadOrganizer(Reader& r, CALDB_COMPONENT* c) {
  caldb_FreeOrganizer(&c->organizer);
  // Ten absent strings (ten zero bytes) make no organizer to drop again.
  static const char kAbsent[10] = {};
  if (r.remaining() >= sizeof kAbsent && std::memcmp(r.pos(), kAbsent, sizeof kAbsent) == 0)
    return r.Skip(sizeof kAbsent).status();
  CALDB_ORGANIZER* o = caldb_NewOrganizer();
  if (o == nullptr) return CALDB_ERR_NOMEM;
  c->organizer = o;
  r.Str(&o->caladdress).Str(&o->cn).Str(&o->dir).Str(&o->userid).Str(&o->sentbyuserid);
  r.Str(&o->sentby).Str(&o->language).Str(&o->uri).Str(&o->str1).Str(&o->str2);
  if (r.status() != 0) return r.status();
  char* fields[] = {o->caladdress, o->cn,     o->dir,      o->userid, o->sentbyuserid,
                    o->sentby,     o->language, o->uri, o->str1,   o->str2};
  for (char* f : fields) {
    if (f != nullptr) return 0;
  }
  caldb_FreeOrganizer(&c->organizer);
  return 0;
}

// What a read of the free/busy fields keeps: the component's type, flags, times,
// state, uid, class and zones, and of its attendees (when one of them declined or
// delegated) the address and the participation status. Every other field is checked and passed over, so that a
// record fails such a read exactly when it fails a whole one.
template <class T>
T* Keep(bool busy, T* field) {
  return busy ? nullptr : field;
}

// address false (with busy): not even the address is kept, nothing is allocated.
void ReadAttendee(Reader& r, CALDB_ATTENDEE* a, bool busy, bool address = true) {
  uint32_t delivery = 0, error = 0, retries = 0;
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
  unsigned int before = array_count(list);
  array_append(list, record);
  if (array_count(list) == before + 1) return true;
  Release(&record);
  return false;
}

// Free/busy looks at the attendees only for the calendar's own one having declined
// or delegated (the time then stays free): a busy read keeps the list only when one
// of them did, and otherwise checks the attendees and passes them over.
bool AnyDeclined(Reader& r, uint32_t count) {
  const char* from = r.pos();
  bool any = false;
  for (uint32_t i = 0; i < count && r.status() == 0; ++i) {
    CALDB_ATTENDEE a;
    std::memset(&a, 0, sizeof a);
    ReadAttendee(r, &a, true, false);
    any = any || a.partstat == CALDB_PARTSTAT_DECLINED || a.partstat == CALDB_PARTSTAT_DELEGATED;
  }
  if (any && r.status() == 0) r.set_pos(from);
  return any;
}

int ReadAttendees(Reader& r, CALDB_COMPONENT* c, bool busy) {
  uint32_t count = 0;
  if (r.Count(&count, kMinAttendee).status() != 0) return r.status();
  caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  if (count == 0) return 0;
  if (busy && !AnyDeclined(r, count)) return r.status();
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

// The fields of one alarm record (caldb_pvt_DeserializeAlarm), checked and passed over.
bool SkipAlarm(Reader& r) {
  r.Skip(6 * sizeof(uint32_t)).Str(nullptr).Str(nullptr).Str(nullptr);
  r.List(nullptr).List(nullptr).List(nullptr).Skip(2 * sizeof(int32_t)).Str(nullptr).Str(nullptr);
  return r.status() == 0;
}

// Every failure inside the alarms counts as an alarm that cannot be read (-1); the
// count itself and the zero byte of an empty list are ordinary fields.
int ReadAlarms(Reader& r, CALDB_COMPONENT* c, const char* calid, bool busy) {
  uint32_t count = 0;
  if (r.U32(&count).status() != 0) return r.status();
  caldb_FreeList(&c->alarms, CALDB_COMP_ALARM_EVENT);
  if (count == 0) return r.Skip(1).status();
  if (count > r.remaining() / kMinAlarm) return kAlarmFailed;
  if (busy) {
    for (uint32_t i = 0; i < count; ++i)
      if (!SkipAlarm(r)) return kAlarmFailed;
    return 0;
  }
  c->alarms = array_new();
  if (c->alarms == nullptr) return CALDB_ERR_NOMEM;
  for (uint32_t i = 0; i < count; ++i) {
    CALDB_VALARM* alarm = caldb_NewAlarm();
    if (alarm == nullptr) return kAlarmFailed;
    if (!Append<CALDB_VALARM, caldb_FreeAlarm>(c->alarms, alarm)) return kAlarmFailed;
    const char* pos = r.pos();
    if (caldb_pvt_DeserializeAlarm(alarm, r.start(), &pos, r.length(), calid, c) != 0)
      return kAlarmFailed;
    r.set_pos(pos);
  }
  return 0;
}

// The fixed fields that open the record: flags, type, times, sequence and state.
int ReadHead(Reader& r, CALDB_COMPONENT* c) {
  bool event = IsEventType(c->type);
  if (!event && !IsToDoType(c->type)) return CALDB_ERR_RECORD_SHORT;

  uint32_t flags = 0, type = 0;
  unsigned char mod[8];
  if (r.U32(&flags).Raw(mod, sizeof mod).U32(&type).status() != 0) return r.status();
  // The tail and the record's release follow the type: it must fit the record made.
  auto t = static_cast<int32_t>(type);
  if (event ? !IsEventType(t) : !IsToDoType(t)) return CALDB_ERR_RECORD_SHORT;
  SetFlagWord(c, flags);
  c->modflags = ModFlagsValue(mod);
  c->type = t;
  r.Time(&c->start).Time(&c->dtstamp).Time(&c->lastmod).Time(&c->created).Time(&c->rid);
  r.U32(&c->sequence).U32(&c->state).I32(&c->forcenewreply).I32(&c->latitude).I32(&c->longitude);
  return r.status();
}

int ReadComponent(Reader& r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c, int mode, bool busy) {
  bool event = IsEventType(c->type);
  if (int rc = ReadHead(r, c)) return rc;

  if (busy) {
    for (int i = 0; i < 10; ++i) r.Str(nullptr);
    if (r.status() != 0) return r.status();
  } else if (int rc = ReadOrganizer(r, c)) {
    return rc;
  }
  if (int rc = ReadAttendees(r, c, busy)) return rc;

  r.Str(Keep(busy, &c->summary)).Str(&c->uid).Str(Keep(busy, &c->description));
  r.Str(Keep(busy, &c->location)).Str(Keep(busy, &c->url)).Str(&c->compclass);
  r.Str(Keep(busy, &c->orgemail)).Str(Keep(busy, &c->charset)).Str(Keep(busy, &c->language));
  r.Str(&c->starttzid);
  if (r.status() != 0) return r.status();

  const char* calid = cal != nullptr ? cal->calid : nullptr;
  if (int rc = ReadAlarms(r, c, calid, busy)) return rc;

  array_t** lists[] = {&c->rdates,      &c->exdates,         &c->rrules,         &c->exrules,
                       &c->relatedto,   &c->resources,       &c->comments,       &c->contacts,
                       &c->categories,  &c->attachments,     &c->xprops,         &c->internalrdates,
                       &c->internalexdates, &c->attendeerdates, &c->attendeeexdates,
                       &c->store_list1, &c->store_list2};
  for (array_t** list : lists) r.List(Keep(busy, list));
  r.Str(Keep(busy, &c->rruntil)).Str(Keep(busy, &c->store_str1)).Str(Keep(busy, &c->store_str2));
  r.Str(Keep(busy, &c->store_str3)).Str(Keep(busy, &c->store_str4));
  r.U32(&c->rcount).U32(&c->store_word1).U32(&c->store_word2).U32(&c->store_word3).U32(&c->store_word4);

  if (event) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
    r.Time(&e->end).Str(&e->endtzid);
  } else {
    auto* td = reinterpret_cast<CALDB_VTODO*>(c);
    r.Time(&td->due).Time(&td->completed).I32(&td->percent).Str(&td->duetzid);
  }
  if (r.status() != 0) return r.status();

  if (calid != nullptr && !busy) {
    char* copy = strdup(calid);
    if (copy == nullptr) return CALDB_ERR_NOMEM;
    std::free(c->calid);
    c->calid = copy;
  }

  if (mode == CALDB_SERIALIZE_MODE_DWP) r.U32(&c->wire2).Str(&c->wire_str1).Str(&c->wire_str2).U32(&c->wire1);
  return r.status();
}

}  // namespace

int ReadHeadFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length) {
  Reader r(bytes, length);
  return ReadHead(r, component);
}

int ReadBusyFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length) {
  Reader r(bytes, length);
  return ReadComponent(r, nullptr, component, CALDB_SERIALIZE_MODE_PLAIN, true);
}

int AppendComponent(CALDB_COMPONENT* component, Writer& w) {
  constexpr uint32_t kBlock = 4096;
  return w
      .Call([component](char** s, char** p, char** e) {
        char* block = static_cast<char*>(std::calloc(1, kBlock));
        if (block == nullptr) return CALDB_ERR_NOMEM;
        uint32_t length = 0;
        int rc = caldb_pvt_SerializeComponent(component, &block, kBlock, &length,
                                              CALDB_SERIALIZE_MODE_PLAIN);
        if (rc == 0) rc = caldb_pvt_SerializeVoidBuffer(block, length, s, p, e);
        std::free(block);
        return rc;
      })
      .status();
}

void ReadEmbeddedComponent(Reader& r, CALDB_COMPONENT** field) {
  if (r.status() != 0 || r.remaining() < CALDB_COMPONENT_TYPE_END) return;
  int32_t type = 0;
  caldb_pvt_ComponentTypeFromBuffer(r.pos(), &type);
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) return;
  caldb_FreeComponent(field);
  *field = c;
  const char* next = r.pos() + r.remaining();
  caldb_pvt_DeserializeComponent(nullptr, c, r.pos(), static_cast<uint32_t>(r.remaining()), &next,
                                 CALDB_SERIALIZE_MODE_PLAIN);
  r.set_pos(next);
}

}  // namespace zrledger::ser

using zrledger::ser::kBadArgument;
using zrledger::ser::Reader;
using zrledger::ser::Writer;

extern "C" int caldb_pvt_SerializeAlarm(CALDB_VALARM* alarm, char** start, char** cursor, char** end) {
  if (alarm == nullptr) return kBadArgument;
  Writer w(start, cursor, end);
  w.U32(static_cast<uint32_t>(alarm->storeflags));
  w.U32(static_cast<uint32_t>(alarm->trigger)).U32(static_cast<uint32_t>(alarm->interval));
  w.U32(static_cast<uint32_t>(alarm->action)).U32(static_cast<uint32_t>(alarm->repeat));
  w.U32(static_cast<uint32_t>(alarm->kind));
  w.Str(alarm->alarmid).Str(alarm->summary).Str(alarm->description);
  w.List(alarm->recipients).List(alarm->list1).List(alarm->list2);
  w.Time(alarm->time1).Time(alarm->time2).Str(alarm->str1).Str(alarm->str2);
  return w.status();
}

extern "C" int caldb_pvt_SerializeComponent(CALDB_COMPONENT* component, char** block, uint32_t size,
                                            uint32_t* length, int mode) {
  if (component == nullptr || block == nullptr) return kBadArgument;
  return zrledger::ser::WriteRecord(block, size, length, [&](Writer& w) {
    zrledger::ser::WriteComponent(w, component, mode);
  });
}

extern "C" int caldb_pvt_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                              const char* bytes, uint32_t length,
                                              const char** next, int mode) {
  if (component == nullptr) return kBadArgument;
  Reader r(bytes, length);
  int rc = zrledger::ser::ReadComponent(r, cal, component, mode, false);
  if (rc == 0 && next != nullptr) *next = r.pos();
  return rc;
}

extern "C" int caldb_pvt_DeserializeAlarm(CALDB_VALARM* alarm, const char* start, const char** cursor,
                                          uint32_t length, const char* calid,
                                          CALDB_COMPONENT* /*owner*/) {
  if (alarm == nullptr || cursor == nullptr) return kBadArgument;
  Reader r(start, length, *cursor);
  uint32_t flags = 0, trigger = 0, interval = 0, action = 0, repeat = 0, kind = 0;
  r.U32(&flags).U32(&trigger).U32(&interval).U32(&action).U32(&repeat).U32(&kind);
  r.Str(&alarm->alarmid).Str(&alarm->summary).Str(&alarm->description);
  r.List(&alarm->recipients).List(&alarm->list1).List(&alarm->list2);
  r.Time(&alarm->time1).Time(&alarm->time2).Str(&alarm->str1).Str(&alarm->str2);
  if (r.status() != 0) return r.status();
  alarm->storeflags = static_cast<int32_t>(flags);
  alarm->trigger = static_cast<int32_t>(trigger);
  alarm->interval = static_cast<int32_t>(interval);
  alarm->action = static_cast<int32_t>(action);
  alarm->repeat = static_cast<int32_t>(repeat);
  alarm->kind = static_cast<int32_t>(kind);
  if (calid != nullptr) {
    char* copy = strdup(calid);
    if (copy == nullptr) return CALDB_ERR_NOMEM;
    std::free(alarm->str3);
    alarm->str3 = copy;
  }
  *cursor = r.pos();
  return 0;
}

extern "C" int caldb_pvt_ComponentTypeFromBuffer(const char* bytes, int32_t* type) {
  if (bytes != nullptr && type != nullptr)
    *type = static_cast<int32_t>(zrledger::ser::GetBE32(
        reinterpret_cast<const unsigned char*>(bytes) + CALDB_COMPONENT_TYPE_OFFSET));
  return 0;
}
