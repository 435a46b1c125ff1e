// storeprobe: scheduling-queue entries, iMIP publishing and the delete log.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "deletelog.h"
#include "dbutdumps.h"
#include "gse.h"
#include "rig.h"
#include "smtp.h"
#include "strarray.h"

using rig::Out;

namespace {

const char kDefaultCalId[] = "storeprobe-queue";
const char kDefaultUid[] = "abc123";
const int kPage = 100;

bool Digits(const char* w) {
  if (w == nullptr || *w == '\0') return false;
  for (const char* p = w; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The key of the queue commands: false after a message.
struct Key {
  int32_t scheduled = 0;
  int32_t offset = 0;
  std::string calid = kDefaultCalId;
  std::string uid = kDefaultUid;
  int32_t rid = 0;
  uint32_t sequence = 0;
};

enum class TimeRule { kSecondsOrDate, kDateOrNow, kZeroOrDate };

bool ParseTime(const char* w, TimeRule rule, int32_t* out) {
  if (rule == TimeRule::kSecondsOrDate && Digits(w)) {
    *out = static_cast<int32_t>(strtol(w, nullptr, 10));
    return true;
  }
  if (rule == TimeRule::kZeroOrDate && strcmp(w, "0") == 0) {
    *out = 0;
    return true;
  }
  time_t t = calcmd_ParseDate(w);
  if (t < 1) {
    if (rule == TimeRule::kDateOrNow) {
      *out = static_cast<int32_t>(time(nullptr));
      return true;
    }
    Out("bad date: %s\n", w);
    return false;
  }
  *out = static_cast<int32_t>(t);
  return true;
}

bool ParseKey(char** argv, TimeRule rule, bool offset_optional, Key* key) {
  const char* t = rig::Word(argv, 1);
  if (t == nullptr) {
    Out(rule == TimeRule::kZeroOrDate ? "you must supply the schedule time (the queue key)\n"
                                      : "you must supply the trigger datetime (the queue key)\n");
    return false;
  }
  if (!ParseTime(t, rule, &key->scheduled)) return false;
  const char* o = rig::Word(argv, 2);
  if (o == nullptr) {
    if (offset_optional) return true;
    Out("you must supply the offset (the queue key)\n");
    return false;
  }
  if (sscanf(o, "%d", &key->offset) != 1) {
    Out("bad iOffset: %s\n", o);
    return false;
  }
  if (const char* c = rig::Word(argv, 3)) key->calid = c;
  if (const char* u = rig::Word(argv, 4)) key->uid = u;
  const char* r = rig::Word(argv, 5);
  if (r != nullptr && strcmp(r, "0") != 0) {
    TimeRule rid_rule = rule == TimeRule::kSecondsOrDate ? rule : TimeRule::kZeroOrDate;
    if (!ParseTime(r, rid_rule, &key->rid)) return false;
  }
  const char* s = rig::Word(argv, 6);
  if (s != nullptr && calcmd_SetUINT32(s, &key->sequence) != 0) {
    Out("bad sequence number: %s\n", s);
    return false;
  }
  return true;
}

CALDB_GSE_QUERYINFO QueryFor(const Key& key) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = key.scheduled;
  q.iOffset = key.offset;
  q.pCalID = const_cast<char*>(key.calid.c_str());
  q.pUID = const_cast<char*>(key.uid.c_str());
  q.dtRecurrenceID = key.rid;
  q.iSequence = key.sequence;
  return q;
}

CALDB_GSE_QUERYINFO QueryForEntry(const CALDB_GSE_ENTRY* e) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = e->scheduled;
  q.iOffset = e->offset;
  q.pCalID = e->calid;
  q.pUID = e->uid;
  q.dtRecurrenceID = e->rid;
  q.iSequence = e->sequence;
  return q;
}

int QueryPage(int start, int count, array_t** out) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iFirstIndex = start;
  q.iMaxCount = count;
  return caldb_QueryGseEntries(nullptr, &q, out);
}

