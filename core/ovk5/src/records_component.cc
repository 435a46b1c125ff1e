// The format-5 component record (event or todo, with organizer, attendees and
// alarms), its alarm record and the runtime entries of DWP bodies.

#include <cstdlib>
#include <cstring>

#include "internal/records.h"
#include "strarray.h"

namespace ovk5::rec {
namespace {

using zrledger::ser::Reader;
using zrledger::ser::Writer;

// A component record opens with the flags word, the modification flags (left out when Layout511()
// holds) and the type word. ComponentHeadSize adds up the same parts, so a change to this head
// must be made in ReadComponent and there alike.
constexpr size_t kFlagsWord = 4;
constexpr size_t kModFlags = 8;
// First size of the block an embedded component is written into; the serializer may replace the
// block by a larger one.
constexpr uint32_t kEmbeddedBlock = 16384;

// Only the reading side asks this. The answer decides whether the modification flags are present
// and how the organizer is laid out.
bool Layout511() { return sourceIs511 != 0; }

// Always the current layout, whatever the source's: a migration writes its target
// through this writer and reads the target back in the current layout. The record
// has no instance lists.
void WriteComponent(Writer& w, CALDB_COMPONENT* c) {
  zrledger::ser::WriteComponentFields(w, c, {ovk5_pvt_SerializeAlarm, false});
}

// The new organizer is hung on the component before any text is read, so after a failure the
// component owns the half-filled one and frees it with itself.
int ReadOrganizer(Reader& r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c) {
  caldb_FreeOrganizer(&c->organizer);
  CALDB_ORGANIZER* o = caldb_NewOrganizer();
  if (o == nullptr) return CALDB_ERR_NOMEM;
  c->organizer = o;
  if (Layout511()) {
    // In this layout a zero byte in place of the organizer's texts says that the calendar itself
    // is the organizer: its calid becomes the address. Without a calendar the organizer stays,
    // with no address.
    if (r.remaining() > 0 && *r.pos() == '\0') {
      r.Skip(1);
      if (cal != nullptr && cal->calid != nullptr) {
        o->caladdress = strdup(cal->calid);
        if (o->caladdress == nullptr) return CALDB_ERR_NOMEM;
      }
      return 0;
    }
    r.Str(&o->caladdress).Str(&o->userid).Str(&o->sentbyuserid).Str(&o->sentby).Str(&o->language);
    return r.status();
  }
  r.Str(&o->caladdress).Str(&o->cn).Str(&o->dir).Str(&o->userid).Str(&o->sentbyuserid);
  r.Str(&o->sentby).Str(&o->language).Str(&o->uri).Str(&o->str1).Str(&o->str2);
  if (r.status() != 0) return r.status();
  // The current layout writes the ten texts even for a component without organizer. When all of
  // them come back null the empty organizer is dropped again, so that a null c->organizer keeps
  // meaning "none".
  const char* fields[] = {o->caladdress, o->cn,       o->dir, o->userid, o->sentbyuserid,
                          o->sentby,     o->language, o->uri, o->str1,   o->str2};
  for (const char* f : fields) {
    if (f != nullptr) return 0;
  }
  caldb_FreeOrganizer(&c->organizer);
  return 0;
}

// The smallest alarm record: six words, three texts, three lists.
constexpr zrledger::ser::AlarmRecords kAlarms = {6 * 4 + 3 + 3 * 5, ovk5_pvt_DeserializeAlarm,
                                                 nullptr};

// The caller must have made c with the right kind of type, since that type decides which sort of
// record is accepted. On failure c keeps the fields read so far and stays the caller's.
int ReadComponent(Reader& r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c) {
  // The tail and the record's size follow the type the record was made with.
  bool event = IsEventType(c->type);
  if (!event && !IsToDoType(c->type)) return CALDB_ERR_RECORD_SHORT;

  uint32_t flags = 0, type = 0;
  r.U32(&flags);
  if (!Layout511()) {
    unsigned char mod[kModFlags] = {};
    r.Raw(mod, sizeof mod);
    c->modflags = zrledger::ser::ModFlagsValue(mod);
  }
  // The status is checked before the type is used; the reads above it need no checks of their own,
  // as the reader carries an error along.
  if (r.U32(&type).status() != 0) return r.status();
  auto t = static_cast<int32_t>(type);
  if (event ? !IsEventType(t) : !IsToDoType(t)) return CALDB_ERR_RECORD_SHORT;
  zrledger::ser::SetComponentFlagWord(c, flags);
  c->type = t;
  r.Time(&c->start).Time(&c->dtstamp).Time(&c->lastmod).Time(&c->created).Time(&c->rid);
  r.U32(&c->sequence).U32(&c->state).I32(&c->forcenewreply).I32(&c->latitude).I32(&c->longitude);
  if (r.status() != 0) return r.status();

  // From here on the parts have no fixed offsets: each starts where the one before ended, so the
  // order must stay that of the writer and an error has to end the reading.
  if (int rc = ReadOrganizer(r, cal, c)) return rc;
  if (int rc = zrledger::ser::ReadAttendees(r, c, false)) return rc;

  r.Str(&c->summary).Str(&c->uid).Str(&c->description).Str(&c->location).Str(&c->url);
  r.Str(&c->compclass).Str(&c->orgemail).Str(&c->charset).Str(&c->language).Str(&c->starttzid);
  if (r.status() != 0) return r.status();

  const char* calid = cal != nullptr ? cal->calid : nullptr;
  if (int rc = zrledger::ser::ReadAlarms(r, c, calid, kAlarms)) return rc;

  return zrledger::ser::ReadComponentTail(r, c, calid, false, false);
}

}  // namespace

// 4 + 8 + 4 = 16 bytes in the current layout, 4 + 0 + 4 = 8 in the other. The type word is the
// last four bytes, at offset 12 or 4.
size_t ComponentHeadSize() { return kFlagsWord + (Layout511() ? 0 : kModFlags) + 4; }

// The component is first written as a record of its own into a scratch block, then appended as
// plain bytes. No length goes in front of it, so it has to be the last part of the entry.
void AppendTrailingComponent(CALDB_COMPONENT* component, Writer& w) {
  w.Call([component](char** s, char** p, char** e) {
    char* block = static_cast<char*>(std::calloc(1, kEmbeddedBlock));
    if (block == nullptr) return 0;
    uint32_t length = 0;
    int rc = ovk5_pvt_SerializeComponent(component, &block, kEmbeddedBlock, &length);
    if (rc == 0) rc = ovk5_pvt_SerializeVoidBuffer(block, length, s, p, e);
    // The serializer gets the address of block and may have changed it, so the block is freed
    // through the variable as it now stands.
    std::free(block);
    return rc;
  });
}

void ReadTrailingComponent(Reader& r, CALDB_COMPONENT** field) {
  if (r.status() != 0 || r.remaining() < ComponentHeadSize()) return;
  int32_t type = 0;
  // The type is looked up ahead of the reading because the component has to be made with it before
  // it can be filled.
  ovk5_pvt_ComponentTypeFromBuffer(r.pos(), &type);
  if (!IsEventType(type) && !IsToDoType(type)) return;
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) return;
  caldb_FreeComponent(field);
  *field = c;
  // A component that cannot be read leaves the entry without one.
  if (ovk5_pvt_DeserializeComponent(nullptr, c, r.pos(), static_cast<uint32_t>(r.remaining()),
                                    nullptr) != 0)
    caldb_FreeComponent(field);
  // The rest counts as consumed whether or not the component could be read.
  r.set_pos(r.pos() + r.remaining());
}

}  // namespace ovk5::rec

