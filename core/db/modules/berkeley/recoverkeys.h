// zrledger: what the recovery scans of both editions share: the key orders, a cursor
// read into a key buffer, the calendar of a component found or guessed, and keys in
// hexadecimal for traces. The bisection and the calendar-id check are in recoverscan.h.
#pragma once

#include <db.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "compstore.h"
#include "dbkeys.h"
#include "dbenv.h"
#include "recoverscan.h"

namespace zrledger {

using CompKey = uint8_t[CALDB_COMP_KEY_SIZE];
using CalKey = uint8_t[CALDB_CALPROPS_KEY_SIZE];

inline int CompareComp(const uint8_t* a, const uint8_t* b) {
  DBT x = UserKey(const_cast<uint8_t*>(a), CALDB_COMP_KEY_SIZE);
  DBT y = UserKey(const_cast<uint8_t*>(b), CALDB_COMP_KEY_SIZE);
  return EventKeyCompare(nullptr, &x, &y);
}

inline int CompareCal(const uint8_t* a, const uint8_t* b) {
  DBT x = UserKey(const_cast<uint8_t*>(a), CALDB_CALPROPS_KEY_SIZE);
  DBT y = UserKey(const_cast<uint8_t*>(b), CALDB_CALPROPS_KEY_SIZE);
  return CalPropsKeyCompare(nullptr, &x, &y);
}

// A key read into a fixed buffer and the value allocated by Berkeley DB.
struct Record {
  Record(uint8_t* key, uint32_t size) : k(UserKey(key, size)), v(MallocData()) {}
  ~Record() { Drop(); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  void Drop() {
    free(v.data);
    v.data = nullptr;
  }
  int Get(DBC* cursor, uint32_t how) {
    Drop();
    int rc = cursor->get(cursor, &k, &v, how);
    // A key longer than the buffer cannot be one of the file's: "not enough memory".
    return rc == DB_BUFFER_SMALL ? CALDB_ERR_NOMEM : caldb_pvt_DbCode(rc);
  }
  DBT k;
  DBT v;
};

// Where a component's calendar properties came from.
enum class CalOrigin { kNone, kSource, kTarget, kGuessed };

// A record read by a scan released, never written back.
void FreeCal(CALDB_CALPROPS** cal);
// An empty calendar record holding key as its calendar key.
CALDB_CALPROPS* EmptyCal(const uint8_t* key);
// The calendar of a component by its calendar key: from source, else target, else
// guessed from its organizer or e-mail field; the record goes to *cal. A calendar the
// source lacks counts in *not_accessible; *no_memory is set when memory ran out.
CalOrigin FindCalendar(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, const uint8_t* key,
                       const CALDB_COMPONENT* comp, CALDB_CALPROPS** cal, int* not_accessible,
                       bool* no_memory);

inline std::string CompHex(const uint8_t* key) {
  char out[160];
  caldb_pvt_OutputCompKeyInHex(key, out, sizeof out);
  return out;
}

inline std::string CalHex(const uint8_t* key) {
  char out[80];
  caldb_pvt_OutputCalPropsKeyInHex(key, out, sizeof out);
  return out;
}

}  // namespace zrledger
