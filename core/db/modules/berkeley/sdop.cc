// The serialised-data operation: a DWP request executed by the local store. See the
// header: every request is run as it comes, so only a server that checked the
// session may call it.
#include "sdop.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calargs.h"
#include "caldb.h"
#include "calprops.h"
#include "calurl.h"
#include "compquery.h"
#include "compstore.h"
#include "dbkeys.h"
#include "dbstats.h"
#include "deletelog.h"
#include "serialize.h"

// What an edition compiled from this source may set in its names header: its records
// and the calendar a request names, and how it answers requests that do not parse.
#ifdef CALDB_SDOP_EDITION_HEADER
#include CALDB_SDOP_EDITION_HEADER
#endif
// The block a list reply and its scratch record start with.
#ifndef CALDB_SDOP_LIST_BLOCK
#define CALDB_SDOP_LIST_BLOCK 4096
#endif
#ifndef CALDB_SDOP_SERIALIZE_COMPONENT
#define CALDB_SDOP_SERIALIZE_COMPONENT(c, block, size, length) \
  caldb_pvt_SerializeComponent(c, block, size, length, 0)
#endif
// A request body: one component as the DWP client writes it, with its tail.
#ifndef CALDB_SDOP_READ_BODY
#define CALDB_SDOP_READ_BODY(cal, c, body, length, next) \
  caldb_pvt_DeserializeComponent(cal, c, body, length, next, 1)
#endif
// The calendar a request names into *cal: 0, or 12 when none can be made. The store
// reads the calendar's stored properties; a calendar it lacks leaves *cal NULL.
#ifndef CALDB_SDOP_CALENDAR
#define CALDB_SDOP_CALENDAR(r, calid, cal) (caldb_ReadCalProps(r, calid, cal), 0)
#endif
#ifndef CALDB_SDOP_SERVER_TIME
#define CALDB_SDOP_SERVER_TIME(t) caldb_local_GetServerTime(t)
#endif
// A decimal argument past the 32-bit range: clamped (0) or taken modulo 2^32 (1).
#ifndef CALDB_SDOP_DECIMAL_WRAPS
#define CALDB_SDOP_DECIMAL_WRAPS 0
#endif
// The separators of a component key text: any character, or the one given.
#ifndef CALDB_SDOP_KEY_SEPARATOR
#define CALDB_SDOP_KEY_SEPARATOR '\0'
#endif
#ifndef CALDB_SDOP_BAD_KEY
#define CALDB_SDOP_BAD_KEY CALDB_ERR_RECORD_CHECK
#endif
// Whether the recurrence ids of a request are read as scanf reads them ("%lu" in a
// component key, "0x%lx" in a delete) or only as digits.
#ifndef CALDB_SDOP_SCANF_RIDS
#define CALDB_SDOP_SCANF_RIDS 0
#endif
// A calendar-properties body shorter than its key.
#ifndef CALDB_SDOP_SHORT_CALPROPS
#define CALDB_SDOP_SHORT_CALPROPS CALDB_ERR_RECORD_SHORT
#endif
// Whether a calendar query's text is URL-decoded.
#ifndef CALDB_SDOP_DECODES_CALENDAR_QUERY
#define CALDB_SDOP_DECODES_CALENDAR_QUERY 0
#endif
// A delete first writes the body's component (the store), or deletes only, in the
// transaction the caller argument names (1).
#ifndef CALDB_SDOP_DELETE_IN_CALLER_TXN
#define CALDB_SDOP_DELETE_IN_CALLER_TXN 0
#endif

