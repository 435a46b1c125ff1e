// Records of the queues: the alarm-queue value, the scheduling-queue entry and the
// delete-log entry (the last two with their extended data and embedded component).

#include <cstdlib>
#include <cstring>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

// The alarm-queue value's block: room beyond the record's 58 bytes and the id.
constexpr size_t kAlarmQueueBlock = 74;

// The component comes last and has no presence word of its own here; without one the record ends
// after the recurrence pairs.
void WriteGse(Writer& w, CALDB_GSE_ENTRY* e) {
  WriteGseFields(w, e);
  if (e->component != nullptr) AppendComponent(e->component, w);
}

// Between the shared head and the extended data come word5, word6, str2 and str3, and
// ReadDeleteLog must read them at the same place. The extended data is written without its second
// word.
void WriteDeleteLog(Writer& w, CALDB_DELETELOG_ENTRY* e) {
  WriteDeleteLogHead(w, e);
  w.U32(e->word5).U32(e->word6).Str(e->str2).Str(e->str3);
  WriteExt(w, e->ext, false);
  if (e->component != nullptr) AppendComponent(e->component, w);
}

// The result covers the entry's own fields only. Once they are read it is 0, whatever came of the
// component, so a caller that needs the component has to look at entry->component.
int ReadGse(Reader& r, CALDB_GSE_ENTRY* e) {
  if (int rc = ReadGseFields(r, e)) return rc;
  ReadEmbeddedComponent(r, &e->component);
  return 0;
}

// The delete-log kind of the extended data has no second word: it stays 0.
int ReadDeleteLog(Reader& r, CALDB_DELETELOG_ENTRY* e) {
  if (int rc = ReadDeleteLogHead(r, e)) return rc;
  r.U32(&e->word5).U32(&e->word6).Str(&e->str2).Str(&e->str3);
  // Checked before ReadExt so that a record ending early is reported before the extended data is
  // touched.
  if (r.status() != 0) return r.status();
  if (int rc = ReadExt(r, &e->ext, false)) return rc;
  ReadEmbeddedComponent(r, &e->component);
  return 0;
}

}  // namespace
}  // namespace zrledger::ser

using zrledger::ser::Reader;
using zrledger::ser::Writer;

// Builds the value in a block of its own, sized in advance. The caller receives the block only on
// success and releases it with free; on failure *block and *length are untouched.
extern "C" int caldb_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm, const CALDB_COMP_HASH* hash,
                                                  char** block, uint32_t* length) {
  using zrledger::ser::kAlarmQueueBlock;
  if (alarm == nullptr || hash == nullptr || block == nullptr || length == nullptr)
    return zrledger::ser::kBadArgument;
  size_t idlen = alarm->alarmid != nullptr ? std::strlen(alarm->alarmid) : 0;
  // Keeps the 32-bit size from wrapping: the longest id let through has 4294967221 characters,
  // which with 74 added is exactly UINT32_MAX.
  if (idlen > UINT32_MAX - kAlarmQueueBlock) return CALDB_ERR_NOMEM;
  // An id of 10 characters gives a block of 84 bytes; a null id counts as length 0.
  auto size = static_cast<uint32_t>(kAlarmQueueBlock + idlen);
  char* start = static_cast<char*>(std::calloc(1, size));
  if (start == nullptr) return CALDB_ERR_NOMEM;
  char* cursor = start;
  // The end pointer names the last byte of the block, not the one after it: start + 83 for 84
  // bytes.
  char* end = start + size - 1;
  // The writer is given the addresses of the three pointers, so start and cursor are read again
  // after the writes, for the free as well as for the length.
  Writer w(&start, &cursor, &end);
  w.Bytes(hash->calidhash, sizeof hash->calidhash).Bytes(hash->uidhash, sizeof hash->uidhash);
  w.Time(hash->rid).U32(static_cast<uint32_t>(alarm->kind)).Str(alarm->alarmid);
  // These fill the places of word1 to word4 and str1, which the reader expects after the alarm id.
  w.U32(0).U32(0).U32(0).U32(0).Str(nullptr);
  if (w.status() != 0) {
    std::free(start);
    return w.status();
  }
  *block = start;
  *length = static_cast<uint32_t>(cursor - start);
  return 0;
}

// Fields are stored as they are read, so a failed call may leave some of them set. The strings are
// released with caldb_pvt_FreeAlarmQueueValue.
extern "C" int caldb_pvt_DeserializeAlarmQueueEntry(CALDB_ALARMQUEUE_VALUE* value, const char* bytes,
                                                    uint32_t length) {
  if (value == nullptr) return zrledger::ser::kBadArgument;
  Reader r(bytes, length);
  uint32_t kind = 0;
  r.Raw(value->hash.calidhash, sizeof value->hash.calidhash);
  r.Raw(value->hash.uidhash, sizeof value->hash.uidhash);
  r.Time(&value->hash.rid).U32(&kind).Str(&value->alarmid);
  r.U32(&value->word1).U32(&value->word2).U32(&value->word3).U32(&value->word4).Str(&value->str1);
  // The kind is stored before the status is looked at, so after a failure it says nothing.
  value->kind = static_cast<int32_t>(kind);
  return r.status();
}

extern "C" int caldb_pvt_SerializeGseEntry(CALDB_GSE_ENTRY* entry, char** block, uint32_t size,
                                           uint32_t* length) {
  if (entry == nullptr || block == nullptr) return zrledger::ser::kBadArgument;
  return zrledger::ser::WriteRecord(block, size, length,
                                    [&](Writer& w) { zrledger::ser::WriteGse(w, entry); });
}

extern "C" int caldb_pvt_SerializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, char** block,
                                                 uint32_t size, uint32_t* length) {
  if (entry == nullptr || block == nullptr) return zrledger::ser::kBadArgument;
  return zrledger::ser::WriteRecord(block, size, length,
                                    [&](Writer& w) { zrledger::ser::WriteDeleteLog(w, entry); });
}

extern "C" int caldb_pvt_DeserializeGseEntry(CALDB_GSE_ENTRY* entry, const char* bytes, uint32_t length) {
  if (entry == nullptr) return zrledger::ser::kBadArgument;
  Reader r(bytes, length);
  return zrledger::ser::ReadGse(r, entry);
}

extern "C" int caldb_pvt_DeserializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, const char* bytes,
                                                   uint32_t length, const char** next) {
  if (entry == nullptr) return zrledger::ser::kBadArgument;
  Reader r(bytes, length);
  int rc = zrledger::ser::ReadDeleteLog(r, entry);
  // The position is taken after the component was read. Unlike the calendar-properties reader,
  // this one does not ask that *next be set beforehand.
  if (rc == 0 && next != nullptr) *next = r.pos();
  return rc;
}
