// storeprobe: tests of the calendar-database layer, times, ids and digests, the alarm
// queue listing, calendar deletion and searches, and the record comparators.
#include <arpa/inet.h>
#include <db.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <functional>
#include <string>

#include "calmd5.h"
#include "calprops.h"
#include "compfmt.h"
#include "dbenv.h"
#include "dbutlistings.h"
#include "rig.h"
#include "torvo.h"

using rig::Out;

namespace {

struct AlarmQueueRecord {
  uint8_t calhash[16];
  uint8_t uidhash[16];
  uint32_t rid;
  uint32_t type;
  std::string text;
};

int AcceptAll(const CALDB_CALPROPS*, CALDB_CALPROPS_QUERYDATA*) { return 1; }

// One pass/fail line.
void Line(const char* label, bool failed) { Out("%s %s\n", label, rig_PF(failed)); }

void FreeRoutineTest(bool null_pointer) {
  CALDB_ORGANIZER* o = nullptr;
  CALDB_ATTENDEE* at = nullptr;
  CALDB_ACE* ace = nullptr;
  CALDB_VALARM* al = nullptr;
  CALDB_COMPONENT* co = nullptr;
  array_t* list = nullptr;
  CALDB_VEVENT* ev = nullptr;
  CALDB_VTODO* td = nullptr;
  CALDB_CALPROPS* cp = nullptr;
  CALDB_GSE_ENTRY* gse = nullptr;
  array_t* cpl = nullptr;
  array_t* evl = nullptr;
  array_t* tdl = nullptr;
  const bool n = null_pointer;
  Line("caldb_FreeOrganizer", caldb_FreeOrganizer(n ? nullptr : &o) != 0);
  Line("caldb_FreeAttendee", caldb_FreeAttendee(n ? nullptr : &at) != 0);
  Line("caldb_FreeACE", caldb_FreeACE(n ? nullptr : &ace) != 0);
  Line("caldb_FreeAlarm", caldb_FreeAlarm(n ? nullptr : &al) != 0);
  Line("caldb_FreeComponent", caldb_FreeComponent(n ? nullptr : &co) != 0);
  Line("caldb_FreeList", caldb_FreeList(n ? nullptr : &list, 0) != 0);
  Line("caldb_FreeEvent", caldb_FreeEvent(n ? nullptr : &ev) != 0);
  Line("caldb_FreeToDo", caldb_FreeToDo(n ? nullptr : &td) != 0);
  Line("caldb_FreeCalProps", caldb_FreeCalProps(n ? nullptr : &cp) != 0);
  Line("caldb_FreeGseEntry", caldb_FreeGseEntry(n ? nullptr : &gse) != -1);
  Line("caldb_FreeCalPropsList", caldb_FreeCalPropsList(n ? nullptr : &cpl) != -1);
  Line("caldb_FreeEventList", caldb_FreeEventList(n ? nullptr : &evl) != 3);
  Line("caldb_FreeToDoList", caldb_FreeToDoList(n ? nullptr : &tdl) != 3);
}

int TimeCommand(char** argv, bool gmt) {
  const char* w = rig::Word(argv, 1);
  if (w == nullptr) {
    Out("You must supply the localtime\n");
    return 1;
  }
  uint32_t n = 0;
  if (calcmd_SetUINT32(w, &n) != 0) {
    Out("bad number: %s\n", w);
    return 1;
  }
  char text[128];
  if (gmt) {
    cal_strgmtime(text, sizeof text, "%b %d, %Y %H:%M:%S GMT  =  %Y%m%dT%H%M%SZ", n);
    Out("gmtime: %lu = %s\n", static_cast<unsigned long>(n), text);
  } else {
    cal_strtime(text, sizeof text, "%b %d, %Y %H:%M:%S  =   %Y%m%dT%H%M%S", n);
    Out("localtime: %lu = %s\n", static_cast<unsigned long>(n), text);
  }
  return 0;
}

int SetDisabled(char** argv, int on) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr) {
    Out(on ? "You must supply the name of a calendar to disable\n"
           : "You must supply the name of a calendar to enable\n");
    return 1;
  }
  int rc = dbut_SetDisableCalendar(gDBut, calid, on);
  if (rc != 0) {
    Out("dbut_SetDisableCalendar returned error: %d\n", rc);
    return 2;
  }
  Out(on ? "Calendar %s has been successfully disabled\n"
         : "Calendar %s has been successfully enabled\n",
      calid);
  return 0;
}

