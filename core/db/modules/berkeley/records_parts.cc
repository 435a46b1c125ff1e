// The parts of the queue and calendar-properties records that both editions lay out
// alike: the scheduling-queue entry up to its component, the delete-log entry up to
// its rule lists, the extended data, and the calendar properties up to the edition's
// own tail. Each edition's record codec adds the rest.

#include <cstdlib>
#include <cstring>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

// The top bit of the extended data's first word tells a present block from an absent one, which is
// written as a single 0 word.
constexpr uint32_t kExtPresent = 0x80000000u;
// Returned when an entry cannot be created or appended. The reader's own status does not show this
// failure, so callers must pass on the returned code.
constexpr int kAceFailed = -1;

// The entry's flag byte is the high byte of its flag word.
uint32_t AceWord(const CALDB_ACE* ace) { return static_cast<uint32_t>(ace->flags) << 24; }

// Replaces the record's list once the count has been read. An entry count of 0 ends after the old
// list is released, without a new array.
int ReadAcl(Reader& r, CALDB_CALPROPS* c) {
  uint32_t count = 0;
  if (r.Count(&count, kMinAce).status() != 0) return r.status();
  caldb_FreeList(&c->acl, CALDB_LIST_ACE);
  if (count == 0) return 0;
  c->acl = array_new();
  if (c->acl == nullptr) return CALDB_ERR_NOMEM;
  for (uint32_t i = 0; i < count; ++i) {
    CALDB_ACE* ace = caldb_NewACE();
    if (ace == nullptr) return kAceFailed;
    unsigned int before = array_count(c->acl);
    // The entry joins the list before its fields are read, so a read that fails halfway leaves it
    // owned by c->acl and released with the record.
    array_append(c->acl, ace);
    // A failed append shows only in an unchanged count. The list does not own the entry then, so
    // it is freed here.
    if (array_count(c->acl) != before + 1) {
      caldb_FreeACE(&ace);
      return kAceFailed;
    }
    uint32_t word = 0;
    r.U32(&word).Str(&ace->rights).Str(&ace->who);
    if (r.status() != 0) return r.status();
    // Reverses AceWord: a word of 0xE0000000 gives flags 0xE0, and the low 24 bits are dropped.
    ace->flags = static_cast<uint8_t>(word >> 24);
  }
  return 0;
}

// Reads a count and then that many pairs of a word and a recurrence id into two parallel arrays,
// replacing those the entry held.
int ReadRecurrencePairs(Reader& r, CALDB_GSE_ENTRY* e) {
  uint32_t count = 0;
  if (r.Count(&count, kRecurrencePair).status() != 0) return r.status();
  std::free(e->words);
  std::free(e->rids);
  e->words = nullptr;
  e->rids = nullptr;
  // The count drops to 0 together with the pointers and is set again only when both arrays exist.
  // An allocation failure thus never leaves a count that promises pairs which are not there.
  e->rcount = 0;
  if (count == 0) return 0;
  e->words = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  e->rids = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
  if (e->words == nullptr || e->rids == nullptr) return CALDB_ERR_NOMEM;
  e->rcount = count;
  for (uint32_t i = 0; i < count; ++i) r.U32(&e->words[i]).Time(&e->rids[i]);
  return r.status();
}

}  // namespace

// The value of with_word2 must be the same in ReadExt, or each later field shifts by one word.
// Scheduling entries pass true, delete-log entries false.
void WriteExt(Writer& w, const CALDB_GSE_EXTDATA* ext, bool with_word2) {
  if (ext == nullptr) {
    w.U32(0);
    return;
  }
  // A block that is there is written as present, so that the reader takes the words
  // after it as its fields.
  w.U32(static_cast<uint32_t>(ext->word1) | kExtPresent);
  if (with_word2) w.U32(ext->word2);
  w.Str(ext->str1).Str(ext->str2);
  w.U32(ext->word3).U32(ext->word4).U32(ext->word5).U32(ext->word6).U32(ext->word7);
}

// Without the presence bit the call succeeds and leaves *field as it was. Otherwise the old block
// is freed and replaced, and the new one is attached before its strings are read, so the owner of
// *field can release it after a failure.
int ReadExt(Reader& r, CALDB_GSE_EXTDATA** field, bool with_word2) {
  uint32_t flag = 0;
  if (r.U32(&flag).status() != 0) return r.status();
  if ((flag & kExtPresent) == 0) return 0;
  caldb_FreeGseExtData(field);
  auto* ext = static_cast<CALDB_GSE_EXTDATA*>(std::calloc(1, sizeof(CALDB_GSE_EXTDATA)));
  if (ext == nullptr) return CALDB_ERR_NOMEM;
  *field = ext;
  // The presence bit stays in word1: a block written with word1 5 is read back as 0x80000005, and
  // writing it again gives the same word.
  ext->word1 = static_cast<int32_t>(flag);
  if (with_word2) r.U32(&ext->word2);
  r.Str(&ext->str1).Str(&ext->str2);
  r.U32(&ext->word3).U32(&ext->word4).U32(&ext->word5).U32(&ext->word6).U32(&ext->word7);
  return r.status();
}

