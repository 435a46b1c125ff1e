// The serialised-data operation of the format-5 edition: one DWP request run against
// the local store, answered with format-5 records.

#include "sdop.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "caldb.h"
#include "calprops.h"
#include "calargs.h"
#include "calurl.h"
#include "deletelog.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "strarray.h"

namespace {

constexpr uint32_t kListBlock = 16384;

const char* Arg(const CALDB_SDOP* op, const char* name) {
  return cal_parseutil_arg_value_from_strarray(op->pArgs, name);
}

int32_t Decimal(const CALDB_SDOP* op, const char* name) {
  const char* text = Arg(op, name);
  return text != nullptr ? static_cast<int32_t>(strtol(text, nullptr, 10)) : 0;
}

int32_t Time(const CALDB_SDOP* op, const char* name) {
  int32_t t = 0;
  ovk5_pvt_StringToCaltime(Arg(op, name), &t);
  return t;
}

bool IsTodo(const CALDB_SDOP* op) {
  const char* type = Arg(op, "type");
  return type != nullptr && strcasecmp(type, "todo") == 0;
}

int NoMemory() {
  caldb_Log(3, "ovk5_pvt_GetSerializedData: %d %s\n", CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
  return CALDB_ERR_NOMEM;
}

// The key text: 32 hex digits, "-", 32 hex digits, "-", the decimal recurrence id.
bool ParseKey(const char* text, uint8_t key[CALDB_COMP_KEY_SIZE]) {
  if (text == nullptr || strlen(text) < 67 || text[32] != '-' || text[65] != '-') return false;
  if (ovk5_pvt_StringToId(text, key) != 0 || ovk5_pvt_StringToId(text + 33, key + 16) != 0)
    return false;
  char* end = nullptr;
  unsigned long rid = strtoul(text + 66, &end, 10);
  if (end == text + 66) return false;
  zrledger::PutU32(key + 32, static_cast<uint32_t>(rid));
  return true;
}

// A reply of the count and the records of list; 12 when the reply cannot be made (a
// record that cannot be written is left out).
int CountedList(array_t* list, bool calprops, char** payload, uint32_t* length) {
  uint32_t capacity = kListBlock;
  char* reply = static_cast<char*>(malloc(capacity));
  if (reply == nullptr) return NoMemory();
  uint32_t used = 4, written = 0;
  char* scratch = static_cast<char*>(malloc(kListBlock));
  if (scratch == nullptr) NoMemory();
  for (unsigned i = 0; scratch != nullptr && i < array_count(list); i++) {
    uint32_t n = 0;
    int rc = calprops ? ovk5_pvt_SerializeCalProps(static_cast<CALDB_CALPROPS*>(array_elementat(list, i)),
                                                   &scratch, kListBlock, &n)
                      : ovk5_pvt_SerializeComponent(static_cast<CALDB_COMPONENT*>(array_elementat(list, i)),
                                                    &scratch, kListBlock, &n);
    if (rc != 0) continue;
    if (used + n > capacity) {
      auto* grown = static_cast<char*>(realloc(reply, 2 * (used + n)));
      if (grown == nullptr) {
        NoMemory();
        continue;
      }
      reply = grown;
      capacity = 2 * (used + n);
    }
    memcpy(reply + used, scratch, n);
    used += n;
    written++;
  }
  free(scratch);
  zrledger::PutU32(reinterpret_cast<uint8_t*>(reply), written);
  *payload = reply;
  *length = used;
  return 0;
}

int ListType(array_t* list) {
  unsigned n = array_count(list);
  if (n == 0) return CALDB_COMP_EVENT;
  int type = static_cast<CALDB_COMPONENT*>(array_elementat(list, n - 1))->type;
  if (type == CALDB_COMP_RECURRING_EVENT) return CALDB_COMP_EVENT;
  if (type == CALDB_COMP_RECURRING_TODO) return CALDB_COMP_TODO;
  return type;
}

int ReadCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  DBT value = zrledger::MallocData();
  int rc = ovk5_local_ReadCalProps(r, Arg(op, "iCalid"), key, &value);
  if (rc != 0) return rc;
  char* reply = static_cast<char*>(malloc(sizeof key + value.size));
  if (reply == nullptr) {
    free(value.data);
    return NoMemory();
  }
  memcpy(reply, key, sizeof key);
  memcpy(reply + sizeof key, value.data, value.size);
  free(value.data);
  *payload = reply;
  *length = static_cast<uint32_t>(sizeof key + value.size);
  return 0;
}

int WriteCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op) {
  if (op->pBody == nullptr || op->iBodyLen < CALDB_CALPROPS_KEY_SIZE) return 1;
  return ovk5_local_WriteCalProps(r, Arg(op, "iCalid"), static_cast<uint32_t>(Decimal(op, "iFlags")),
                                  nullptr, op->pBody + CALDB_CALPROPS_KEY_SIZE,
                                  op->iBodyLen - CALDB_CALPROPS_KEY_SIZE,
                                  reinterpret_cast<const uint8_t*>(op->pBody));
}

int ReadComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  uint8_t k[CALDB_COMP_KEY_SIZE];
  if (!ParseKey(Arg(op, "key"), k)) return 0;
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  int rc = ovk5_local_ReadComponent(r, IsTodo(op) ? 1 : 0, &key, &value, nullptr,
                                    static_cast<uint32_t>(Decimal(op, "flags")));
  if (rc != 0) return rc;
  *payload = static_cast<char*>(value.data);
  *length = value.size;
  return 0;
}

// The calendar's properties and the body's component with its runtime entries: 0,
// 12, or the reader's code (nothing then to free).
int BodyComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op, CALDB_CALPROPS** cal, CALDB_COMPONENT** out) {
  *cal = nullptr;
  *out = nullptr;
  if (ovk5_pvt_CreateCalProps(r, Arg(op, "psCalid"), cal) != 0) return NoMemory();
  *out = caldb_NewComponent(IsTodo(op) ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
  if (*out == nullptr) {
    caldb_FreeCalProps(cal);
    return NoMemory();
  }
  const char* end = nullptr;
  int rc = op->pBody != nullptr
               ? ovk5_pvt_DeserializeComponent(*cal, *out, op->pBody, op->iBodyLen, &end)
               : CALDB_ERR_RECORD_SHORT;
  if (rc == 0 && end != nullptr) {
    // The runtime entries: a word, two texts and a word, all inside the body.
    const char* stop = op->pBody + op->iBodyLen;
    const char* p = end + 4;
    for (int i = 0; i < 2 && p != nullptr && p < stop; i++) {
      const void* nul = memchr(p, '\0', static_cast<size_t>(stop - p));
      p = nul != nullptr ? static_cast<const char*>(nul) + 1 : nullptr;
    }
    if (p != nullptr && p + 4 <= stop) ovk5_pvt_DeserializeComponentRuntimeEntries(nullptr, *out, end);
  }
  if (rc != 0) {
    caldb_FreeComponent(out);
    caldb_FreeCalProps(cal);
  }
  return rc;
}

int WriteComponent(DB_SUBSYSTEM* r, const CALDB_SDOP* op) {
  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* c = nullptr;
  int rc = BodyComponent(r, op, &cal, &c);
  if (rc != 0) return rc;
  rc = ovk5_pvt_WriteComponent(r, cal, c, static_cast<uint32_t>(Decimal(op, "flags")), nullptr);
  caldb_FreeComponent(&c);
  caldb_FreeCalProps(&cal);
  return rc;
}

int DeleteComponent(DB_SUBSYSTEM* r, void* caller, const CALDB_SDOP* op) {
  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* c = nullptr;
  int rc = BodyComponent(r, op, &cal, &c);
  if (rc != 0) return rc;
  unsigned long rid = 0;
  const char* text = Arg(op, "rid");
  if (text == nullptr || sscanf(text, "0x%lx", &rid) != 1) rid = 0;
  rc = ovk5_local_DeleteComponent(r, cal, IsTodo(op) ? CALDB_COMP_TODO : CALDB_COMP_EVENT,
                                  Arg(op, "uid"), static_cast<int32_t>(rid),
                                  static_cast<uint32_t>(Decimal(op, "flags")),
                                  static_cast<DB_TXN*>(caller), c);
  caldb_FreeComponent(&c);
  caldb_FreeCalProps(&cal);
  return rc;
}

int QueryComponents(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = static_cast<uint32_t>(Decimal(op, "f"));
  q.start = Time(op, "c");
  q.end = Time(op, "d");
  q.statemask = static_cast<uint32_t>(Time(op, "e"));
  q.rid = Time(op, "s");
  q.tzid = const_cast<char*>(Arg(op, "tz"));
  q.uid = const_cast<char*>(Arg(op, "u"));
  char* search = nullptr;
  if (const char* ps = Arg(op, "ps")) {
    search = url_Decode(ps);
    if (search == nullptr) return NoMemory();
  }
  q.search = search;
  q.matchmode = Decimal(op, "ssf");
  CALDB_CALPROPS* cal = nullptr;
  if (ovk5_pvt_CreateCalProps(r, Arg(op, "calid"), &cal) != 0) {
    free(search);
    return NoMemory();
  }
  array_t* list = nullptr;
  int rc = ovk5_local_QueryComponents(r, cal, Decimal(op, "q"), &q, &list);
  if (list != nullptr) {
    CountedList(list, false, payload, length);
    caldb_FreeList(&list, ListType(list));
  }
  caldb_FreeCalProps(&cal);
  free(search);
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
  char* text = Arg(op, "ps") != nullptr ? url_Decode(Arg(op, "ps")) : nullptr;
  CALDB_CALPROPS_QUERYDATA q = {text, static_cast<uint32_t>(Decimal(op, "f")), Decimal(op, "so"),
                                static_cast<uint32_t>(Decimal(op, "rcc"))};
  array_t* list = nullptr;
  int rc = ovk5_local_QueryCalendars(r, Decimal(op, "q"), &q, &list);
  free(text);
  return CalPropsList(rc, list, payload, length);
}

int SearchCalProps(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  char* text = Arg(op, "ps") != nullptr ? url_Decode(Arg(op, "ps")) : nullptr;
  array_t* list = nullptr;
  int rc = ovk5_local_SearchCalProps(r, text, static_cast<uint32_t>(Decimal(op, "f")),
                                     static_cast<uint32_t>(Decimal(op, "so")),
                                     static_cast<uint32_t>(Decimal(op, "rcc")), &list);
  free(text);
  return CalPropsList(rc, list, payload, length);
}

int QueryDeleteLog(DB_SUBSYSTEM* r, const CALDB_SDOP* op, char** payload, uint32_t* length) {
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = static_cast<uint32_t>(Decimal(op, "q"));
  q.dtTime = static_cast<uint32_t>(Time(op, "qm"));
  q.dtStart = Time(op, "st");
  q.dtEnd = Time(op, "e");
  q.dtRecurrenceID = Time(op, "r");
  q.pCalID = const_cast<char*>(Arg(op, "qc"));
  q.pUID = const_cast<char*>(Arg(op, "u"));
  q.iType = static_cast<uint32_t>(Decimal(op, "ct"));
  q.iWord1 = static_cast<uint32_t>(Decimal(op, "s"));
  q.iMaxCount = static_cast<uint32_t>(Decimal(op, "p"));
  q.iCount = static_cast<uint32_t>(Decimal(op, "rcc"));
  q.iFlags = static_cast<uint32_t>(Decimal(op, "f"));
  CALDB_CALPROPS* cal = nullptr;
  if (ovk5_pvt_CreateCalProps(r, Arg(op, "calid"), &cal) != 0) return NoMemory();
  array_t* list = nullptr;
  int rc = ovk5_local_QueryDeleteLogEntries(r, cal, &q, &list);
  if (list != nullptr) {
    CountedList(list, false, payload, length);
    caldb_FreeList(&list, ListType(list));
  }
  caldb_FreeCalProps(&cal);
  return rc;
}

int ServerTime(char** payload, uint32_t* length) {
  char* reply = static_cast<char*>(malloc(4));
  if (reply == nullptr) return NoMemory();
  zrledger::PutU32(reinterpret_cast<uint8_t*>(reply), static_cast<uint32_t>(time(nullptr)));
  *payload = reply;
  *length = 4;
  return 0;
}

int Echo(const CALDB_SDOP* op, char** payload, uint32_t* length) {
  const char* id = Arg(op, "id");
  if (id == nullptr) return 0;
  *payload = strdup(id);
  if (*payload == nullptr) return NoMemory();
  *length = static_cast<uint32_t>(strlen(id));
  return 0;
}

}  // namespace

