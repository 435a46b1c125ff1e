// zrledger: the pieces of the recovery scans that walk keys: the key orders, a cursor
// read into a key buffer, and keys in hexadecimal for traces. The bisection and the
// calendar-id check are in recoverscan.h.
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
