// Format-5 records of the queues: the alarm-queue value, the scheduling-queue entry
// and the delete-log entry (the last two with extended data and embedded component).

#include <cstdlib>
#include <cstring>

#include "internal/records.h"

namespace ovk5::rec {
namespace {

using zrledger::ser::Reader;
using zrledger::ser::Writer;

constexpr uint32_t kExtPresent = 0x80000000u;
// An alarm-queue value is this long plus the alarm uid's characters.
constexpr size_t kAlarmQueueBase = 50;

// A block that is there is written with its presence bit set, so that a reader
// takes the words after it as the block.
void WriteExt(Writer& w, const CALDB_GSE_EXTDATA* ext) {
  if (ext == nullptr) {
    w.U32(0);
    return;
  }
  w.U32(static_cast<uint32_t>(ext->word1) | kExtPresent).U32(ext->word2);
  w.Str(ext->str1).Str(ext->str2);
  w.U32(ext->word3).U32(ext->word4).U32(ext->word5).U32(ext->word6).U32(ext->word7);
}

int ReadExt(Reader& r, CALDB_GSE_EXTDATA** field) {
  uint32_t flag = 0;
  if (r.U32(&flag).status() != 0) return r.status();
  if ((flag & kExtPresent) == 0) return 0;
  caldb_FreeGseExtData(field);
  auto* ext = static_cast<CALDB_GSE_EXTDATA*>(std::calloc(1, sizeof(CALDB_GSE_EXTDATA)));
  if (ext == nullptr) return CALDB_ERR_NOMEM;
  *field = ext;
  ext->word1 = static_cast<int32_t>(flag);
  r.U32(&ext->word2).Str(&ext->str1).Str(&ext->str2);
  r.U32(&ext->word3).U32(&ext->word4).U32(&ext->word5).U32(&ext->word6).U32(&ext->word7);
  return r.status();
}

void WriteGse(Writer& w, CALDB_GSE_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->type)).Time(e->scheduled).I32(e->offset).Time(e->created);
  w.U32(e->state).U32(static_cast<uint32_t>(e->dbtype)).Str(e->calid).Str(e->uid).Time(e->rid);
  w.U32(e->sequence).Str(e->destcalid).Str(e->comment).Str(e->upn).I32(e->word1);
  WriteExt(w, e->ext);
  w.U32(e->rcount);
  for (uint32_t i = 0; i < e->rcount; ++i)
    w.U32(e->words != nullptr ? e->words[i] : 0).Time(e->rids != nullptr ? e->rids[i] : 0);
  if (e->component != nullptr) AppendTrailingComponent(e->component, w);
}

void WriteDeleteLog(Writer& w, CALDB_DELETELOG_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->word1)).Time(e->deleted).Time(e->start).Time(e->end);
  w.U32(static_cast<uint32_t>(e->word2)).U32(static_cast<uint32_t>(e->type));
  w.U32(static_cast<uint32_t>(e->word3)).Str(e->compclass).Str(e->str1).Str(e->calid).Str(e->uid);
  w.Time(e->rid).U32(static_cast<uint32_t>(e->word4));
  w.List(e->rdates).List(e->exdates).List(e->rrules).List(e->exrules);
  WriteExt(w, e->ext);
  if (e->component != nullptr) AppendTrailingComponent(e->component, w);
}

int ReadRecurrencePairs(Reader& r, CALDB_GSE_ENTRY* e) {
  uint32_t count = 0;
  if (r.Count(&count, zrledger::ser::kRecurrencePair).status() != 0) return r.status();
  std::free(e->words);
  std::free(e->rids);
  e->words = nullptr;
  e->rids = nullptr;
  e->rcount = 0;
  if (count == 0) return 0;
  e->words = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  e->rids = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
  if (e->words == nullptr || e->rids == nullptr) return CALDB_ERR_NOMEM;
  e->rcount = count;
  for (uint32_t i = 0; i < count; ++i) r.U32(&e->words[i]).Time(&e->rids[i]);
  return r.status();
}