using zrledger::ser::kBadArgument;
using zrledger::ser::Reader;
using zrledger::ser::Writer;

// The format-5 alarm record ends with its lists.
extern "C" int ovk5_pvt_SerializeAlarm(CALDB_VALARM* alarm, char** start, char** cursor, char** end) {
  return zrledger::ser::WriteAlarmRecord(alarm, start, cursor, end, false);
}

extern "C" int ovk5_pvt_SerializeComponent(CALDB_COMPONENT* component, char** buffer,
                                           uint32_t capacity, uint32_t* length) {
  if (component == nullptr || buffer == nullptr) return kBadArgument;
  return zrledger::ser::WriteRecord(buffer, capacity, length, [&](Writer& w) {
    ovk5::rec::WriteComponent(w, component);
  });
}

// Sets *end, the first byte after the record, only on success.
extern "C" int ovk5_pvt_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                             const char* bytes, uint32_t length,
                                             const char** end) {
  if (component == nullptr) return kBadArgument;
  Reader r(bytes, length);
  int rc = ovk5::rec::ReadComponent(r, cal, component);
  if (rc == 0 && end != nullptr) *end = r.pos();
  return rc;
}

extern "C" int ovk5_pvt_DeserializeAlarm(CALDB_VALARM* alarm, const char* bytes, const char** pos,
                                         uint32_t length, const char* calid,
                                         CALDB_COMPONENT* /*owner*/) {
  return zrledger::ser::ReadAlarmRecord(alarm, bytes, pos, length, calid, false);
}

