// The format-5 calendar-properties record with its access-control entries.

#include <cstdlib>

#include "internal/records.h"

namespace ovk5::rec {
namespace {

using zrledger::ser::Reader;
using zrledger::ser::Writer;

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
  w.Str(c->str1).U32(c->word1).U32(c->word2).U32(c->word3).List(c->list1);
}

int ReadAcl(Reader& r, CALDB_CALPROPS* c) {
  uint32_t count = 0;
  if (r.Count(&count, zrledger::ser::kMinAce).status() != 0) return r.status();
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

// The times and fields after the entries are written but not read back.
int ReadCalProps(Reader& r, CALDB_CALPROPS* c) {
  r.Time(&c->lastmod).Time(&c->created).U32(&c->access);
  r.Str(&c->description).Str(&c->parent).Str(&c->calid).Str(&c->calmaster).Str(&c->name);
  r.Str(&c->charset).Str(&c->language).Str(&c->primaryowner).Str(&c->tzid);
  r.List(&c->owners).List(&c->children).List(&c->categories);
  if (r.status() != 0) return r.status();
  return ReadAcl(r, c);
}

}  // namespace
}  // namespace ovk5::rec

extern "C" int ovk5_pvt_SerializeCalProps(CALDB_CALPROPS* cal, char** buffer, uint32_t capacity,
                                          uint32_t* length) {
  if (cal == nullptr || buffer == nullptr) return zrledger::ser::kBadArgument;
  return zrledger::ser::WriteRecord(buffer, capacity, length, [&](zrledger::ser::Writer& w) {
    ovk5::rec::WriteCalProps(w, cal);
  });
}

extern "C" int ovk5_pvt_DeserializeCalProps(CALDB_CALPROPS* cal, const char* bytes, uint32_t length,
                                            const char** end) {
  if (cal == nullptr) return zrledger::ser::kBadArgument;
  zrledger::ser::Reader r(bytes, length);
  int rc = ovk5::rec::ReadCalProps(r, cal);
  if (rc == 0 && end != nullptr) *end = r.pos();
  return rc;
}
