// The component record (events and todos with organizer, attendees and alarms):
// writer and bounds-checked reader.

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <strings.h>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

// The current edition's record: its alarm record, the instance lists, and in DWP mode
// the runtime entries after the type's tail.
void WriteComponent(Writer& w, CALDB_COMPONENT* c, int mode) {
  WriteComponentFields(w, c, {caldb_pvt_SerializeAlarm, true});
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
  CALDB_ORGANIZER* o =
      r.arena() != nullptr ? r.arena()->Zeroed<CALDB_ORGANIZER>() : caldb_NewOrganizer();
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
  if (r.arena() != nullptr)
    c->organizer = nullptr;
  else
    caldb_FreeOrganizer(&c->organizer);
  return 0;
}

// The fields of one alarm record (caldb_pvt_DeserializeAlarm), checked and passed over.
bool SkipAlarm(Reader& r) {
  r.Skip(6 * sizeof(uint32_t)).Str(nullptr).Str(nullptr).Str(nullptr);
  r.List(nullptr).List(nullptr).List(nullptr).Skip(2 * sizeof(int32_t)).Str(nullptr).Str(nullptr);
  return r.status() == 0;
}

constexpr AlarmRecords kAlarms = {kMinAlarm, caldb_pvt_DeserializeAlarm, nullptr, true};
constexpr AlarmRecords kBusyAlarms = {kMinAlarm, caldb_pvt_DeserializeAlarm, SkipAlarm};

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
  SetComponentFlagWord(c, flags);
  c->modflags = ModFlagsValue(mod);
  c->type = t;
  r.Time(&c->start).Time(&c->dtstamp).Time(&c->lastmod).Time(&c->created).Time(&c->rid);
  r.U32(&c->sequence).U32(&c->state).I32(&c->forcenewreply).I32(&c->latitude).I32(&c->longitude);
  return r.status();
}

// busy: a read of the free/busy fields, which keeps the component's type, flags,
// times, state, uid, class and zones, and of its attendees (when one of them declined
// or delegated) the address and the participation status. Every other field is
// checked and passed over, so that a record fails such a read exactly when it fails a
// whole one.
int ReadComponent(Reader& r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c, int mode, bool busy) {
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
  if (int rc = ReadAlarms(r, c, calid, busy ? kBusyAlarms : kAlarms)) return rc;

  if (int rc = ReadComponentTail(r, c, calid, busy, true)) return rc;

  if (mode == CALDB_SERIALIZE_MODE_DWP) r.U32(&c->wire2).Str(&c->wire_str1).Str(&c->wire_str2).U32(&c->wire1);
  return r.status();
}