int ReadGse(Reader& r, CALDB_GSE_ENTRY* e) {
  uint32_t type = 0, dbtype = 0;
  r.U32(&type).Time(&e->scheduled).I32(&e->offset).Time(&e->created);
  r.U32(&e->state).U32(&dbtype).Str(&e->calid).Str(&e->uid).Time(&e->rid);
  r.U32(&e->sequence).Str(&e->destcalid).Str(&e->comment).Str(&e->upn).I32(&e->word1);
  if (r.status() != 0) return r.status();
  e->type = static_cast<int32_t>(type);
  e->dbtype = static_cast<int32_t>(dbtype);
  if (int rc = ReadExt(r, &e->ext)) return rc;
  if (int rc = ReadRecurrencePairs(r, e)) return rc;
  ReadTrailingComponent(r, &e->component);
  return 0;
}

int ReadDeleteLog(Reader& r, CALDB_DELETELOG_ENTRY* e) {
  uint32_t word1 = 0, word2 = 0, type = 0, word3 = 0, word4 = 0;
  r.U32(&word1).Time(&e->deleted).Time(&e->start).Time(&e->end);
  r.U32(&word2).U32(&type).U32(&word3).Str(&e->compclass).Str(&e->str1).Str(&e->calid);
  r.Str(&e->uid).Time(&e->rid).U32(&word4);
  r.List(&e->rdates).List(&e->exdates).List(&e->rrules).List(&e->exrules);
  if (r.status() != 0) return r.status();
  e->word1 = static_cast<int32_t>(word1);
  e->word2 = static_cast<int32_t>(word2);
  e->type = static_cast<int32_t>(type);
  e->word3 = static_cast<int32_t>(word3);
  e->word4 = static_cast<int32_t>(word4);
  if (int rc = ReadExt(r, &e->ext)) return rc;
  ReadTrailingComponent(r, &e->component);
  return 0;
}

}  // namespace
}  // namespace ovk5::rec

using zrledger::ser::kBadArgument;
using zrledger::ser::Reader;
using zrledger::ser::Writer;

extern "C" int ovk5_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm, const CALDB_COMP_HASH* key,
                                                 char** buffer, uint32_t* size) {
  if (alarm == nullptr || key == nullptr || buffer == nullptr || size == nullptr) return kBadArgument;
  size_t idlen = alarm->alarmid != nullptr ? std::strlen(alarm->alarmid) : 0;
  if (idlen > UINT32_MAX - ovk5::rec::kAlarmQueueBase) return CALDB_ERR_NOMEM;
  auto total = static_cast<uint32_t>(ovk5::rec::kAlarmQueueBase + idlen);
  char* start = static_cast<char*>(std::calloc(1, total));
  if (start == nullptr) return CALDB_ERR_NOMEM;
  char* cursor = start;
  char* end = start + total - 1;
  Writer w(&start, &cursor, &end);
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

extern "C" int ovk5_pvt_DeserializeGseEntry(CALDB_GSE_ENTRY* entry, const char* bytes,
                                            uint32_t length) {
  if (entry == nullptr) return kBadArgument;
  Reader r(bytes, length);
  return ovk5::rec::ReadGse(r, entry);
}

extern "C" int ovk5_pvt_DeserializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, const char* bytes,
                                                  uint32_t length, const char** /*unused*/) {
  if (entry == nullptr) return kBadArgument;
  Reader r(bytes, length);
  return ovk5::rec::ReadDeleteLog(r, entry);
}

extern "C" void ovk5_pvt_FreeAlarmQueueValue(CALDB_ALARMQUEUE_VALUE* value) {
  if (value == nullptr) return;
  std::free(value->alarmid);
  std::free(value->str1);
  std::memset(value, 0, sizeof *value);
}