namespace {

constexpr uint32_t kBlock = CALDB_SDOP_LIST_BLOCK;
// A component key text: 32 hex digits, a separator, 32 hex digits, a separator, and
// the recurrence id in decimal.
constexpr size_t kKeyRidAt = 66;
constexpr char kKeySeparator = CALDB_SDOP_KEY_SEPARATOR;
constexpr bool kDeleteInCallerTxn = CALDB_SDOP_DELETE_IN_CALLER_TXN != 0;
constexpr bool kScanfRids = CALDB_SDOP_SCANF_RIDS != 0;

const char* Arg(const CALDB_SDOP* op, const char* name) {
  if (op->pArgs == nullptr) return nullptr;
  return cal_parseutil_arg_value_from_strarray(op->pArgs, name);
}

int32_t Decimal(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text) return 0;
  if (CALDB_SDOP_DECIMAL_WRAPS) return static_cast<int32_t>(v);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t ArgDecimal(const CALDB_SDOP* op, const char* name) { return Decimal(Arg(op, name)); }

int32_t ArgTime(const CALDB_SDOP* op, const char* name) {
  int32_t t = 0;
  caldb_pvt_StringToCaltime(Arg(op, name), &t);
  return t;
}

bool IsTodo(const char* type) { return type != nullptr && strcasecmp(type, "todo") == 0; }

void LogNoMemory() {
  caldb_Log(3, CALDB_PVT_NAME("GetSerializedData") ": %d %s\n", CALDB_ERR_NOMEM,
            strerror(CALDB_ERR_NOMEM));
}

bool Separator(char c) { return kKeySeparator == '\0' || c == kKeySeparator; }

// The component key of a readcomponent request; false when a part does not parse.
bool ParseKey(const char* text, CALDB_COMP_HASH* key) {
  if (text == nullptr || strlen(text) <= kKeyRidAt) return false;
  if (!Separator(text[32]) || !Separator(text[kKeyRidAt - 1])) return false;
  if (caldb_pvt_StringToId(text, key->calidhash) != 0) return false;
  if (caldb_pvt_StringToId(text + 33, key->uidhash) != 0) return false;
  const char* rid = text + kKeyRidAt;
  unsigned long value = 0;
  if (kScanfRids) {
    if (sscanf(rid, "%lu", &value) != 1) return false;
  } else {
    if (!isdigit(static_cast<unsigned char>(*rid))) return false;
    value = strtoul(rid, nullptr, 10);
  }
  key->rid = static_cast<int32_t>(value);
  return true;
}

// A copy of a value read by Berkeley DB, whose buffer is released.
void TakeValue(DBT* value, char** payload, uint32_t* length, uint32_t prefix,
               const uint8_t* head) {
  char* out = static_cast<char*>(malloc(static_cast<size_t>(value->size) + prefix + 1));
  if (out == nullptr) {
    LogNoMemory();
  } else {
    if (prefix > 0) memcpy(out, head, prefix);
    if (value->size > 0) memcpy(out + prefix, value->data, value->size);
    *payload = out;
    *length = value->size + prefix;
  }
  free(value->data);
  value->data = nullptr;
}

// The counted list of components (calprops false) or calendar properties: the count,
// then the records. A record for which the reply cannot grow is left out, and the
// count names the records that follow.
void CountedList(array_t* list, bool calprops, char** payload, uint32_t* length) {
  uint32_t capacity = kBlock;
  char* reply = static_cast<char*>(malloc(capacity));
  uint32_t scratch_size = kBlock;
  char* scratch = static_cast<char*>(malloc(scratch_size));
  if (reply == nullptr || scratch == nullptr) {
    LogNoMemory();
    free(reply);
    free(scratch);
    return;
  }
  uint32_t used = 4;
  uint32_t written = 0;
  unsigned n = array_count(list);
  for (unsigned i = 0; i < n; i++) {
    uint32_t record = 0;
    int rc;
    if (calprops) {
      rc = caldb_pvt_SerializeCalProps(static_cast<CALDB_CALPROPS*>(array_elementat(list, i)),
                                       &scratch, scratch_size, &record);
    } else {
      rc = CALDB_SDOP_SERIALIZE_COMPONENT(static_cast<CALDB_COMPONENT*>(array_elementat(list, i)),
                                          &scratch, scratch_size, &record);
    }
    if (rc != 0) {
      LogNoMemory();
      continue;
    }
    if (record > scratch_size) scratch_size = record;
    if (used + record >= capacity) {
      uint64_t want = 2ull * (static_cast<uint64_t>(scratch_size) + used);
      char* grown = want <= UINT32_MAX ? static_cast<char*>(realloc(reply, want)) : nullptr;
      if (grown == nullptr) {
        LogNoMemory();
        continue;
      }
      reply = grown;
      capacity = static_cast<uint32_t>(want);
    }
    memcpy(reply + used, scratch, record);
    used += record;
    written++;
  }
  free(scratch);
  char* cursor = reply;
  char* end = reply + capacity;
  caldb_pvt_SerializeUint32(written, &reply, &cursor, &end);
  *payload = reply;
  *length = used;
}

// The component type a list is released with: that of its last element, a recurring
// one's as the plain type's.
int ListType(array_t* list) {
  unsigned n = array_count(list);
  if (n == 0) return CALDB_COMP_EVENT;
  int type = static_cast<CALDB_COMPONENT*>(array_elementat(list, n - 1))->type;
  if (type == CALDB_COMP_RECURRING_EVENT) return CALDB_COMP_EVENT;
  if (type == CALDB_COMP_RECURRING_TODO) return CALDB_COMP_TODO;
  return type;
}

void ComponentList(array_t* list, char** payload, uint32_t* length) {
  if (list == nullptr) return;
  CountedList(list, false, payload, length);
  caldb_FreeList(&list, ListType(list));
}

int ReadCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  DBT value;
  memset(&value, 0, sizeof value);
  value.flags = DB_DBT_MALLOC;
  int rc = caldb_local_ReadCalProps(r, Arg(op, "iCalid"), key, &value);
  if (rc != 0) {
    free(value.data);
    return rc;
  }
  TakeValue(&value, payload, length, CALDB_CALPROPS_KEY_SIZE, key);
  return *payload != nullptr ? 0 : CALDB_ERR_NOMEM;
}

int WriteCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op) {
  if (op->pBody == nullptr || op->iBodyLen < CALDB_CALPROPS_KEY_SIZE)
    return CALDB_SDOP_SHORT_CALPROPS;
  const uint8_t* key = reinterpret_cast<const uint8_t*>(op->pBody);
  return caldb_local_WriteCalProps(r, Arg(op, "iCalid"),
                                   static_cast<uint32_t>(ArgDecimal(op, "iFlags")), nullptr,
                                   op->pBody + CALDB_CALPROPS_KEY_SIZE,
                                   op->iBodyLen - CALDB_CALPROPS_KEY_SIZE, key);
}

int ReadComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  CALDB_COMP_HASH key;
  memset(&key, 0, sizeof key);
  if (!ParseKey(Arg(op, "key"), &key)) return CALDB_SDOP_BAD_KEY;
  uint8_t bytes[CALDB_COMP_KEY_SIZE];  // the stored key's layout (the recurrence id big-endian)
  zrledger::ComponentKey(key, bytes);
  DBT k, value;
  memset(&k, 0, sizeof k);
  memset(&value, 0, sizeof value);
  k.data = bytes;
  k.size = CALDB_COMP_KEY_SIZE;
  k.ulen = CALDB_COMP_KEY_SIZE;
  k.flags = DB_DBT_USERMEM;
  value.flags = DB_DBT_MALLOC;
  int rc = caldb_local_ReadComponent(r, IsTodo(Arg(op, "type")) ? 1 : 0, &k, &value, nullptr,
                                     static_cast<uint32_t>(ArgDecimal(op, "flags")));
  if (rc != 0) {
    free(value.data);
    return rc;
  }
  TakeValue(&value, payload, length, 0, nullptr);
  return *payload != nullptr ? 0 : CALDB_ERR_NOMEM;
}

// The calendar of the request into *cal and the component carried in the body,
// rebuilt for it, into *out (both the caller's to release): 0, 12 when either cannot
// be made, or the reader's code when the body does not hold a component.
int BodyComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op, bool todo, CALDB_CALPROPS** cal,
                  CALDB_COMPONENT** out) {
  *cal = nullptr;
  *out = nullptr;
  if (CALDB_SDOP_CALENDAR(r, Arg(op, "psCalid"), cal) != 0) {
    LogNoMemory();
    return CALDB_ERR_NOMEM;
  }
  *out = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
  if (*out == nullptr) {
    LogNoMemory();
    return CALDB_ERR_NOMEM;
  }
  if (op->pBody == nullptr || op->iBodyLen == 0) return CALDB_ERR_RECORD_SHORT;
  const char* next = nullptr;
  return CALDB_SDOP_READ_BODY(*cal, *out, op->pBody, op->iBodyLen, &next);
}

void Release(CALDB_CALPROPS** cal, CALDB_COMPONENT** comp) {
  if (*comp != nullptr) caldb_FreeComponent(comp);
  if (*cal != nullptr) caldb_FreeCalProps(cal);
}

int WriteComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op) {
  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* comp = nullptr;
  int rc = BodyComponent(r, op, IsTodo(Arg(op, "type")), &cal, &comp);
  // A body that does not read back is never stored as a half-filled component.
  if (rc == 0) {
    rc = caldb_pvt_WriteComponent(r, cal, comp, static_cast<uint32_t>(ArgDecimal(op, "flags")),
                                  nullptr);
  }
  Release(&cal, &comp);
  return rc;
}

