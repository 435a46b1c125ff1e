// The calendar-properties record with its access-control entries.

#include <cstdlib>

#include "caldb.h"
#include "caldb_records.h"
#include "serialize.h"

namespace zrledger::ser {
namespace {

// The tail word4, word5, str2, str3 follows the core directly, with no marker between them.
// ReadCalProps has to take the fields in exactly this order.
void WriteCalProps(Writer& w, const CALDB_CALPROPS* c) {
  WriteCalPropsCore(w, c);
  w.U32(c->word4).U32(c->word5).Str(c->str2).Str(c->str3);
}

// The split differs from the writing side: WriteCalPropsCore runs through list1, but
// ReadCalPropsHead ends after the access-control entries. The three times, str1, word1 to word3
// and list1 are therefore read here.
int ReadCalProps(Reader& r, CALDB_CALPROPS* c) {
  if (int rc = ReadCalPropsHead(r, c)) return rc;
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
  // The position goes back only after a full read, and only to a caller that set *next to
  // something other than null beforehand.
  if (rc == 0 && next != nullptr && *next != nullptr) *next = r.pos();
  return rc;
}