int MatchMode(const char* word) {
  static const char* const kModes[] = {"CONTAINS", "BEGINSWITH", "ENDSWITH", "EXACT"};
  for (int i = 0; i < 4; ++i)
    if (rig::Same(word, kModes[i])) return i;
  return -1;
}

int PrintCalendarMatches(int rc, array_t** list) {
  if (rc != 0) {
    Out("Error searching calprops: %d", rc);
    caldb_FreeCalPropsList(list);
    return 2;
  }
  if (*list != nullptr && array_count(*list) > 0) {
    rig_PrintCalPropsList(*list);
    Out("matches: %d\n", static_cast<int>(array_count(*list)));
  } else {
    Out("-- no matches --\n");
  }
  caldb_FreeCalPropsList(list);
  return 0;
}

// The value of an alarm-queue record: the component key, the type and a text.
bool DecodeAlarmRecord(const DBT& value, AlarmQueueRecord* out) {
  const auto* p = static_cast<const uint8_t*>(value.data);
  if (value.size < 40) return false;
  memcpy(out->calhash, p, 16);
  memcpy(out->uidhash, p + 16, 16);
  uint32_t word;
  memcpy(&word, p + 32, 4);
  out->rid = ntohl(word);
  memcpy(&word, p + 36, 4);
  out->type = ntohl(word);
  out->text.clear();
  if (value.size > 40 && p[40] != 0)
    out->text.assign(reinterpret_cast<const char*>(p + 40),
                     strnlen(reinterpret_cast<const char*>(p + 40), value.size - 40));
  return true;
}

int ScanAlarmQueue(DB_SUBSYSTEM* db) {
  DBC* cursor = nullptr;
  int rc = db != nullptr && db->pAlarmsDB != nullptr
               ? db->pAlarmsDB->cursor(db->pAlarmsDB, nullptr, &cursor, 0)
               : EINVAL;
  if (rc != 0) {
    Out("Could not get a cursor to the alarm db: error = %d\n", rc);
    return 1;
  }
  uint8_t keybuf[24];
  for (;;) {
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    key.data = keybuf;
    key.ulen = sizeof keybuf;
    key.flags = DB_DBT_USERMEM;
    value.flags = DB_DBT_MALLOC;
    rc = cursor->get(cursor, &key, &value, DB_NEXT);
    if (rc != 0) {
      // A get can fail after it copied the record out.
      free(value.data);
      break;
    }
    auto* record = new (std::nothrow) AlarmQueueRecord();
    if (record == nullptr) {
      Out("Error allocating alarm queue record\n");
      free(value.data);
      rc = 12;
      break;
    }
    if (!DecodeAlarmRecord(value, record)) {
      Out("Error deserializing alarm queue record: %d\n", -1);
    } else {
      uint32_t trigger, last;
      memcpy(&trigger, keybuf, 4);
      memcpy(&last, keybuf + 20, 4);
      trigger = ntohl(trigger);
      last = ntohl(last);
      char digest[33], cal[33], uid[33], when[128];
      dbut_strMD5Hash(keybuf + 4, digest);
      dbut_strMD5Hash(record->calhash, cal);
      dbut_strMD5Hash(record->uidhash, uid);
      Out("Alarm Key: %lu-%s-%lu\n", static_cast<unsigned long>(trigger), digest,
          static_cast<unsigned long>(last));
      cal_strtime(when, sizeof when, "%b %d, %Y %H:%M:%S", trigger);
      Out("%s ", when);
      bool event = record->type == 3;
      Out("%s-Key=%s-", event ? "Event" : "To-do", cal);
      Out("%s-%lu\n", uid, static_cast<unsigned long>(record->rid));
      // The component key, as the component databases store it.
      uint8_t keybytes[36];
      memcpy(keybytes, record->calhash, 16);
      memcpy(keybytes + 16, record->uidhash, 16);
      uint32_t rid_be = htonl(record->rid);
      memcpy(keybytes + 32, &rid_be, 4);
      DBT ckey, cdata;
      memset(&ckey, 0, sizeof ckey);
      memset(&cdata, 0, sizeof cdata);
      ckey.data = keybytes;
      ckey.size = ckey.ulen = sizeof keybytes;
      ckey.flags = DB_DBT_USERMEM;
      if (event) {
        CALDB_VEVENT* ev = nullptr;
        if (caldb_ReadEventCore(nullptr, &ckey, &cdata, 0, &ev) == 0 && ev != nullptr) {
          Out("Found it!  UID = %s  -  Summary: %s\n", ev->comp.uid, ev->comp.summary);
          caldb_FreeEvent(&ev);
        }
      } else {
        CALDB_VTODO* td = nullptr;
        if (caldb_ReadToDoCore(nullptr, &ckey, &cdata, 0, &td) == 0 && td != nullptr) {
          Out("Found it!  UID = %s  -  Summary: %s\n", td->comp.uid, td->comp.summary);
          caldb_FreeToDo(&td);
        }
      }
    }
    Out("---------------------------------------------------------------------------\n");
    delete record;
    free(value.data);
  }
  cursor->close(cursor);
  return rc == DB_NOTFOUND ? 0 : rc;
}

