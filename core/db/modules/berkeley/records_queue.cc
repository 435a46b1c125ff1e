// Records of the queues: the alarm-queue value, the scheduling-queue entry and the
// delete-log entry (the last two with their extended data and embedded component).

#include <cstdlib>
#include <cstring>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

constexpr uint32_t kExtPresent = 0x80000000u;
// The alarm-queue value's block: room beyond the record's 58 bytes and the id.
constexpr size_t kAlarmQueueBlock = 74;

// The extended data's flag word; a record that is there is always written as
// present, so that the reader takes the words after it as its fields.
uint32_t ExtFlag(const CALDB_GSE_EXTDATA* ext) { return static_cast<uint32_t>(ext->word1) | kExtPresent; }

void WriteExtTail(Writer& w, const CALDB_GSE_EXTDATA* ext) {
  w.Str(ext->str1).Str(ext->str2);
  w.U32(ext->word3).U32(ext->word4).U32(ext->word5).U32(ext->word6).U32(ext->word7);
}

void WriteGse(Writer& w, CALDB_GSE_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->type)).Time(e->scheduled).I32(e->offset).Time(e->created);
  w.U32(e->state).U32(static_cast<uint32_t>(e->dbtype)).Str(e->calid).Str(e->uid).Time(e->rid);
  w.U32(e->sequence).Str(e->destcalid).Str(e->comment).Str(e->upn).I32(e->word1);
  if (e->ext != nullptr) {
    w.U32(ExtFlag(e->ext)).U32(e->ext->word2);
    WriteExtTail(w, e->ext);
  } else {
    w.U32(0);
  }
  w.U32(e->rcount);
  for (uint32_t i = 0; i < e->rcount; ++i) {
    w.U32(e->words != nullptr ? e->words[i] : 0).Time(e->rids != nullptr ? e->rids[i] : 0);
  }
  if (e->component != nullptr) AppendComponent(e->component, w);
}

void WriteDeleteLog(Writer& w, CALDB_DELETELOG_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->word1)).Time(e->deleted).Time(e->start).Time(e->end);
  w.U32(static_cast<uint32_t>(e->word2)).U32(static_cast<uint32_t>(e->type));
  w.U32(static_cast<uint32_t>(e->word3)).Str(e->compclass).Str(e->str1).Str(e->calid).Str(e->uid);
  w.Time(e->rid).U32(static_cast<uint32_t>(e->word4));
  w.List(e->rdates).List(e->exdates).List(e->rrules).List(e->exrules);
  w.U32(e->word5).U32(e->word6).Str(e->str2).Str(e->str3);
  if (e->ext != nullptr) {
    w.U32(ExtFlag(e->ext));
    WriteExtTail(w, e->ext);
  } else {
    w.U32(0);
  }
  if (e->component != nullptr) AppendComponent(e->component, w);
}

// Reads the extended data into *field; with_word2 when the record carries the second
// word (the delete-log kind does not: it stays 0).
int ReadExt(Reader& r, CALDB_GSE_EXTDATA** field, bool with_word2) {
  uint32_t flag = 0;
  if (r.U32(&flag).status() != 0) return r.status();
  if ((flag & kExtPresent) == 0) return 0;
  caldb_FreeGseExtData(field);
  auto* ext = static_cast<CALDB_GSE_EXTDATA*>(std::calloc(1, sizeof(CALDB_GSE_EXTDATA)));
  if (ext == nullptr) return CALDB_ERR_NOMEM;
  *field = ext;
  ext->word1 = static_cast<int32_t>(flag);
  if (with_word2) r.U32(&ext->word2);
  r.Str(&ext->str1).Str(&ext->str2);
  r.U32(&ext->word3).U32(&ext->word4).U32(&ext->word5).U32(&ext->word6).U32(&ext->word7);
  return r.status();
}