// The delete-log commands' word checks: 0, or 3 after the message and the usage.
int DeleteLogWords(char** argv, const char* usage, const char** uid, int* type) {
  *uid = rig::Word(argv, 1);
  const char* t = rig::Word(argv, 2);
  const char* problem = nullptr;
  if (*uid == nullptr || strcmp(*uid, "*") == 0)
    problem = "Null UID\n";
  else if (t == nullptr)
    problem = "Null component type\n";
  else if ((*type = atoi(t)) < 1 || *type > 4)
    problem = "Invalid component type\n";
  if (problem == nullptr) return 0;
  Out("%s", problem);
  Out("%s", usage);
  return 3;
}

const char kComponentTypes[] =
    "        COMP_TYPE = <1 - EVENT | 2 - TODO | 3 - RECURRING_EVENT | 4 - RECURRING_TODO >\n";

int StoreType(int type) {
  static const int kTypes[] = {0, CALDB_COMP_EVENT, CALDB_COMP_TODO, CALDB_COMP_RECURRING_EVENT,
                               CALDB_COMP_RECURRING_TODO};
  return kTypes[type];
}

bool NeedDeleteLogCalendar() {
  if (gStoreProbe.pCurCalProps != nullptr) return true;
  Out("There is no current calendar, please select one (use ReadDeleteLog - rdl)\n");
  return false;
}

int32_t RidWord(char** argv, int i) {
  const char* w = rig::Word(argv, i);
  if (w == nullptr) return 0;
  time_t t = calcmd_ParseDate(w);
  return t > 0 ? static_cast<int32_t>(t) : 0;
}

const char* OrNull(const char* s) { return s != nullptr ? s : "(null)"; }

}  // namespace