template <class T>
int CompareLists(const array_t* a, const array_t* b, int (*compare)(const T*, const T*)) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (array_count(a) != array_count(b)) return 1;
  for (unsigned i = 0; i < array_count(a); ++i)
    if (compare(static_cast<const T*>(array_elementat(a, i)),
                static_cast<const T*>(array_elementat(b, i))) != 0)
      return 1;
  return 0;
}

}  // namespace

extern "C" const char* rig_PF(int failed) { return failed == 0 ? "passed" : "failed"; }

extern "C" int rig_GmTime(char** argv, int32_t, int32_t) { return TimeCommand(argv, true); }

extern "C" int rig_LocalTime(char** argv, int32_t, int32_t) { return TimeCommand(argv, false); }

extern "C" int rig_Time(char**, int32_t, int32_t) {
  time_t now = time(nullptr);
  Out("clock is now: %ul\n", static_cast<unsigned>(now));
  struct tm tm;
  char text[128];
  mtlocaltime(&now, &tm);
  strftime(text, sizeof text, "local time: %b %d, %Y %H:%M:%S\n", &tm);
  Out("%s", text);
  mtgmtime(&now, &tm);
  strftime(text, sizeof text, "UTC:        %b %d, %Y %H:%M:%S ZULU\n", &tm);
  Out("%s", text);
  return 0;
}

extern "C" int rig_GenerateUid(char** argv, int32_t a1, int32_t) {
  uint32_t n = 1;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &n) != 0) n = 1;
  if (n == 0) n = 1;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char guid[16];
    memset(guid, 0, sizeof guid);
    caldb_GenerateGUID(reinterpret_cast<CALDB_GUID*>(guid));
    char text[64];
    cal_strguid(text, sizeof text, guid);
    Out("%s %s\n", a1 != 0 ? "[i]" : "", text);
  }
  return 0;
}

