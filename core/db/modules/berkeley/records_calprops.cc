// The calendar-properties record with its access-control entries.

#include <cstdlib>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

constexpr int kAceFailed = -1;

// The entry's flag byte is the high byte of its flag word.
uint32_t AceWord(const CALDB_ACE* ace) { return static_cast<uint32_t>(ace->flags) << 24; }

void WriteCalProps(Writer& w, const CALDB_CALPROPS* c) {
  w.Time(c->lastmod).Time(c->created).U32(c->access);
  w.Str(c->description).Str(c->parent).Str(c->calid).Str(c->calmaster).Str(c->name);
  w.Str(c->charset).Str(c->language).Str(c->primaryowner).Str(c->tzid);
  w.List(c->owners).List(c->children).List(c->categories);
  unsigned int present = 0;
  for (unsigned int i = 0; i < array_count(c->acl); ++i) present += array_elementat(c->acl, i) != nullptr;
  w.U32(present);
  for (unsigned int i = 0; i < array_count(c->acl); ++i) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(c->acl, i));
    if (ace != nullptr) w.U32(AceWord(ace)).Str(ace->rights).Str(ace->who);
  }
  w.Time(c->eventslastmod).Time(c->todoslastmod).Time(c->deletelogmod);
  w.Str(c->str1).U32(c->word1).U32(c->word2).U32(c->word3);
  w.List(c->list1).U32(c->word4).U32(c->word5).Str(c->str2).Str(c->str3);
}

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
    array_append(c->acl, ace);
    if (array_count(c->acl) != before + 1) {
      caldb_FreeACE(&ace);
      return kAceFailed;
    }
    uint32_t word = 0;
    r.U32(&word).Str(&ace->rights).Str(&ace->who);
    if (r.status() != 0) return r.status();
    ace->flags = static_cast<uint8_t>(word >> 24);
  }
  return 0;
}

int ReadCalProps(Reader& r, CALDB_CALPROPS* c) {
  r.Time(&c->lastmod).Time(&c->created).U32(&c->access);
  r.Str(&c->description).Str(&c->parent).Str(&c->calid).Str(&c->calmaster).Str(&c->name);
  r.Str(&c->charset).Str(&c->language).Str(&c->primaryowner).Str(&c->tzid);
  r.List(&c->owners).List(&c->children).List(&c->categories);
  if (r.status() != 0) return r.status();
  if (int rc = ReadAcl(r, c)) return rc;
  r.Time(&c->eventslastmod).Time(&c->todoslastmod).Time(&c->deletelogmod);
  r.Str(&c->str1).U32(&c->word1).U32(&c->word2).U32(&c->word3);
  r.List(&c->list1).U32(&c->word4).U32(&c->word5).Str(&c->str2).Str(&c->str3);
  return r.status();
}

}  // namespace
}  // namespace zrledger::ser

using zrledger::ser::kBadArgument;
using zrledger::ser::Reader;
using zrledger::ser::Writer;

extern "C" int caldb_pvt_SerializeCalProps(CALDB_CALPROPS* cal, char** block, uint32_t size,
                                           uint32_t* length) {
  if (cal == nullptr || block == nullptr) return kBadArgument;
  return zrledger::ser::WriteRecord(block, size, length, [&](Writer& w) {
    zrledger::ser::WriteCalProps(w, cal);
  });
}

extern "C" int caldb_pvt_DeserializeCalProps(CALDB_CALPROPS* cal, const char* bytes, uint32_t length,
                                             const char** next) {
  if (cal == nullptr) return kBadArgument;
  Reader r(bytes, length);
  int rc = zrledger::ser::ReadCalProps(r, cal);
  if (rc == 0 && next != nullptr && *next != nullptr) *next = r.pos();
  return rc;
}