extern "C" int rig_PrintGseEntry(CALDB_GSE_ENTRY* e) {
  Out("iType            = %s\n", dbut_GetComponentTypeString(e->type));
  Out("dtScheduleTime   = %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(e->scheduled)));
  Out("iOffset          = %ld\n", static_cast<long>(e->offset));
  Out("dtCreated        = %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(e->created)));
  Out("iComponentState  = %s %s\n", caldb_GetCompStateMethodString(e->state),
      caldb_GetCompStateStateString(e->state));
  Out("dbType           = %s\n", dbut_GetDBTypeString(e->dbtype));
  Out("pCalID           = %s\n", OrNull(e->calid));
  Out("pUID             = %s\n", OrNull(e->uid));
  Out("dtRecurrenceID   = %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(e->rid)));
  Out("iSequence        = %lu\n", static_cast<unsigned long>(e->sequence));
  Out("iRecurrenceCount = %lu\n", static_cast<unsigned long>(e->rcount));
  if (e->rcount != 0 && e->rids != nullptr) {
    Out("pdtRecurrenceID  =");
    for (uint32_t i = 0; i < e->rcount; ++i) {
      Out(" %lu", static_cast<unsigned long>(static_cast<uint32_t>(e->rids[i])));
      if (i > 0 && i % 5 == 0) Out("\n                  ");
    }
    Out("\n");
  }
  Out("pUPN             = %s\n", OrNull(e->upn));
  Out("pDestCalID       = %s\n", OrNull(e->destcalid));
  Out("pComment         = %s\n", OrNull(e->comment));
  if (e->component != nullptr) {
    Out("pComp starts here: ***********\n");
    if (e->component->type == CALDB_COMP_TODO || e->component->type == CALDB_COMP_RECURRING_TODO)
      dbut_PrintToDoDetails(reinterpret_cast<CALDB_VTODO*>(e->component), nullptr, fd_stdout);
    else
      dbut_PrintEventDetails(reinterpret_cast<CALDB_VEVENT*>(e->component), nullptr, fd_stdout);
    Out("pComp ends here:   ***********\n");
  } else {
    Out("pComp            = (null)\n");
  }
  Out("------------------------------\n");
  return 0;
}

extern "C" int rig_AddGseEntry(char** argv, int32_t, int32_t) {
  Key key;
  if (!ParseKey(argv, TimeRule::kDateOrNow, false, &key)) return 1;
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  if (e == nullptr) return 12;
  e->scheduled = key.scheduled;
  e->offset = key.offset;
  e->calid = strdup(key.calid.c_str());
  e->uid = strdup(key.uid.c_str());
  e->rid = key.rid;
  e->sequence = key.sequence;
  const char* dbtype = rig::Word(argv, 7);
  e->dbtype = rig::Same(dbtype, "ToDo") ? 15001 : rig::Same(dbtype, "Extra") ? 15006 : 15000;
  e->state = 0;
  if (rig::Word(argv, 8) != nullptr) {
    int rc = SetComponentState(argv[8], rig::Word(argv, 9), &e->state);
    if (rc != 0) {
      caldb_FreeGseEntry(&e);
      return rc;
    }
  }
  const char* dest = rig::Word(argv, 10);
  e->destcalid = strdup(dest != nullptr ? dest : "(NULL)");
  if (rig::Word(argv, 11) != nullptr) e->comment = strdup(rig::RestOfLine(11));
  e->type = CALDB_COMP_GSE;
  e->created = static_cast<int32_t>(time(nullptr));
  int rc = caldb_WriteGseEntry(nullptr, nullptr, e);
  if (rc != 0)
    Out("caldb_WriteGseEntry returned error: %d\n", rc);
  else
    Out("successfully wrote entry\n");
  caldb_FreeGseEntry(&e);
  return rc;
}

extern "C" int rig_ReadGseEntry(char** argv, int32_t, int32_t) {
  Key key;
  if (!ParseKey(argv, TimeRule::kSecondsOrDate, false, &key)) return 1;
  CALDB_GSE_QUERYINFO q = QueryFor(key);
  CALDB_GSE_ENTRY* e = nullptr;
  int rc = caldb_ReadGseEntry(nullptr, &q, &e);
  if (rc != 0 || e == nullptr) {
    Out("Error from caldb_ReadGseEntry: %d\n", rc);
    return rc;
  }
  rig_PrintGseEntry(e);
  caldb_FreeGseEntry(&e);
  return 0;
}

extern "C" int rig_DeleteGseEntry(char** argv, int32_t, int32_t) {
  const char* t = rig::Word(argv, 1);
  bool all = t != nullptr && strcmp(t, "0") == 0;
  Key key;
  if (!ParseKey(argv, TimeRule::kSecondsOrDate, all, &key)) return 1;
  int rc = 0;
  if (!all) {
    CALDB_GSE_QUERYINFO q = QueryFor(key);
    rc = caldb_DeleteGseEntry(nullptr, &q);
  } else {
    for (;;) {
      array_t* list = nullptr;
      int qrc = QueryPage(0, kPage, &list);
      unsigned count = list != nullptr ? array_count(list) : 0;
      for (unsigned i = count; i-- > 0;) {
        auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
        CALDB_GSE_QUERYINFO q = QueryForEntry(e);
        rc = caldb_DeleteGseEntry(nullptr, &q);
      }
      caldb_FreeList(&list, CALDB_COMP_GSE);
      if (qrc != 0 || count == 0 || rc != 0) break;
    }
  }
  if (rc != 0)
    Out("Error from caldb_DeleteGseEntry: %d\n", rc);
  else
    Out("Successfully deleted %s\n", all ? "all entries" : "entry");
  return rc;
}

extern "C" int rig_QueryGseEntriesByPosition(char** argv, int32_t, int32_t) {
  const char* s = rig::Word(argv, 1);
  const char* c = rig::Word(argv, 2);
  if (s == nullptr || c == nullptr) {
    Out("You must supply the starting position and count:\n");
    Out("qgebp 0 50\n");
    return 1;
  }
  uint32_t start = 0, count = 0;
  if (calcmd_SetUINT32(s, &start) != 0) {
    Out("bad start position number: %s\n", s);
    return 1;
  }
  if (calcmd_SetUINT32(c, &count) != 0) {
    Out("bad count number: %s\n", c);
    return 1;
  }
  array_t* list = nullptr;
  int rc = QueryPage(static_cast<int>(start), static_cast<int>(count), &list);
  if (rc != 0) {
    Out("Error from caldb_QueryGseEntries: %d\n", rc);
    caldb_FreeList(&list, CALDB_COMP_GSE);
    return rc;
  }
  unsigned n = list != nullptr ? array_count(list) : 0;
  Out("*** Total components retreived  = %lu ***\n", static_cast<unsigned long>(n));
  for (unsigned i = 0; i < n; ++i)
    rig_PrintGseEntry(static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i)));
  caldb_FreeList(&list, CALDB_COMP_GSE);
  return 0;
}

extern "C" int rig_FetchGse(char** argv, int32_t, int32_t) {
  Key key;
  if (!ParseKey(argv, TimeRule::kZeroOrDate, false, &key)) return 1;
  if (key.scheduled == 0) {
    bool found = false;
    for (int start = 0; !found; start += kPage) {
      array_t* list = nullptr;
      int rc = QueryPage(start, kPage, &list);
      if (rc != 0) {
        Out("Error from caldb_QueryGseEntries: %d\n", rc);
        caldb_FreeList(&list, CALDB_COMP_GSE);
        return 2;
      }
      unsigned count = list != nullptr ? array_count(list) : 0;
      for (unsigned i = 0; i < count && !found; ++i) {
        auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
        if (rig::Same(e->calid, key.calid.c_str()) && rig::Same(e->uid, key.uid.c_str()) &&
            e->rid == key.rid && e->sequence == key.sequence) {
          key.scheduled = e->scheduled;
          found = true;
        }
      }
      caldb_FreeList(&list, CALDB_COMP_GSE);
      if (count < static_cast<unsigned>(kPage)) break;
    }
  }
  CALDB_GSE_QUERYINFO q = QueryFor(key);
  CALDB_GSE_ENTRY* e = nullptr;
  int rc = caldb_ReadGseEntry(nullptr, &q, &e);
  if (rc != 0 || e == nullptr) {
    Out("Error from caldb_ReadGseEntry: %d\n", rc);
    return rc;
  }
  rig_PrintGseEntry(e);
  rig_SetCurrentGse(e);
  rig_SetCurrentEvent(nullptr);
  gStoreProbe.bGseFetched = 1;
  return 0;
}

extern "C" int rig_SetGseProperty(char** argv, int32_t, int32_t) {
  CALDB_GSE_ENTRY* e = gStoreProbe.pCurGse;
  if (e == nullptr) {
    Out("There is no current GSE event. Use fgse to select one.\n");
    return 1;
  }
  for (int i = 1; argv[i] != nullptr; ++i) {
    const char* w = argv[i];
    const char* eq = strchr(w, '=');
    const char* v = eq != nullptr ? eq + 1 : "";
    if (strncasecmp(w, "COMMENT=", 8) == 0) {
      rig::Replace(&e->comment, v);
    } else if (strncasecmp(w, "UPN=", 4) == 0) {
      rig::Replace(&e->upn, v);
    } else if (strncasecmp(w, "SEQ=", 4) == 0) {
      if (calcmd_SetUINT32(v, &e->sequence) != 0) {
        Out("bad sequence number: %s\n", v);
        return 1;
      }
    } else if (strncasecmp(w, "RID=", 4) == 0) {
      auto* rids = static_cast<int32_t*>(realloc(e->rids, (e->rcount + 1) * sizeof(int32_t)));
      if (rids == nullptr) return 12;
      e->rids = rids;
      auto* words = static_cast<uint32_t*>(realloc(e->words, (e->rcount + 1) * sizeof(uint32_t)));
      if (words == nullptr) return 12;
      e->words = words;
      e->rids[e->rcount] = static_cast<int32_t>(calcmd_ParseDate(v));
      e->words[e->rcount] = e->sequence;
      ++e->rcount;
    }
  }
  return 0;
}

extern "C" int rig_StoreGse(char**, int32_t, int32_t) {
  CALDB_GSE_ENTRY* e = gStoreProbe.pCurGse;
  if (e == nullptr) {
    Out("Error: No GSE entry in cache!");
    return 2;
  }
  CALDB_GSE_QUERYINFO q = QueryForEntry(e);
  int rc = caldb_DeleteGseEntry(nullptr, &q);
  if (rc != 0) {
    Out("Error: caldb_DeleteGseEntry failed! schtime=%ld offset=%ld calid=%s uid=%s rid=%ld "
        "seq=%ld",
        static_cast<long>(e->scheduled), static_cast<long>(e->offset), OrNull(e->calid),
        OrNull(e->uid), static_cast<long>(e->rid), static_cast<long>(e->sequence));
    return 2;
  }
  CALDB_VEVENT* event = gStoreProbe.pCurEvent;
  uint32_t saved_state = 0;
  CALDB_COMPONENT* saved_comp = e->component;
  if (event != nullptr) {
    saved_state = event->comp.state;
    event->comp.state = e->state;
    e->component = &event->comp;
  }
  if (e->scheduled == static_cast<int32_t>(time(nullptr))) ++e->scheduled;
  rc = caldb_WriteGseEntry(nullptr, nullptr, e);
  if (event != nullptr) event->comp.state = saved_state;
  if (rc != 0) {
    if (event != nullptr) e->component = saved_comp;
    Out("Error: caldb_WriteGseEntry failed! schtime=%ld offset=%ld calid=%s uid=%s rid=%ld "
        "seq=%ld",
        static_cast<long>(e->scheduled), static_cast<long>(e->offset), OrNull(e->calid),
        OrNull(e->uid), static_cast<long>(e->rid), static_cast<long>(e->sequence));
    return 2;
  }
  if (event != nullptr) {
    // The entry owns the event now; the one it held before goes.
    caldb_FreeComponent(&saved_comp);
    gStoreProbe.pCurEvent = nullptr;
  }
  caldb_FreeGseEntry(&gStoreProbe.pCurGse);
  gStoreProbe.bGseFetched = 0;
  return 0;
}

extern "C" int rig_PublishEvent(char** argv, int32_t, int32_t) {
  if (!gStoreProbe.bAlarmsEnabled) {
    Out("You must enable alarms first, see the ea command\n");
    return 1;
  }
  if (gStoreProbe.pCurEvent == nullptr) {
    Out("There is no current event. Use fe to select one.\n");
    return 2;
  }
  if (rig::Word(argv, 1) == nullptr) {
    Out("you must supply at least one recipient\n");
    return 1;
  }
  array_t* recipients = nullptr;
  for (int i = 1; argv[i] != nullptr; ++i)
    if (!rig::AppendString(&recipients, argv[i])) break;
  int rc = smtp_IMIP_PublishEvent(gStoreProbe.pCurEvent, recipients);
  if (rc != 0)
    Out("smtp_IMIP_PublishEvent returned error: %d\n", rc);
  else
    Out("successfully sent a publish event message\n");
  strarray_free_and_destroy(&recipients);
  return rc;
}

extern "C" int rig_DeleteDeletelogEntry(char** argv, int32_t, int32_t) {
  if (!NeedDeleteLogCalendar()) return 1;
  const char* uid = nullptr;
  int type = 0;
  std::string usage = std::string("Usage:  ddle UID COMP_TYPE [RID]\n") + kComponentTypes;
  if (int rc = DeleteLogWords(argv, usage.c_str(), &uid, &type)) return rc;
  dbut_OpenDB(gDBut, 0);
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = 9006;
  q.pCalID = gStoreProbe.pszCurCalId != nullptr ? gStoreProbe.pszCurCalId
                                                : gStoreProbe.pCurCalProps->calid;
  q.pUID = const_cast<char*>(uid);
  q.dtRecurrenceID = RidWord(argv, 3);
  q.iType = static_cast<uint32_t>(StoreType(type));
  int rc = caldb_QueryDeleteLogEntries(nullptr, gStoreProbe.pCurCalProps, &q, nullptr);
  if (rc == 0) {
    if (q.iCount > 0)
      Out("Number of entries deleted: %d\n", static_cast<int>(q.iCount));
    else
      Out("No entry deleted\n");
  } else if (rc == 10000) {
    Out("That entry was not found\n");
  } else {
    Out("Error from caldb_QueryDeleteLogEntries: %d\n", rc);
  }
  dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_FetchDeletelogEntry(char** argv, int32_t, int32_t) {
  if (!NeedDeleteLogCalendar()) return 1;
  const char* uid = nullptr;
  int type = 0;
  std::string usage = std::string("Usage:  fdle UID COMP_TYPE [RID]\n") + kComponentTypes;
  if (int rc = DeleteLogWords(argv, usage.c_str(), &uid, &type)) return rc;
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = 8006;
  q.pCalID = gStoreProbe.pszCurCalId != nullptr ? gStoreProbe.pszCurCalId
                                                : gStoreProbe.pCurCalProps->calid;
  q.pUID = const_cast<char*>(uid);
  q.dtRecurrenceID = RidWord(argv, 3);
  q.iType = static_cast<uint32_t>(StoreType(type));
  if (type >= 3) q.iFlags = CALDB_DELETELOG_RECURRING;
  array_t* list = nullptr;
  int rc = caldb_QueryDeleteLogEntries(nullptr, gStoreProbe.pCurCalProps, &q, &list);
  if (rc == 0) {
    if (list != nullptr && array_count(list) > 0) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, 0));
      if (c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT)
        dbut_PrintEventDetails(reinterpret_cast<CALDB_VEVENT*>(c), gStoreProbe.pCurCalProps,
                               fd_stdout);
      else
        dbut_PrintToDoDetails(reinterpret_cast<CALDB_VTODO*>(c), gStoreProbe.pCurCalProps,
                              fd_stdout);
    } else {
      Out("No entry found\n");
    }
  } else if (rc == 10000) {
    Out("That entry was not found\n");
  } else {
    Out("Error from caldb_QueryDeleteLogEntries: %d\n", rc);
  }
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  return rc;
}