extern "C" int rig_GenerateHash(char** argv, int32_t, int32_t) {
  char text[4096];
  snprintf(text, sizeof text, "%s", rig::RestOfLine(1));
  uint8_t digest[16];
  dbut_MD5Hash(text, digest);
  std::string out;
  char hex[8];
  for (uint8_t b : digest) {
    snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  Out("%s <=> \"%s\"\n", out.c_str(), text);
  Out("decimal bytes: ");
  for (uint8_t b : digest) Out("%u ", static_cast<unsigned>(b));
  Out("\n");
  (void)argv;
  return 0;
}

extern "C" int rig_FmtEventDetail(char** argv, int32_t, int32_t) {
  if (gStoreProbe.pCurEvent == nullptr) {
    Out("No event is current\n");
    return 2;
  }
  static char text[10000];
  const char* format = rig::Word(argv, 1);
  cal_strvevent(text, sizeof text, format != nullptr ? format : "", gStoreProbe.pCurEvent);
  Out("%s\n", text);
  return 0;
}

extern "C" int rig_PlugInTest(char**, int32_t, int32_t) {
  Out("Plug-in test\n");
  caldb_EnablePluginTest();
  struct Case {
    const char* name;
    int expected;
    std::function<int()> call;
  };
  void* db = nullptr;
  const Case cases[] = {
      {"caldb_CloseDB", -1, [] { return caldb_CloseDB(nullptr); }},
      {"caldb_NewCalProps", -1, [] { return caldb_NewCalProps(nullptr, nullptr, nullptr); }},
      {"caldb_DeleteCalProps", -1, [] { return caldb_DeleteCalProps(nullptr, nullptr); }},
      {"caldb_DeleteDB", -1, [] { return caldb_DeleteDB(nullptr); }},
      {"caldb_DeleteEvent", -1,
       [] { return caldb_DeleteEvent(nullptr, nullptr, nullptr, 0, 0, nullptr); }},
      {"caldb_QueryComponents", 3,
       [] { return caldb_QueryComponents(nullptr, nullptr, 0, nullptr, nullptr); }},
      {"caldb_ReadEvent", -1, [] { return caldb_ReadEvent(nullptr, nullptr, nullptr, 0, 0, nullptr); }},
      {"caldb_ReadCalProps", -1, [] { return caldb_ReadCalProps(nullptr, nullptr, nullptr); }},
      {"caldb_LinkEvent", -1,
       [] { return caldb_LinkEvent(nullptr, nullptr, nullptr, 0, nullptr, 0); }},
      {"caldb_LinkToDo", -1, [] { return caldb_LinkToDo(nullptr, nullptr, nullptr, 0, nullptr, 0); }},
      {"caldb_StartServerAlarmDispatch", -1,
       [] { return caldb_StartServerAlarmDispatch(nullptr, nullptr, 0, nullptr); }},
      {"caldb_StopServerAlarmDispatch", -1, [] { return caldb_StopServerAlarmDispatch(nullptr); }},
      {"caldb_OpenDB", -1, [&db] { return caldb_OpenDB(0, 0, nullptr, &db); }},
      {"caldb_GetDBVersion", -1, [] { return caldb_GetDBVersion(nullptr, nullptr, 0); }},
      {"caldb_GetDBPluginVersion", -1, [] { return caldb_GetDBPluginVersion(nullptr, nullptr, 0); }},
      {"caldb_ReloadPrefs", -1, [] { return caldb_ReloadPrefs(nullptr); }},
      {"caldb_InitStatCounts", -1, [] { return caldb_InitStatCounts(nullptr); }},
      {"caldb_GetStats", -1, [] { return caldb_GetStats(nullptr, nullptr, 0); }},
      {"caldb_WriteCalProps", -1, [] { return caldb_WriteCalProps(nullptr, nullptr, 0); }},
      {"caldb_WriteEvent", -1, [] { return caldb_WriteEvent(nullptr, nullptr, nullptr, 0); }},
      {"caldb_WriteComponent", -1, [] { return caldb_WriteComponent(nullptr, nullptr, nullptr, 0); }},
      {"caldb_ReadComponent", -1,
       [] { return caldb_ReadComponent(nullptr, nullptr, 0, nullptr, 0, 0, nullptr); }},
      {"caldb_WriteGseEntry", -1, [] { return caldb_WriteGseEntry(nullptr, nullptr, nullptr); }},
      {"caldb_ReadGseEntry", -1, [] { return caldb_ReadGseEntry(nullptr, nullptr, nullptr); }},
      {"caldb_DeleteGseEntry", -1, [] { return caldb_DeleteGseEntry(nullptr, nullptr); }},
      {"caldb_QueryGseEntries", -1, [] { return caldb_QueryGseEntries(nullptr, nullptr, nullptr); }},
      {"caldb_ReadEventCore", -1,
       [] { return caldb_ReadEventCore(nullptr, nullptr, nullptr, 0, nullptr); }},
      {"caldb_ReadToDoCore", -1,
       [] { return caldb_ReadToDoCore(nullptr, nullptr, nullptr, 0, nullptr); }},
      {"caldb_ScanCalProps", -1, [] { return caldb_ScanCalProps(nullptr, nullptr, nullptr, nullptr); }},
      {"caldb_QueryCalendars", -1,
       [] { return caldb_QueryCalendars(nullptr, 0, nullptr, nullptr); }},
      {"caldb_SearchCalProps", -1,
       [] { return caldb_SearchCalProps(nullptr, nullptr, 0, 0, 0, nullptr); }},
      {"caldb_DeleteToDo", -1,
       [] { return caldb_DeleteToDo(nullptr, nullptr, nullptr, 0, 0, nullptr); }},
      {"caldb_ReadToDo", -1, [] { return caldb_ReadToDo(nullptr, nullptr, nullptr, 0, 0, nullptr); }},
      {"caldb_WriteToDo", -1, [] { return caldb_WriteToDo(nullptr, nullptr, nullptr, 0); }},
      {"caldb_GetSerializedData", -1,
       [] { return caldb_GetSerializedData(nullptr, nullptr, nullptr, nullptr); }},
      {"caldb_DeserializeComponent", -1,
       [] { return caldb_DeserializeComponent(nullptr, nullptr, nullptr, 0, nullptr); }},
  };
  Line("caldb_GetCalDB", caldb_GetCalDB() != nullptr);
  for (const Case& c : cases) Line(c.name, c.call() != c.expected);
  Line("caldb_NewEvent", caldb_NewEvent() != nullptr);
  Line("caldb_NewToDo", caldb_NewToDo() != nullptr);
  Line("caldb_NewAlarm", caldb_NewAlarm() != nullptr);
  Line("caldb_NewOrganizer", caldb_NewOrganizer() != nullptr);
  Line("caldb_NewAttendee", caldb_NewAttendee() != nullptr);
  Line("caldb_NewACE", caldb_NewACE() != nullptr);
  Line("caldb_NewGseEntry", caldb_NewGseEntry() != nullptr);
  FreeRoutineTest(false);
  caldb_DisablePluginTest();
  return 0;
}

extern "C" int rig_NullPointerTest(char**, int32_t, int32_t) {
  Out("Null Pointer test\n");
  FreeRoutineTest(false);
  Out("Null Pointer to a Pointer test\n");
  FreeRoutineTest(true);
  return 0;
}

extern "C" int rig_InvalidComponentTest(char**, int32_t, int32_t) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>("bogusCal");
  CALDB_VEVENT event;
  CALDB_VTODO todo;
  CALDB_VALARM alarm;
  memset(&event, 0, sizeof event);
  memset(&todo, 0, sizeof todo);
  memset(&alarm, 0, sizeof alarm);
  array_t* alarms = array_new();
  if (alarms == nullptr) return 12;
  array_append(alarms, &alarm);
  const char* const kLabels[] = {"  bad dtCreated:  %s\n", "  bad dtEnd:  %s\n",
                                 "  bad dtModified:  %s\n", "  bad dtStamp:  %s\n",
                                 "  bad dtStart:  %s\n", "  bad dtRecurrenceID:  %s\n"};
  for (int pass = 0; pass < 2; ++pass) {
    bool is_todo = pass == 1;
    CALDB_COMPONENT* c = is_todo ? &todo.comp : &event.comp;
    Out(is_todo ? "Invalid ToDo test\n" : "Invalid Event test\n");
    int32_t* times[] = {&c->created, is_todo ? &todo.due : &event.end, &c->lastmod, &c->dtstamp,
                        &c->start, &c->rid};
    auto valid = [&] { return is_todo ? caldb_ValidToDo(&todo) : caldb_ValidEvent(&event); };
    for (int i = 0; i < 6; ++i) {
      *times[i] = -1;
      Out(kLabels[i], rig_PF(valid() != 0));
      if (i < 5) *times[i] = 0;
    }
    int rc = is_todo ? caldb_WriteToDo(nullptr, &cal, &todo, 0)
                     : caldb_WriteEvent(nullptr, &cal, &event, 0);
    Out(is_todo ? "  write bad todo:  %s\n" : "  write bad event:  %s\n", rig_PF(rc != 10002));
    c->rid = 0;
    c->state = 65535;
    alarm.trigger = 0;
    c->alarms = alarms;
    alarm.interval = -1;
    Out("  bad Alarm.dtDuration:  %s\n", rig_PF(valid() != 0));
    alarm.interval = 0;
    alarm.trigger = -1;
    Out("  bad Alarm.dtTrigger:  %s\n", rig_PF(valid() != 0));
    c->alarms = nullptr;
  }
  array_delete(alarms);
  return 0;
}