int ReadRecurrencePairs(Reader& r, CALDB_GSE_ENTRY* e) {
  uint32_t count = 0;
  if (r.Count(&count, kRecurrencePair).status() != 0) return r.status();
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
  if (int rc = ReadExt(r, &e->ext, true)) return rc;
  if (int rc = ReadRecurrencePairs(r, e)) return rc;
  ReadEmbeddedComponent(r, &e->component);
  return 0;
}

int ReadDeleteLog(Reader& r, CALDB_DELETELOG_ENTRY* e) {
  uint32_t word1 = 0, word2 = 0, type = 0, word3 = 0, word4 = 0;
  r.U32(&word1).Time(&e->deleted).Time(&e->start).Time(&e->end);
  r.U32(&word2).U32(&type).U32(&word3).Str(&e->compclass).Str(&e->str1).Str(&e->calid);
  r.Str(&e->uid).Time(&e->rid).U32(&word4);
  r.List(&e->rdates).List(&e->exdates).List(&e->rrules).List(&e->exrules);
  r.U32(&e->word5).U32(&e->word6).Str(&e->str2).Str(&e->str3);
  if (r.status() != 0) return r.status();
  e->word1 = static_cast<int32_t>(word1);
  e->word2 = static_cast<int32_t>(word2);
  e->type = static_cast<int32_t>(type);
  e->word3 = static_cast<int32_t>(word3);
  e->word4 = static_cast<int32_t>(word4);
  if (int rc = ReadExt(r, &e->ext, false)) return rc;
  ReadEmbeddedComponent(r, &e->component);
  return 0;
}

}  // namespace
}  // namespace zrledger::ser

using zrledger::ser::Reader;
using zrledger::ser::Writer;

extern "C" int caldb_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm, const CALDB_COMP_HASH* hash,
                                                  char** block, uint32_t* length) {
  using zrledger::ser::kAlarmQueueBlock;
  if (alarm == nullptr || hash == nullptr || block == nullptr || length == nullptr)
    return zrledger::ser::kBadArgument;
  size_t idlen = alarm->alarmid != nullptr ? std::strlen(alarm->alarmid) : 0;
  if (idlen > UINT32_MAX - kAlarmQueueBlock) return CALDB_ERR_NOMEM;
  auto size = static_cast<uint32_t>(kAlarmQueueBlock + idlen);
  char* start = static_cast<char*>(std::calloc(1, size));
  if (start == nullptr) return CALDB_ERR_NOMEM;
  char* cursor = start;
  char* end = start + size - 1;
  Writer w(&start, &cursor, &end);
  w.Bytes(hash->calidhash, sizeof hash->calidhash).Bytes(hash->uidhash, sizeof hash->uidhash);
  w.Time(hash->rid).U32(static_cast<uint32_t>(alarm->kind)).Str(alarm->alarmid);
  w.U32(0).U32(0).U32(0).U32(0).Str(nullptr);
  if (w.status() != 0) {
    std::free(start);
    return w.status();
  }
  *block = start;
  *length = static_cast<uint32_t>(cursor - start);
  return 0;
}

extern "C" int caldb_pvt_DeserializeAlarmQueueEntry(CALDB_ALARMQUEUE_VALUE* value, const char* bytes,
                                                    uint32_t length) {
  if (value == nullptr) return zrledger::ser::kBadArgument;
  Reader r(bytes, length);
  uint32_t kind = 0;
  r.Raw(value->hash.calidhash, sizeof value->hash.calidhash);
  r.Raw(value->hash.uidhash, sizeof value->hash.uidhash);
  r.Time(&value->hash.rid).U32(&kind).Str(&value->alarmid);
  r.U32(&value->word1).U32(&value->word2).U32(&value->word3).U32(&value->word4).Str(&value->str1);
  value->kind = static_cast<int32_t>(kind);
  return r.status();
}

extern "C" void caldb_pvt_FreeAlarmQueueValue(CALDB_ALARMQUEUE_VALUE* value) {
  if (value == nullptr) return;
  std::free(value->alarmid);
  std::free(value->str1);
  std::memset(value, 0, sizeof *value);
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
  if (rc == 0 && next != nullptr) *next = r.pos();
  return rc;
}
