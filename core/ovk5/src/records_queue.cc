// Format-5 records of the queues: the alarm-queue value, the scheduling-queue entry
// and the delete-log entry (the last two with extended data and embedded component).

#include <cstdlib>
#include <cstring>

#include "internal/records.h"

namespace ovk5::rec {
namespace {

using zrledger::ser::Reader;
using zrledger::ser::Writer;

// An alarm-queue value is this long plus the alarm uid's characters.
constexpr size_t kAlarmQueueBase = 50;

// The component comes last, because ReadGse takes everything after the fields for it. An entry
// without one simply ends after its fields.
void WriteGse(Writer& w, CALDB_GSE_ENTRY* e) {
  zrledger::ser::WriteGseFields(w, e);
  if (e->component != nullptr) AppendTrailingComponent(e->component, w);
}

// The extended data stands between the head and the component; ReadDeleteLog must go through the
// parts in the same order.
void WriteDeleteLog(Writer& w, CALDB_DELETELOG_ENTRY* e) {
  zrledger::ser::WriteDeleteLogHead(w, e);
  zrledger::ser::WriteExt(w, e->ext, true);
  if (e->component != nullptr) AppendTrailingComponent(e->component, w);
}

// Only the entry's own fields can make this fail. A trailing component that is missing or cannot
// be read leaves e->component unset or freed, and the result is still 0.
int ReadGse(Reader& r, CALDB_GSE_ENTRY* e) {
  if (int rc = zrledger::ser::ReadGseFields(r, e)) return rc;
  ReadTrailingComponent(r, &e->component);
  return 0;
}

int ReadDeleteLog(Reader& r, CALDB_DELETELOG_ENTRY* e) {
  if (int rc = zrledger::ser::ReadDeleteLogHead(r, e)) return rc;
  // An error in the extended data ends the reading here, since the place where the component
  // starts would be unknown.
  if (int rc = zrledger::ser::ReadExt(r, &e->ext, true)) return rc;
  ReadTrailingComponent(r, &e->component);
  return 0;
}

}  // namespace
}  // namespace ovk5::rec

using zrledger::ser::kBadArgument;
using zrledger::ser::Reader;
using zrledger::ser::Writer;

// On success *buffer is a new block that the caller releases with free(); on failure neither
// output is touched.
extern "C" int ovk5_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm, const CALDB_COMP_HASH* key,
                                                 char** buffer, uint32_t* size) {
  if (alarm == nullptr || key == nullptr || buffer == nullptr || size == nullptr) return kBadArgument;
  size_t idlen = alarm->alarmid != nullptr ? std::strlen(alarm->alarmid) : 0;
  // Keeps the sum below from wrapping round in 32 bits.
  if (idlen > UINT32_MAX - ovk5::rec::kAlarmQueueBase) return CALDB_ERR_NOMEM;
  // The size depends on the uid alone: one of 10 characters gives 60 bytes, none at all gives 50.
  auto total = static_cast<uint32_t>(ovk5::rec::kAlarmQueueBase + idlen);
  // The block is zeroed because its full size is handed out, including the bytes the writer leaves
  // unused.
  char* start = static_cast<char*>(std::calloc(1, total));
  if (start == nullptr) return CALDB_ERR_NOMEM;
  char* cursor = start;
  char* end = start + total - 1;
  Writer w(&start, &cursor, &end);
  // The two hashes and the recurrence id identify the component, the kind and the uid the alarm.
  // The deserializer reads them back in this order.
  w.Bytes(key->calidhash, sizeof key->calidhash).Bytes(key->uidhash, sizeof key->uidhash);
  w.Time(key->rid).U32(static_cast<uint32_t>(alarm->kind)).Str(alarm->alarmid);
  if (w.status() != 0) {
    std::free(start);
    return w.status();
  }
  *buffer = start;
  *size = total;
  return 0;
}

// The fields are stored as they are read, so after an error the entry may be filled in part and
// only the result tells.
extern "C" int ovk5_pvt_DeserializeAlarmQueueEntry(CALDB_ALARMQUEUE_VALUE* entry, const char* bytes,
                                                   uint32_t length) {
  if (entry == nullptr) return kBadArgument;
  Reader r(bytes, length);
  uint32_t kind = 0;
  r.Raw(entry->hash.calidhash, sizeof entry->hash.calidhash);
  r.Raw(entry->hash.uidhash, sizeof entry->hash.uidhash);
  r.Time(&entry->hash.rid).U32(&kind).Str(&entry->alarmid);
  entry->kind = static_cast<int32_t>(kind);
  return r.status();
}

extern "C" int ovk5_pvt_SerializeGseEntry(CALDB_GSE_ENTRY* entry, char** buffer, uint32_t capacity,
                                          uint32_t* length) {
  if (entry == nullptr || buffer == nullptr) return kBadArgument;
  return zrledger::ser::WriteRecord(buffer, capacity, length,
                                    [&](Writer& w) { ovk5::rec::WriteGse(w, entry); });
}

extern "C" int ovk5_pvt_SerializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, char** buffer,
                                                uint32_t capacity, uint32_t* length) {
  if (entry == nullptr || buffer == nullptr) return kBadArgument;
  return zrledger::ser::WriteRecord(buffer, capacity, length,
                                    [&](Writer& w) { ovk5::rec::WriteDeleteLog(w, entry); });
}

// A result of 0 speaks for the entry's fields, not for its component: e->component can be null
// although bytes followed the fields.
extern "C" int ovk5_pvt_DeserializeGseEntry(CALDB_GSE_ENTRY* entry, const char* bytes,
                                            uint32_t length) {
  if (entry == nullptr) return kBadArgument;
  Reader r(bytes, length);
  return ovk5::rec::ReadGse(r, entry);
}

// The last parameter is not used, so the end of the record is not reported.
extern "C" int ovk5_pvt_DeserializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, const char* bytes,
                                                  uint32_t length, const char** /*unused*/) {
  if (entry == nullptr) return kBadArgument;
  Reader r(bytes, length);
  return ovk5::rec::ReadDeleteLog(r, entry);
}