extern "C" int rig_ReadAlarmQueue(char**, int32_t, int32_t) {
  dbut_OpenDB(gDBut, 0);
  int rc = ScanAlarmQueue(static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB()));
  if (rc == 0) dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_SetRandomAlarmFlag(char** argv, int32_t, int32_t) {
  const char* w = rig::Word(argv, 1);
  if (w == nullptr) {
    Out("you must supply an 'on' or 'off' parameter\n");
    return 1;
  }
  gStoreProbe.bRandomAlarms = calcmd_OnOff(w);
  return 0;
}

extern "C" int rig_DeleteCalendar(char** argv, int32_t, int32_t) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr) {
    Out("You must supply the name of a calendar to delete\n");
    return 1;
  }
  int rc = dbut_DeleteCalendar(gDBut, calid);
  if (rc != 0) {
    Out("dbut_DeleteCalendar returned error: %d\n", rc);
    return 2;
  }
  Out("Calendar %s has been successfully removed\n", calid);
  return 0;
}

extern "C" int rig_DisableCalendar(char** argv, int32_t, int32_t) { return SetDisabled(argv, 1); }

extern "C" int rig_EnableCalendar(char** argv, int32_t, int32_t) { return SetDisabled(argv, 0); }

extern "C" int rig_SearchCalProps(char** argv, int32_t, int32_t) {
  int mode = MatchMode(rig::Word(argv, 1));
  if (mode < 0) {
    Out("bad match mode, must be one of: CONTAINS | BEGINSWITH | ENDSWITH | EXACT");
    return 1;
  }
  if (rig::Word(argv, 2) == nullptr) {
    Out("you must supply a string to match");
    return 2;
  }
  std::string text = rig::RestOfLine(2);
  dbut_OpenDB(gDBut, 0);
  array_t* list = nullptr;
  int rc = caldb_SearchCalProps(nullptr, text.c_str(), 7, static_cast<uint32_t>(mode), 999, &list);
  rc = PrintCalendarMatches(rc, &list);
  dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_SearchCalPropsCategories(char** argv, int32_t, int32_t) {
  if (rig::Word(argv, 1) == nullptr) {
    Out("you must supply a string to match");
    return 2;
  }
  std::string text = rig::RestOfLine(1);
  CALDB_CALPROPS_QUERYDATA query;
  memset(&query, 0, sizeof query);
  query.query = text.data();
  dbut_OpenDB(gDBut, 0);
  array_t* list = nullptr;
  int rc = caldb_QueryCalendars(nullptr, 5001, &query, &list);
  rc = PrintCalendarMatches(rc, &list);
  dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_FetchAllCalProps(array_t** out) {
  CALDB_CALPROPS_QUERYDATA query;
  memset(&query, 0, sizeof query);
  return caldb_ScanCalProps(nullptr, out, &query, AcceptAll);
}

extern "C" int RIG_STRCMP(const char* a, const char* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return strcmp(a, b);
}

extern "C" int core_CompareStringArrays(const array_t* a, const array_t* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (array_count(a) != array_count(b)) return 1;
  for (unsigned i = 0; i < array_count(a); ++i)
    if (RIG_STRCMP(static_cast<const char*>(array_elementat(a, i)),
                   static_cast<const char*>(array_elementat(b, i))) != 0)
      return 1;
  return 0;
}

extern "C" int core_CompareAlarm(const CALDB_VALARM* a, const CALDB_VALARM* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  if (a->trigger != b->trigger || a->interval != b->interval || a->action != b->action ||
      a->repeat != b->repeat)
    return 1;
  if (RIG_STRCMP(a->summary, b->summary) || RIG_STRCMP(a->description, b->description)) return 1;
  if (core_CompareStringArrays(a->recipients, b->recipients) ||
      core_CompareStringArrays(a->list1, b->list1) || core_CompareStringArrays(a->list2, b->list2))
    return 1;
  return 0;
}

extern "C" int core_CompareAlarmList(const array_t* a, const array_t* b) {
  return CompareLists<CALDB_VALARM>(a, b, core_CompareAlarm);
}

extern "C" int core_CompareOrganizer(const CALDB_ORGANIZER* a, const CALDB_ORGANIZER* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return RIG_STRCMP(a->caladdress, b->caladdress) || RIG_STRCMP(a->cn, b->cn) ||
                 RIG_STRCMP(a->dir, b->dir) || RIG_STRCMP(a->sentby, b->sentby) ||
                 RIG_STRCMP(a->language, b->language)
             ? 1
             : 0;
}

extern "C" int core_CompareAttendee(const CALDB_ATTENDEE* a, const CALDB_ATTENDEE* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  if (RIG_STRCMP(a->caladdress, b->caladdress) || RIG_STRCMP(a->cutype, b->cutype) ||
      RIG_STRCMP(a->cn, b->cn) || RIG_STRCMP(a->dir, b->dir) || RIG_STRCMP(a->sentby, b->sentby) ||
      RIG_STRCMP(a->role, b->role) || RIG_STRCMP(a->partstat_text, b->partstat_text) ||
      RIG_STRCMP(a->str1, b->str1))
    return 1;
  if (core_CompareStringArrays(a->members, b->members) ||
      core_CompareStringArrays(a->delegatedto, b->delegatedto) ||
      core_CompareStringArrays(a->delegatedfrom, b->delegatedfrom))
    return 1;
  if ((a->flags & CALDB_ATTENDEE_RSVP) != (b->flags & CALDB_ATTENDEE_RSVP)) return 1;
  return a->partstat != b->partstat ? 1 : 0;
}

extern "C" int core_CompareAttendeeList(const array_t* a, const array_t* b) {
  return CompareLists<CALDB_ATTENDEE>(a, b, core_CompareAttendee);
}

extern "C" int core_CompareEvents(const CALDB_VEVENT* a, const CALDB_VEVENT* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  const CALDB_COMPONENT& x = a->comp;
  const CALDB_COMPONENT& y = b->comp;
  if (x.start != y.start || a->end != b->end || x.rid != y.rid || x.sequence != y.sequence ||
      x.latitude != y.latitude || x.longitude != y.longitude)
    return 1;
  if (x.flags.priority != y.flags.priority || x.flags.startdate != y.flags.startdate ||
      (x.flags2 & CALDB_FLAGS2_ENDDATE) != (y.flags2 & CALDB_FLAGS2_ENDDATE) ||
      (x.flags2 & CALDB_FLAGS2_TRANSP) != (y.flags2 & CALDB_FLAGS2_TRANSP) ||
      x.flags.status != y.flags.status || x.flags.tombstone != y.flags.tombstone ||
      x.flags.reserved != y.flags.reserved)
    return 1;
  const char* const xs[] = {x.summary,  x.uid,      x.description, x.location,  x.url,
                            x.compclass, x.orgemail, x.charset,     x.language, x.starttzid,
                            a->endtzid};
  const char* const ys[] = {y.summary,  y.uid,      y.description, y.location,  y.url,
                            y.compclass, y.orgemail, y.charset,     y.language, y.starttzid,
                            b->endtzid};
  for (size_t i = 0; i < sizeof xs / sizeof xs[0]; ++i)
    if (RIG_STRCMP(xs[i], ys[i]) != 0) return 1;
  if (core_CompareOrganizer(x.organizer, y.organizer) ||
      core_CompareAttendeeList(x.attendees, y.attendees) ||
      core_CompareAlarmList(x.alarms, y.alarms))
    return 1;
  const array_t* const xl[] = {x.rdates,    x.exdates,  x.rrules,   x.exrules,
                               x.relatedto, x.resources, x.comments, x.contacts,
                               x.categories, x.attachments, x.xprops};
  const array_t* const yl[] = {y.rdates,    y.exdates,  y.rrules,   y.exrules,
                               y.relatedto, y.resources, y.comments, y.contacts,
                               y.categories, y.attachments, y.xprops};
  for (size_t i = 0; i < sizeof xl / sizeof xl[0]; ++i)
    if (core_CompareStringArrays(xl[i], yl[i]) != 0) return 1;
  return 0;
}