extern "C" int ovk5_pvt_GetSerializedData(DB_SUBSYSTEM* r, const char* caller, CALDB_SDOP* op,
                                          char** payload, uint32_t* length) {
  if (payload == nullptr || length == nullptr) return -1;
  *payload = nullptr;
  *length = 0;
  if (op == nullptr) return 0;
  if (r == nullptr) r = gpCalDB;
  switch (op->iOp) {
    case CALDB_SDOP_READCALPROPS:
      return ReadCalProps(r, op, payload, length);
    case CALDB_SDOP_DELETECALPROPS:
      return ovk5_local_DeleteCalProps(r, Arg(op, "iCalid"), nullptr);
    case CALDB_SDOP_WRITECALPROPS:
      return WriteCalProps(r, op);
    case CALDB_SDOP_READCOMPONENT:
      return ReadComponent(r, op, payload, length);
    case CALDB_SDOP_WRITECOMPONENT:
      return WriteComponent(r, op);
    case CALDB_SDOP_DELETECOMPONENT:
      return DeleteComponent(r, const_cast<char*>(caller), op);
    case CALDB_SDOP_QUERYCOMPONENTS:
      return QueryComponents(r, op, payload, length);
    case CALDB_SDOP_QUERYCALENDARS:
      return QueryCalendars(r, op, payload, length);
    case CALDB_SDOP_SEARCHCALPROPS:
      return SearchCalProps(r, op, payload, length);
    case CALDB_SDOP_QUERYDELETELOG:
      return QueryDeleteLog(r, op, payload, length);
    case CALDB_SDOP_GETSERVERTIME:
      return ServerTime(payload, length);
    case CALDB_SDOP_LOGIN:
      return Echo(op, payload, length);
    default:
      return 0;
  }
}