// Writes the fields in the order ReadGseFields takes them, ending with rcount and its pairs. The
// component is left to the caller.
void WriteGseFields(Writer& w, CALDB_GSE_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->type)).Time(e->scheduled).I32(e->offset).Time(e->created);
  w.U32(e->state).U32(static_cast<uint32_t>(e->dbtype)).Str(e->calid).Str(e->uid).Time(e->rid);
  w.U32(e->sequence).Str(e->destcalid).Str(e->comment).Str(e->upn).I32(e->word1);
  WriteExt(w, e->ext, true);
  w.U32(e->rcount);
  // The reader expects rcount pairs whatever the arrays hold, so a missing array is written as
  // zeros instead of being skipped.
  for (uint32_t i = 0; i < e->rcount; ++i)
    w.U32(e->words != nullptr ? e->words[i] : 0).Time(e->rids != nullptr ? e->rids[i] : 0);
}

int ReadGseFields(Reader& r, CALDB_GSE_ENTRY* e) {
  uint32_t type = 0, dbtype = 0;
  r.U32(&type).Time(&e->scheduled).I32(&e->offset).Time(&e->created);
  r.U32(&e->state).U32(&dbtype).Str(&e->calid).Str(&e->uid).Time(&e->rid);
  r.U32(&e->sequence).Str(&e->destcalid).Str(&e->comment).Str(&e->upn).I32(&e->word1);
  // The signed fields were read into unsigned locals and are assigned only after the whole run was
  // read. On failure type and dbtype keep their earlier values.
  if (r.status() != 0) return r.status();
  e->type = static_cast<int32_t>(type);
  e->dbtype = static_cast<int32_t>(dbtype);
  if (int rc = ReadExt(r, &e->ext, true)) return rc;
  return ReadRecurrencePairs(r, e);
}

// Signed words go out as their 32 bits, so -1 is stored as 0xFFFFFFFF and ReadDeleteLogHead casts
// it back.
void WriteDeleteLogHead(Writer& w, CALDB_DELETELOG_ENTRY* e) {
  w.U32(static_cast<uint32_t>(e->word1)).Time(e->deleted).Time(e->start).Time(e->end);
  w.U32(static_cast<uint32_t>(e->word2)).U32(static_cast<uint32_t>(e->type));
  w.U32(static_cast<uint32_t>(e->word3)).Str(e->compclass).Str(e->str1).Str(e->calid).Str(e->uid);
  w.Time(e->rid).U32(static_cast<uint32_t>(e->word4));
  w.List(e->rdates).List(e->exdates).List(e->rrules).List(e->exrules);
}

int ReadDeleteLogHead(Reader& r, CALDB_DELETELOG_ENTRY* e) {
  uint32_t word1 = 0, word2 = 0, type = 0, word3 = 0, word4 = 0;
  r.U32(&word1).Time(&e->deleted).Time(&e->start).Time(&e->end);
  r.U32(&word2).U32(&type).U32(&word3).Str(&e->compclass).Str(&e->str1).Str(&e->calid);
  r.Str(&e->uid).Time(&e->rid).U32(&word4);
  r.List(&e->rdates).List(&e->exdates).List(&e->rrules).List(&e->exrules);
  // One check covers the whole run of reads above. The five converted fields change only if it
  // passes, while the strings, times and lists were read straight into the entry.
  if (r.status() != 0) return r.status();
  e->word1 = static_cast<int32_t>(word1);
  e->word2 = static_cast<int32_t>(word2);
  e->type = static_cast<int32_t>(type);
  e->word3 = static_cast<int32_t>(word3);
  e->word4 = static_cast<int32_t>(word4);
  return 0;
}

// Writes more than ReadCalPropsHead reads: the part after the access-control entries, from
// eventslastmod to list1, is read by the record codec that calls it.
void WriteCalPropsCore(Writer& w, const CALDB_CALPROPS* c) {
  w.Time(c->lastmod).Time(c->created).U32(c->access);
  w.Str(c->description).Str(c->parent).Str(c->calid).Str(c->calmaster).Str(c->name);
  w.Str(c->charset).Str(c->language).Str(c->primaryowner).Str(c->tzid);
  w.List(c->owners).List(c->children).List(c->categories);
  unsigned int present = 0;
  // Null slots are not written, so they must not be counted. A list of five with two nulls writes
  // 3 and three entries; writing 5 would make the reader take the times that follow for entries.
  for (unsigned int i = 0; i < array_count(c->acl); ++i) present += array_elementat(c->acl, i) != nullptr;
  w.U32(present);
  for (unsigned int i = 0; i < array_count(c->acl); ++i) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(c->acl, i));
    if (ace != nullptr) w.U32(AceWord(ace)).Str(ace->rights).Str(ace->who);
  }
  w.Time(c->eventslastmod).Time(c->todoslastmod).Time(c->deletelogmod);
  w.Str(c->str1).U32(c->word1).U32(c->word2).U32(c->word3).List(c->list1);
}

int ReadCalPropsHead(Reader& r, CALDB_CALPROPS* c) {
  r.Time(&c->lastmod).Time(&c->created).U32(&c->access);
  r.Str(&c->description).Str(&c->parent).Str(&c->calid).Str(&c->calmaster).Str(&c->name);
  r.Str(&c->charset).Str(&c->language).Str(&c->primaryowner).Str(&c->tzid);
  r.List(&c->owners).List(&c->children).List(&c->categories);
  if (r.status() != 0) return r.status();
  return ReadAcl(r, c);
}

}  // namespace zrledger::ser

// Releases the two strings but not the value itself, which stays with the caller. Clearing it
// makes a second call harmless, since its pointers are then null.
extern "C" void caldb_pvt_FreeAlarmQueueValue(CALDB_ALARMQUEUE_VALUE* value) {
  if (value == nullptr) return;
  std::free(value->alarmid);
  std::free(value->str1);
  std::memset(value, 0, sizeof *value);
}
