// The component record (events and todos with organizer, attendees and alarms):
// writer and bounds-checked reader.

#include <cstdlib>
#include <cstring>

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

// The fields of one alarm record (caldb_pvt_DeserializeAlarm), checked and passed over.
bool SkipAlarm(Reader& r) {
  r.Skip(6 * sizeof(uint32_t)).Str(nullptr).Str(nullptr).Str(nullptr);
  r.List(nullptr).List(nullptr).List(nullptr).Skip(2 * sizeof(int32_t)).Str(nullptr).Str(nullptr);
  return r.status() == 0;
}

constexpr AlarmRecords kAlarms = {kMinAlarm, caldb_pvt_DeserializeAlarm, nullptr};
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
  if (int rc = ReadAlarms(r, c, calid, busy ? kBusyAlarms : kAlarms)) return rc;

  if (int rc = ReadComponentTail(r, c, calid, busy, true)) return rc;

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