int DeleteComponent(DB_SUBSYSTEM* r, const char* caller, const CALDB_SDOP* op) {
  const bool todo = IsTodo(Arg(op, "type"));
  const uint32_t flags = static_cast<uint32_t>(ArgDecimal(op, "flags"));
  const char* uid = Arg(op, "uid");
  uint32_t rid = 0;
  const char* rid_text = Arg(op, "rid");
  unsigned long value = 0;
  if (rid_text != nullptr && kScanfRids) {
    if (sscanf(rid_text, "0x%lx", &value) == 1) rid = static_cast<uint32_t>(value);
  } else if (rid_text != nullptr && strncasecmp(rid_text, "0x", 2) == 0 &&
             isxdigit(static_cast<unsigned char>(rid_text[2]))) {
    rid = static_cast<uint32_t>(strtoul(rid_text + 2, nullptr, 16));
  }
  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* comp = nullptr;
  const int body = BodyComponent(r, op, todo, &cal, &comp);
  DB_TXN* txn = nullptr;
  if (kDeleteInCallerTxn) {
    // Nothing is deleted for a body that does not read back.
    if (body != 0) {
      Release(&cal, &comp);
      return body;
    }
    txn = reinterpret_cast<DB_TXN*>(const_cast<char*>(caller));
  } else if (body == 0) {
    // A delete that keeps a newer stored copy must not first write the older one over it.
    const uint32_t write_flags =
        (flags & CALDB_DELETE_NOT_NEWER) != 0 ? flags | CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_SEQ_LOWER
                                              : flags;
    caldb_pvt_WriteComponent(r, cal, comp, write_flags, nullptr);
  } else if (comp != nullptr) {
    caldb_FreeComponent(&comp);
  }
  int rc = caldb_local_DeleteComponent(r, cal, todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT, uid,
                                       static_cast<int32_t>(rid), flags, txn, comp);
  Release(&cal, &comp);
  return rc;
}

int QueryComponents(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = static_cast<uint32_t>(ArgDecimal(op, "f"));
  q.start = ArgTime(op, "c");
  q.end = ArgTime(op, "d");
  q.rid = ArgTime(op, "s");
  q.statemask = static_cast<uint32_t>(ArgTime(op, "e"));
  q.tzid = const_cast<char*>(Arg(op, "tz"));
  q.uid = const_cast<char*>(Arg(op, "u"));
  q.matchmode = ArgDecimal(op, "ssf");
  CALDB_CALPROPS* cal = nullptr;
  if (CALDB_SDOP_CALENDAR(r, Arg(op, "calid"), &cal) != 0) {
    LogNoMemory();
    return CALDB_ERR_NOMEM;
  }
  // A search text that cannot be decoded never widens the query to every component.
  const char* ps = Arg(op, "ps");
  char* pattern = ps != nullptr ? url_Decode(ps) : nullptr;
  if (ps != nullptr && pattern == nullptr) {
    LogNoMemory();
    if (cal != nullptr) caldb_FreeCalProps(&cal);
    return CALDB_ERR_NOMEM;
  }
  q.search = pattern;
  array_t* list = nullptr;
  int rc = caldb_local_QueryComponents(r, cal, ArgDecimal(op, "q"), &q, &list);
  free(pattern);
  ComponentList(list, payload, length);
  if (cal != nullptr) caldb_FreeCalProps(&cal);
  return rc;
}

int CalPropsList(int rc, array_t* list, char** payload, uint32_t* length) {
  if (list != nullptr) {
    CountedList(list, true, payload, length);
    caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  }
  return rc;
}

int QueryCalendars(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  const char* ps = Arg(op, "ps");
  char* decoded = CALDB_SDOP_DECODES_CALENDAR_QUERY && ps != nullptr ? url_Decode(ps) : nullptr;
  CALDB_CALPROPS_QUERYDATA q;
  memset(&q, 0, sizeof q);
  q.query = CALDB_SDOP_DECODES_CALENDAR_QUERY ? decoded : const_cast<char*>(ps);
  q.fields = static_cast<uint32_t>(ArgDecimal(op, "f"));
  q.searchtype = ArgDecimal(op, "so");
  q.limit = static_cast<uint32_t>(ArgDecimal(op, "rcc"));
  array_t* list = nullptr;
  int rc = caldb_local_QueryCalendars(r, ArgDecimal(op, "q"), &q, &list);
  free(decoded);
  return CalPropsList(rc, list, payload, length);
}

int SearchCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  const char* ps = Arg(op, "ps");
  char* pattern = ps != nullptr ? url_Decode(ps) : nullptr;
  array_t* list = nullptr;
  int rc = caldb_local_SearchCalProps(r, pattern, static_cast<uint32_t>(ArgDecimal(op, "f")),
                                      static_cast<uint32_t>(ArgDecimal(op, "so")),
                                      static_cast<uint32_t>(ArgDecimal(op, "rcc")), &list);
  free(pattern);
  return CalPropsList(rc, list, payload, length);
}

int QueryDeleteLog(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = static_cast<uint32_t>(ArgDecimal(op, "q"));
  q.dtTime = static_cast<uint32_t>(ArgTime(op, "qm"));
  q.dtStart = ArgTime(op, "st");
  q.dtEnd = ArgTime(op, "e");
  q.pCalID = const_cast<char*>(Arg(op, "qc"));
  q.pUID = const_cast<char*>(Arg(op, "u"));
  q.dtRecurrenceID = ArgTime(op, "r");
  q.iWord1 = static_cast<uint32_t>(ArgDecimal(op, "s"));
  q.iType = static_cast<uint32_t>(ArgDecimal(op, "ct"));
  q.iMaxCount = static_cast<uint32_t>(ArgDecimal(op, "p"));
  q.iCount = static_cast<uint32_t>(ArgDecimal(op, "rcc"));
  q.iFlags = static_cast<uint32_t>(ArgDecimal(op, "f"));
  CALDB_CALPROPS* cal = nullptr;
  if (CALDB_SDOP_CALENDAR(r, Arg(op, "calid"), &cal) != 0) {
    LogNoMemory();
    return CALDB_ERR_NOMEM;
  }
  array_t* list = nullptr;
  int rc = caldb_local_QueryDeleteLogEntries(r, cal, &q, &list);
  ComponentList(list, payload, length);
  if (cal != nullptr) caldb_FreeCalProps(&cal);
  return rc;
}

int ServerTime(char** payload, uint32_t* length) {
  int32_t now = 0;
  CALDB_SDOP_SERVER_TIME(&now);
  char* start = nullptr;
  char* cursor = nullptr;
  char* end = nullptr;
  if (caldb_pvt_SerializeUint32(static_cast<uint32_t>(now), &start, &cursor, &end) != 0) {
    free(start);
    return CALDB_ERR_NOMEM;
  }
  *payload = start;
  *length = 4;
  return 0;
}

int Login(const CALDB_SDOP* op, char** payload, uint32_t* length) {
  const char* id = Arg(op, "id");
  if (id == nullptr) return 0;
  size_t n = strlen(id);
  char* out = static_cast<char*>(malloc(n + 1));
  if (out == nullptr) return CALDB_ERR_NOMEM;
  memcpy(out, id, n + 1);
  *payload = out;
  *length = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

extern "C" int caldb_pvt_GetSerializedData(DB_SUBSYSTEM* record, const char* caller,
                                           CALDB_SDOP* op, char** payload, uint32_t* length) {
  if (payload == nullptr || length == nullptr) return CALDB_ERR_NOT_AVAILABLE;
  *payload = nullptr;
  *length = 0;
  if (op == nullptr) return 0;
  DB_SUBSYSTEM* r = record != nullptr ? record : gpCalDB;
  switch (op->iOp) {
    case CALDB_SDOP_READCALPROPS: return ReadCalProps(r, op, payload, length);
    case CALDB_SDOP_DELETECALPROPS: return caldb_local_DeleteCalProps(r, Arg(op, "iCalid"), nullptr);
    case CALDB_SDOP_WRITECALPROPS: return WriteCalProps(r, op);
    case CALDB_SDOP_READCOMPONENT: return ReadComponent(r, op, payload, length);
    case CALDB_SDOP_WRITECOMPONENT: return WriteComponent(r, op);
    case CALDB_SDOP_DELETECOMPONENT: return DeleteComponent(r, caller, op);
    case CALDB_SDOP_QUERYCOMPONENTS: return QueryComponents(r, op, payload, length);
    case CALDB_SDOP_QUERYCALENDARS: return QueryCalendars(r, op, payload, length);
    case CALDB_SDOP_SEARCHCALPROPS: return SearchCalProps(r, op, payload, length);
    case CALDB_SDOP_QUERYDELETELOG: return QueryDeleteLog(r, op, payload, length);
    case CALDB_SDOP_GETSERVERTIME: return ServerTime(payload, length);
    case CALDB_SDOP_LOGIN: return Login(op, payload, length);
    default: return 0;
  }
}