extern "C" int rig_ReadDeletelog(char** argv, int32_t, int32_t) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr && gStoreProbe.pCurCalProps == nullptr) {
    Out("Null relative CalID.\n");
    return 1;
  }
  dbut_OpenDB(gDBut, 0);
  if (calid != nullptr) {
    CALDB_CALPROPS* cal = nullptr;
    if (caldb_ReadCalProps(nullptr, calid, &cal) != 0 || cal == nullptr) {
      Out("Could not find calendar: %s\n", calid);
      dbut_CloseDB(gDBut);
      return 1;
    }
    Out("Found it!\n");
    rig_SetCurrentCalendar(cal, calid);
  }
  rig_PrintCalProps(gStoreProbe.pCurCalProps, 1, 0);
  static const int kTypes[] = {CALDB_COMP_EVENT, CALDB_COMP_RECURRING_EVENT, CALDB_COMP_TODO,
                               CALDB_COMP_RECURRING_TODO};
  for (int type : kTypes) {
    CALDB_DELETELOG_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.iQueryID = 8005;
    q.pCalID = gStoreProbe.pCurCalProps->calid;
    q.iType = static_cast<uint32_t>(type);
    array_t* list = nullptr;
    caldb_QueryDeleteLogEntries(nullptr, gStoreProbe.pCurCalProps, &q, &list);
    void* print = reinterpret_cast<void*>(1);
    if (type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT)
      rig_PrintEventList(list, print, 0.0, nullptr);
    else
      rig_PrintToDoList(list, print, 0.0, nullptr);
    caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  }
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" int rig_StoreDeletelogEntry(char** argv, int32_t, int32_t) {
  if (!NeedDeleteLogCalendar()) return 1;
  const char* uid = nullptr;
  int type = 0;
  const char* usage =
      "Usage:  sdle  uid comp_type [RID=r] [CALID=c] [TIME=m] [START=s] [END=e]\n"
      "              {[RRULES=rrules] [RDATES=rdates] [EXRULES=exrules] [EXDATES=exdates]}*\n"
      "        comp_type = <1 - EVENT | 2 - TODO | 3 - RECURRING_EVENT | 4 - RECURRING_TODO >\n";
  if (int rc = DeleteLogWords(argv, usage, &uid, &type)) return rc;
  bool todo = type == 2 || type == 4;
  bool recurring = type >= 3;
  CALDB_COMPONENT* c = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
  if (c == nullptr) {
    Out("Error returned by caldb_NewComponent\n");
    return 12;
  }
  const char* calid = nullptr;
  for (int i = 3; argv[i] != nullptr; ++i) {
    const char* w = argv[i];
    const char* eq = strchr(w, '=');
    const char* v = eq != nullptr ? eq + 1 : "";
    auto date = [v] { return static_cast<int32_t>(calcmd_ParseDate(v)); };
    if (strncasecmp(w, "RID=", 4) == 0) {
      c->rid = date();
    } else if (strncasecmp(w, "CALID=", 6) == 0) {
      rig::Replace(&c->calid, v);
      calid = c->calid;
    } else if (strncasecmp(w, "TIME=", 5) == 0) {
      c->lastmod = date();
    } else if (strncasecmp(w, "START=", 6) == 0) {
      c->start = date();
    } else if (strncasecmp(w, "END=", 4) == 0) {
      if (todo)
        reinterpret_cast<CALDB_VTODO*>(c)->due = date();
      else
        reinterpret_cast<CALDB_VEVENT*>(c)->end = date();
    } else if (recurring && strncasecmp(w, "RRULES=", 7) == 0) {
      rig::AppendString(&c->rrules, v);
    } else if (recurring && strncasecmp(w, "RDATES=", 7) == 0) {
      rig::AppendString(&c->rdates, v);
    } else if (recurring && strncasecmp(w, "EXRULES=", 8) == 0) {
      rig::AppendString(&c->exrules, v);
    } else if (recurring && strncasecmp(w, "EXDATES=", 8) == 0) {
      rig::AppendString(&c->exdates, v);
    }
  }
  dbut_OpenDB(gDBut, 0);
  CALDB_CALPROPS* cal = gStoreProbe.pCurCalProps;
  CALDB_CALPROPS* read = nullptr;
  if (calid != nullptr) {
    if (caldb_ReadCalProps(nullptr, calid, &read) != 0 || read == nullptr) {
      Out("Could not find calendar: %s\n", calid);
      caldb_FreeComponent(&c);
      dbut_CloseDB(gDBut);
      return 1;
    }
    Out("Found it!\n");
    cal = read;
  }
  rig_PrintCalProps(cal, 1, 0);
  if (c->calid == nullptr)
    c->calid = strdup(gStoreProbe.pszCurCalId != nullptr ? gStoreProbe.pszCurCalId : cal->calid);
  if (c->uid == nullptr) c->uid = strdup(uid);
  c->type = StoreType(type);
  int rc = caldb_WriteDeleteLogEntry(nullptr, cal, c);
  if (rc != 0)
    Out("caldb_WriteDeleteLogEntry failed: error %ld. for calid %s\n", static_cast<long>(rc),
        OrNull(cal->calid));
  else
    Out("Successfully wrote entry into the deletelog database for calid %s\n", OrNull(cal->calid));
  caldb_FreeComponent(&c);
  caldb_FreeCalProps(&read);
  dbut_CloseDB(gDBut);
  return rc;
}
