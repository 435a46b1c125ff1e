// The format-5 calendar-properties record with its access-control entries.

#include "internal/records.h"

extern "C" int ovk5_pvt_SerializeCalProps(CALDB_CALPROPS* cal, char** buffer, uint32_t capacity,
                                          uint32_t* length) {
  if (cal == nullptr || buffer == nullptr) return zrledger::ser::kBadArgument;
  return zrledger::ser::WriteRecord(buffer, capacity, length, [&](zrledger::ser::Writer& w) {
    zrledger::ser::WriteCalPropsCore(w, cal);
  });
}

// The times and fields after the entries are written but not read back.
extern "C" int ovk5_pvt_DeserializeCalProps(CALDB_CALPROPS* cal, const char* bytes, uint32_t length,
                                            const char** end) {
  if (cal == nullptr) return zrledger::ser::kBadArgument;
  zrledger::ser::Reader r(bytes, length);
  int rc = zrledger::ser::ReadCalPropsHead(r, cal);
  if (rc == 0 && end != nullptr) *end = r.pos();
  return rc;
}