// One pass over a mode 0 record that checks it as the whole read does, failing where
// and as that read fails, and keeps only where the free/busy fields lie: nothing is
// allocated and no field is read through the general reader.
class BusyScan {
 public:
  BusyScan(const char* bytes, uint32_t length)
      : p_(bytes), end_(bytes != nullptr ? bytes + length : nullptr) {}
  int status() const { return status_; }
  const char* pos() const { return p_; }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  void Fail(int code) {
    if (status_ == 0) status_ = code;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = GetBE32(reinterpret_cast<const unsigned char*>(p_));
    p_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  void Skip(size_t n) {
    if (Need(n)) p_ += n;
  }
  const char* Raw(size_t n) {
    const char* at = p_;
    Skip(n);
    return at;
  }
  // The text in place; NULL when absent (a first byte 0) or when the read failed.
  const char* Str() {
    if (!Need(1)) return nullptr;
    if (*p_ == '\0') {
      ++p_;
      return nullptr;
    }
    const char* at = p_;
    const void* nul = std::memchr(p_, '\0', remaining());
    if (nul == nullptr) {
      Fail(CALDB_ERR_RECORD_SHORT);
      return nullptr;
    }
    p_ = static_cast<const char*>(nul) + 1;
    return at;
  }
  void Strs(int n) {
    for (int i = 0; i < n && status_ == 0; ++i) Str();
  }
  void List() {
    if (!Need(5)) return;
    uint32_t count = U32();
    if (count == 0) {
      ++p_;  // Need(5) left it in the record
      return;
    }
    if (count > remaining()) {
      Fail(CALDB_ERR_RECORD_SHORT);
      return;
    }
    for (uint32_t i = 0; i < count && status_ == 0; ++i) Str();
  }
  void Lists(int n) {
    for (int i = 0; i < n && status_ == 0; ++i) List();
  }
  uint32_t Count(size_t min_size) {
    uint32_t n = U32();
    if (status_ == 0 && n > remaining() / min_size) Fail(CALDB_ERR_RECORD_SHORT);
    return status_ == 0 ? n : 0;
  }

 private:
  bool Need(size_t n) {
    if (status_ != 0) return false;
    if (remaining() < n) {
      Fail(CALDB_ERR_RECORD_SHORT);
      return false;
    }
    return true;
  }
  const char* p_;
  const char* end_;
  int status_ = 0;
};

// Where a record's free/busy fields lie, and the fixed fields themselves.
struct BusyRecord {
  uint32_t flags = 0;
  const char* mod = nullptr;
  int32_t type = 0;
  int32_t times[5] = {};     // start, dtstamp, last-modified, created, recurrence id
  uint32_t words[5] = {};    // sequence, state, forcenewreply, latitude, longitude
  // The attendees: where each starts, its address, and whether it declined or
  // delegated. A record with more than kAttendees takes the reader's path.
  static constexpr uint32_t kAttendees = 32;
  uint32_t attendees = 0;
  bool declined = false;  // one with an address declined or delegated
  struct {
    const char* at;
    const char* address;
    bool declined;
  } attendee[kAttendees];
  const char* uid = nullptr;
  const char* compclass = nullptr;
  const char* starttzid = nullptr;
  uint32_t tail[5] = {};     // rcount and the four store words
  int32_t end = 0, completed = 0, percent = 0;  // todos: due, completed, percent
  const char* endtzid = nullptr;                // todos: the due zone
};

// The attendee record as ReadAttendee reads it: its address (NULL when empty), and
// whether it declined or delegated.
bool ScanAttendee(BusyScan& s, const char** address) {
  s.Skip(4);
  *address = s.Str();
  s.Strs(3);
  int32_t partstat = s.I32();
  s.Str();
  s.Skip(5 * 4);
  s.Strs(5);
  s.Lists(3);
  s.Strs(2);
  s.Skip(2 * 4);
  return s.status() == 0 &&
         (partstat == CALDB_PARTSTAT_DECLINED || partstat == CALDB_PARTSTAT_DELEGATED);
}

// The alarms as ReadAlarms reads them with kBusyAlarms: 0, or its failure.
int ScanAlarms(BusyScan& s) {
  uint32_t count = s.U32();
  if (s.status() != 0) return s.status();
  if (count == 0) {
    s.Skip(1);
    return s.status();
  }
  if (count > s.remaining() / kMinAlarm) return kAlarmFailed;
  for (uint32_t i = 0; i < count; ++i) {
    s.Skip(6 * 4);
    s.Strs(3);
    s.Lists(3);
    s.Skip(2 * 4);
    s.Strs(2);
    if (s.status() != 0) return kAlarmFailed;
  }
  return 0;
}

// The fixed fields that open the record, scanned as ReadHead reads them into a
// component of kind `kind` (event or todo): 0 or that read's failure.
int ScanHead(BusyScan& s, int32_t kind, BusyRecord* out) {
  bool event = IsEventType(kind);
  if (!event && !IsToDoType(kind)) return CALDB_ERR_RECORD_SHORT;
  out->flags = s.U32();
  out->mod = s.Raw(8);
  out->type = s.I32();
  if (s.status() != 0) return s.status();
  if (event ? !IsEventType(out->type) : !IsToDoType(out->type)) return CALDB_ERR_RECORD_SHORT;
  for (int32_t& t : out->times) t = s.I32();
  for (uint32_t& w : out->words) w = s.U32();
  return s.status();
}

// The opening fields of a scanned record into the component, as ReadHead sets them.
void FillHead(const BusyRecord& b, CALDB_COMPONENT* c) {
  SetComponentFlagWord(c, b.flags);
  c->modflags = ModFlagsValue(reinterpret_cast<const unsigned char*>(b.mod));
  c->type = b.type;
  c->start = b.times[0];
  c->dtstamp = b.times[1];
  c->lastmod = b.times[2];
  c->created = b.times[3];
  c->rid = b.times[4];
  c->sequence = b.words[0];
  c->state = b.words[1];
  c->forcenewreply = static_cast<int32_t>(b.words[2]);
  c->latitude = static_cast<int32_t>(b.words[3]);
  c->longitude = static_cast<int32_t>(b.words[4]);
}

// The record scanned as ReadComponent(busy) reads it into a component of kind `kind`
// (event or todo): 0 or that read's failure.
int ScanBusyRecord(const char* bytes, uint32_t length, int32_t kind, BusyRecord* out) {
  BusyScan s(bytes, length);
  if (int rc = ScanHead(s, kind, out)) return rc;
  s.Strs(10);  // the organizer
  if (s.status() != 0) return s.status();
  out->attendees = s.Count(kMinAttendee);
  if (s.status() != 0) return s.status();
  for (uint32_t i = 0; i < out->attendees; ++i) {
    const char* at = s.pos();
    const char* address = nullptr;
    bool declined = ScanAttendee(s, &address) && address != nullptr;
    if (s.status() != 0) return s.status();
    out->declined = out->declined || declined;
    if (i < BusyRecord::kAttendees) out->attendee[i] = {at, address, declined};
  }
  s.Str();
  out->uid = s.Str();
  s.Strs(3);
  out->compclass = s.Str();
  s.Strs(3);
  out->starttzid = s.Str();
  if (s.status() != 0) return s.status();
  if (int rc = ScanAlarms(s)) return rc;
  s.Lists(11 + 4 + 2);
  s.Strs(5);
  for (uint32_t& w : out->tail) w = s.U32();
  out->end = s.I32();
  if (IsToDoType(out->type)) {
    out->completed = s.I32();
    out->percent = s.I32();
  }
  out->endtzid = s.Str();
  return s.status();
}

// A copy of the text in place into *field (freed first); NULL stays NULL.
bool Copy(const char* text, char** field) {
  std::free(*field);
  *field = nullptr;
  if (text == nullptr) return true;
  *field = strdup(text);
  return *field != nullptr;
}

}  // namespace