// Appends to a buffer that already holds *length bytes. On failure *length keeps its old value,
// but *buffer is updated in either case.
extern "C" int ovk5_pvt_SerializeComponentRuntimeEntries(CALDB_COMPONENT* component, char** buffer,
                                                         uint32_t capacity, uint32_t* length) {
  if (component == nullptr || buffer == nullptr || length == nullptr || *buffer == nullptr ||
      capacity == 0 || *length >= capacity)
    return kBadArgument;
  char* start = *buffer;
  // The writer gets the addresses of these three pointers and may move them; that is why the
  // buffer and the length are taken from them again afterwards.
  char* cursor = start + *length;
  char* end = start + capacity - 1;
  Writer w(&start, &cursor, &end);
  // The second flags word goes as it is in memory.
  w.U32(component->wire2).Str(component->wire_str1).Str(component->wire_str2);
  w.Bytes(&component->wire1, sizeof component->wire1);
  *buffer = start;
  if (w.status() == 0) *length = static_cast<uint32_t>(cursor - start);
  return w.status();
}

// The body is the component record followed directly by the runtime entries: the first call sets
// *length, the second appends at that place.
extern "C" int ovk5_pvt_SerializeRequestBody(CALDB_COMPONENT* component, char** buffer,
                                             uint32_t capacity, uint32_t* length) {
  if (buffer == nullptr || *buffer == nullptr || length == nullptr) return 1;
  memset(*buffer, 0, capacity);
  int rc = ovk5_pvt_SerializeComponent(component, buffer, capacity, length);
  // A block that grew holds at least length bytes.
  if (rc == 0)
    rc = ovk5_pvt_SerializeComponentRuntimeEntries(component, buffer,
                                                   *length > capacity ? *length : capacity, length);
  return rc;
}

// Reads what ovk5_pvt_SerializeComponentRuntimeEntries appends: wire2 in big-endian order, two
// zero-terminated texts, then wire1 as raw bytes. With the texts "ab" and "", wire1 starts at
// offset 4 + 3 + 1 = 8.
extern "C" int ovk5_pvt_DeserializeComponentRuntimeEntries(void* /*unused*/,
                                                           CALDB_COMPONENT* component,
                                                           const char* bytes) {
  if (component == nullptr || bytes == nullptr) return kBadArgument;
  component->wire2 = zrledger::ser::GetBE32(reinterpret_cast<const unsigned char*>(bytes));
  bytes += 4;
  char** texts[] = {&component->wire_str1, &component->wire_str2};
  for (char** text : texts) {
    // The component may hold texts from an earlier reading; these are freed first. An empty text
    // is stored as null.
    std::free(*text);
    *text = *bytes != '\0' ? strdup(bytes) : nullptr;
    bytes += std::strlen(bytes) + 1;
  }
  std::memcpy(&component->wire1, bytes, sizeof component->wire1);
  return 0;
}

// Returns 0 even for null arguments and then leaves *type as it was, so a caller sets it
// beforehand. The buffer must hold at least ComponentHeadSize() bytes.
extern "C" int ovk5_pvt_ComponentTypeFromBuffer(const char* bytes, int32_t* type) {
  if (bytes != nullptr && type != nullptr)
    *type = static_cast<int32_t>(zrledger::ser::GetBE32(
        reinterpret_cast<const unsigned char*>(bytes) + ovk5::rec::ComponentHeadSize() - 4));
  return 0;
}
