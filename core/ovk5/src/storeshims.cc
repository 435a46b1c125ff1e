// What the store's sources compiled into this library take from the parts of the
// store this edition does not share: key and value buffers and monitor holds.

#include <prmon.h>
#include <string.h>

#include "compstore.h"
#include "dbfilter.h"

namespace zrledger {

MonitorHold::MonitorHold(PRMonitor* mon, bool take) : mon_(take ? mon : nullptr) {
  if (mon_ != nullptr) PR_EnterMonitor(mon_);
}

MonitorHold::~MonitorHold() {
  if (mon_ != nullptr) {
    PR_Notify(mon_);
    PR_ExitMonitor(mon_);
  }
}

DBT UserKey(void* bytes, uint32_t size) {
  DBT k;
  memset(&k, 0, sizeof k);
  k.data = bytes;
  k.size = size;
  k.ulen = size;
  k.flags = DB_DBT_USERMEM;
  return k;
}

DBT MallocData() {
  DBT d;
  memset(&d, 0, sizeof d);
  d.flags = DB_DBT_MALLOC;
  return d;
}

}  // namespace zrledger