int ReadComponentInArena(CALDB_CALPROPS* cal, CALDB_COMPONENT* component, const char* bytes,
                         uint32_t length) {
  // Room for the record's bytes, whose strings the fields take where they stand, and for
  // the records and lists made for them.
  Arena* arena = Arena::New(2 * static_cast<size_t>(length) + 256);
  if (arena == nullptr) return CALDB_ERR_NOMEM;
  component->storepriv = arena;
  if (bytes == nullptr) length = 0;
  char* held = arena->Alloc(length);
  if (held == nullptr) return CALDB_ERR_NOMEM;
  if (length > 0) std::memcpy(held, bytes, length);
  Reader r(held, length);
  r.set_arena(arena);
  return ReadComponent(r, cal, component, CALDB_SERIALIZE_MODE_PLAIN, false);
}

int ReadHeadFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length) {
  BusyScan s(bytes, length);
  BusyRecord b;
  int rc = ScanHead(s, component->type, &b);
  if (rc == 0) FillHead(b, component);
  return rc;
}

int ReadBusyFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length) {
  BusyRecord b;
  if (int rc = ScanBusyRecord(bytes, length, component->type, &b)) return rc;
  if (b.attendees > BusyRecord::kAttendees) {
    Reader r(bytes, length);
    return ReadComponent(r, nullptr, component, CALDB_SERIALIZE_MODE_PLAIN, true);
  }
  CALDB_COMPONENT* c = component;
  caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  // Free/busy takes an address's first attendee: those that declined or delegated and
  // are the first of their address are kept.
  for (uint32_t i = 0; b.declined && i < b.attendees; ++i) {
    if (!b.attendee[i].declined) continue;
    bool first = true;
    for (uint32_t j = 0; first && j < i; ++j)
      first = b.attendee[j].address == nullptr ||
              strcasecmp(b.attendee[j].address, b.attendee[i].address) != 0;
    if (!first) continue;
    if (int rc = AppendBusyAttendee(bytes, length, b.attendee[i].at, c)) return rc;
  }
  FillHead(b, c);
  caldb_FreeList(&c->alarms, CALDB_COMP_ALARM_EVENT);
  c->rcount = b.tail[0];
  c->store_word1 = b.tail[1];
  c->store_word2 = b.tail[2];
  c->store_word3 = b.tail[3];
  c->store_word4 = b.tail[4];
  bool copied = Copy(b.uid, &c->uid) && Copy(b.compclass, &c->compclass) &&
                Copy(b.starttzid, &c->starttzid);
  if (IsEventType(c->type)) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
    e->end = b.end;
    copied = copied && Copy(b.endtzid, &e->endtzid);
  } else {
    auto* td = reinterpret_cast<CALDB_VTODO*>(c);
    td->due = b.end;
    td->completed = b.completed;
    td->percent = b.percent;
    copied = copied && Copy(b.endtzid, &td->duetzid);
  }
  return copied ? 0 : CALDB_ERR_NOMEM;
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

// The current edition's alarm record carries the two times and texts after its lists.
extern "C" int caldb_pvt_SerializeAlarm(CALDB_VALARM* alarm, char** start, char** cursor, char** end) {
  return zrledger::ser::WriteAlarmRecord(alarm, start, cursor, end, true);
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
  return zrledger::ser::ReadAlarmRecord(alarm, start, cursor, length, calid, true);
}

extern "C" int caldb_pvt_ComponentTypeFromBuffer(const char* bytes, int32_t* type) {
  if (bytes != nullptr && type != nullptr)
    *type = static_cast<int32_t>(zrledger::ser::GetBE32(
        reinterpret_cast<const unsigned char*>(bytes) + CALDB_COMPONENT_TYPE_OFFSET));
  return 0;
}
