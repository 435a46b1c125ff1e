// Every forwarded caldb_ operation as one row: the method it reaches, its result
// without a database plug-in, a call with distinct arguments, and the arguments
// the plug-in must see.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "caldb.h"
#include "fakestore.h"

namespace caldbtest {

// Makes a typed pointer out of a plain number, so the forwarding tests need no real calendars,
// events or database handles.
template <class T>
T* Fake(uintptr_t address) {
  return reinterpret_cast<T*>(address);  // never dereferenced by the layer
}

// Each handle has its own value, so a swapped or dropped argument shows up as a mismatch. As
// inline variables they are one object for all sources that include this header.
inline void* const kDb = Fake<void>(0xd0001);
// A second handle for operations that take two. Both are void pointers, so the compiler would not
// notice an exchange; the different values make it visible.
inline void* const kDb2 = Fake<void>(0xd0002);
inline CALDB_CALPROPS* const kCal = Fake<CALDB_CALPROPS>(0xca001);
// The link operations take a source and a target calendar of the same type, which is why this
// differs from kCal.
inline CALDB_CALPROPS* const kTarget = Fake<CALDB_CALPROPS>(0xca002);
inline CALDB_COMPONENT* const kComp = Fake<CALDB_COMPONENT>(0xc0001);
inline CALDB_VEVENT* const kEvent = Fake<CALDB_VEVENT>(0xe0001);
inline CALDB_VTODO* const kToDo = Fake<CALDB_VTODO>(0x70d01);
inline CALDB_COMPQUERYDATA* const kQuery = Fake<CALDB_COMPQUERYDATA>(0x9e001);
inline CALDB_CALPROPS_QUERYDATA* const kCalQuery = Fake<CALDB_CALPROPS_QUERYDATA>(0x9e002);
inline CALDB_GSE_QUERYINFO* const kGseQuery = Fake<CALDB_GSE_QUERYINFO>(0x9e003);
inline CALDB_GSE_WRITEINFO* const kGseWrite = Fake<CALDB_GSE_WRITEINFO>(0x9e004);
inline CALDB_GSE_ENTRY* const kGse = Fake<CALDB_GSE_ENTRY>(0x95e01);
inline CALDB_DELETELOG_QUERYINFO* const kDlQuery = Fake<CALDB_DELETELOG_QUERYINFO>(0x9e005);
inline CALDB_DELETELOG_ENTRY* const kDl = Fake<CALDB_DELETELOG_ENTRY>(0xd1e01);
inline DB_STATISTICS* const kStats = Fake<DB_STATISTICS>(0x57a01);
inline CALDB_GUID* const kGuid = Fake<CALDB_GUID>(0x6a1d1);
inline CALDB_SDOP* const kSdop = Fake<CALDB_SDOP>(0x5d0b1);
// The key and the data of the ReadEventCore and ReadToDoCore rows share one type as well, so here
// too only the values tell them apart.
inline struct __db_dbt* const kKey = Fake<struct __db_dbt>(0xdb701);
inline struct __db_dbt* const kData = Fake<struct __db_dbt>(0xdb702);
inline struct hashtable_s* const kMap = Fake<struct hashtable_s>(0x4a501);
inline struct PRFileDesc* const kReport = Fake<struct PRFileDesc>(0xf11e1);
// One named pointer serves both the call and the expected argument, so the two sides agree without
// depending on how equal string literals are stored.
inline const char* const kCalid = "alice:work";
inline const char* const kUid = "uid-0001@example.com";
inline const char* const kPath = "/var/ovk/db";
inline const char* const kText = "search text";
inline const char* const kBuffer = "serialized";
constexpr int32_t kRid = 1234567890;
// The top bit is set, so a detour through a signed 32-bit type would turn the value negative and
// could alter it when widened to a uintptr_t.
constexpr uint32_t kFlags = 0xdeadbeefu;
// Three different numbers for SearchCalProps, which takes three options in a row and would
// otherwise hide a change in their order.
constexpr uint32_t kOpt1 = 11, kOpt2 = 22, kOpt3 = 33;
constexpr int kType = 10;
constexpr int kQueryId = 7;
// Negative on purpose in its effect: it exercises sign handling for the int argument of the two
// recover scans.
constexpr int kInt = -5;
constexpr uint32_t kSize = 256;
// Equals the number of characters in "serialized", so the buffer and length given to
// DeserializeComponent describe the same text.
constexpr uint32_t kLength = 10;
// The rows expect the address of this function as an argument. Being inline, it has the same
// address in every source that includes the header.
inline int Callback(CALDB_EXTERNAL_INFO_QUERY*) { return 0; }
inline int Filter(const CALDB_CALPROPS*, CALDB_CALPROPS_QUERYDATA*) { return 1; }

// Out-parameters of the calls, filled with a canary before each call; a call
// without a plug-in must leave them alone.
struct Outs {
  // Each kind of result has a field of its own, so the address a plug-in receives also tells which
  // output was forwarded.
  CALDB_CALPROPS* calprops;
  CALDB_VEVENT* event;
  CALDB_VTODO* todo;
  CALDB_COMPONENT* component;
  CALDB_GSE_ENTRY* gse;
  // Shared by all rows that return a list. That works because the structure is refilled before
  // each call, so no row sees what another left behind.
  array_t* list;
  void* db;
  int32_t time;
  char* buffer;
  uint32_t length;
  const char* next;
  char version[32];
  // Raw bytes that the EventHash row passes as a CALDB_COMP_HASH, which keeps the hash output
  // under the same canary check as the rest.
  unsigned char hash[36];
};

// A single object, because the rows store addresses of its fields when they are built and the
// calls write through them later. It starts zeroed, not as a canary, so FillCanary has to run
// before IsCanary can hold.
inline Outs g_out;

// The fill byte is nonzero, so even an operation that merely sets an output to null or 0 is
// noticed.
inline void FillCanary(Outs* o) { memset(o, 0xA5, sizeof *o); }
inline bool IsCanary(const Outs& o) {
  Outs c;
  FillCanary(&c);
  // Compares raw memory, padding included. That is reliable because both structures were filled as
  // whole blocks, so their padding holds the same byte until something writes to it.
  return memcmp(&o, &c, sizeof o) == 0;
}

// Pairs what is called with what should arrive, so one loop can test each operation both with and
// without a plug-in.
struct Case {
  const char* op;
  const char* method;
  int number;   // the method number
  // Callers see different failure values: for instance -1 for CloseDB, 1 for ScanCalProps and 3
  // for QueryComponents. A new row needs the value of its own operation, not that of its
  // neighbour.
  int unbound;  // result without a plug-in
  // Takes no arguments, as each lambda already carries its own, so operations with different
  // signatures fit in one table.
  std::function<int()> call;
  // Listed in the order the method receives them, each as one machine word; an empty list means
  // that the method takes none.
  std::vector<uintptr_t> args;
};

inline std::vector<Case> ForwardedCases() {
  using fakestore::U;
  // The lambdas capture this by reference, which stays valid after the function returns, because
  // it refers to g_out itself and not to a local object.
  Outs& o = g_out;
  // A local pointer, so the EventHash lambda captures it by value; capturing it by reference would
  // dangle once the function returns.
  auto hash = reinterpret_cast<CALDB_COMP_HASH*>(o.hash);
  // Rows are not sorted by method number: QueryComponents (11) stands before ReadEvent (10), so
  // look a row up by name. Results can differ within a family too: LinkToDo gives -1 without a
  // plug-in, while DeleteToDo, ReadToDo and WriteToDo give 1. For GetCalDB the returned pointer is
  // narrowed to int, so its expected 0 stands for a null pointer.
  return {
      {"caldb_GetCalDB", "GetCalDB", 63, 0,
       [] { return static_cast<int>(reinterpret_cast<intptr_t>(caldb_GetCalDB())); }, {}},
      {"caldb_CloseDB", "CloseDB", 4, -1, [] { return caldb_CloseDB(kDb); }, {U(kDb)}},
      {"caldb_NewCalProps", "CreateCalProps", 5, -1,
       [&o] { return caldb_NewCalProps(kDb, kCalid, &o.calprops); },
       {U(kDb), U(kCalid), U(&o.calprops)}},
      {"caldb_DeleteCalProps", "DeleteCalProps", 6, -1,
       [] { return caldb_DeleteCalProps(kDb, kCalid); }, {U(kDb), U(kCalid)}},
      {"caldb_DeleteDB", "DeleteDB", 7, -1, [] { return caldb_DeleteDB(kPath); }, {U(kPath)}},
      {"caldb_DeleteEvent", "DeleteEvent", 8, -1,
       [] { return caldb_DeleteEvent(kDb, kCal, kUid, kRid, kFlags, kComp); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kFlags), U(kComp)}},
      {"caldb_DeleteComponent", "DeleteComponent", 9, -1,
       [] { return caldb_DeleteComponent(kDb, kCal, kType, kUid, kRid, kFlags, kComp); },
       {U(kDb), U(kCal), U(kType), U(kUid), U(kRid), U(kFlags), U(kComp)}},
      {"caldb_QueryComponents", "QueryComponents", 11, 3,
       [&o] { return caldb_QueryComponents(kDb, kCal, kQueryId, kQuery, &o.list); },
       {U(kDb), U(kCal), U(kQueryId), U(kQuery), U(&o.list)}},
      {"caldb_ReadEvent", "ReadEvent", 10, -1,
       [&o] { return caldb_ReadEvent(kDb, kCal, kUid, kRid, kFlags, &o.event); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kFlags), U(&o.event)}},
      {"caldb_ReadCalProps", "ReadCalProps", 12, -1,
       [&o] { return caldb_ReadCalProps(kDb, kCalid, &o.calprops); },
       {U(kDb), U(kCalid), U(&o.calprops)}},
      {"caldb_LinkEvent", "LinkEvent", 13, -1,
       [] { return caldb_LinkEvent(kDb, kCal, kUid, kRid, kTarget, kFlags); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kTarget), U(kFlags)}},
      {"caldb_StartServerAlarmDispatch", "StartServerAlarmDispatch", 55, -1,
       [] { return caldb_StartServerAlarmDispatch(kDb, kText, kOpt1, Callback); },
       {U(kDb), U(kText), U(kOpt1), U(&Callback)}},
      {"caldb_StopServerAlarmDispatch", "StopServerAlarmDispatch", 57, -1,
       [] { return caldb_StopServerAlarmDispatch(kDb); }, {U(kDb)}},
      {"caldb_StartServerPurgeDeleteLogDispatch", "StartServerPurgeDeleteLogDispatch", 56, -1,
       [] { return caldb_StartServerPurgeDeleteLogDispatch(kDb); }, {U(kDb)}},
      {"caldb_StopServerPurgeDeleteLogDispatch", "StopServerPurgeDeleteLogDispatch", 58, -1,
       [] { return caldb_StopServerPurgeDeleteLogDispatch(kDb); }, {U(kDb)}},
      {"caldb_OpenDB", "OpenDB", 14, -1,
       [&o] { return caldb_OpenDB(kFlags, kOpt2, kPath, &o.db); },
       {U(kFlags), U(kOpt2), U(kPath), U(&o.db)}},
      {"caldb_GetDBVersion", "GetDBVersion", 15, -1,
       [&o] { return caldb_GetDBVersion(kDb, o.version, kSize); },
       {U(kDb), U(o.version), U(kSize)}},
      {"caldb_GetDBPluginVersion", "GetDBPluginVersion", 16, -1,
       [&o] { return caldb_GetDBPluginVersion(kDb, o.version, kSize); },
       {U(kDb), U(o.version), U(kSize)}},
      {"caldb_ReloadPrefs", "ReloadPrefs", 17, -1, [] { return caldb_ReloadPrefs(kDb); }, {U(kDb)}},
      {"caldb_InitStatCounts", "InitStatCounts", 18, -1, [] { return caldb_InitStatCounts(kDb); },
       {U(kDb)}},
      {"caldb_GetStats", "GetStats", 19, -1, [] { return caldb_GetStats(kDb, kStats, kFlags); },
       {U(kDb), U(kStats), U(kFlags)}},
      {"caldb_WriteCalProps", "WriteCalProps", 20, -1,
       [] { return caldb_WriteCalProps(kDb, kCal, kFlags); }, {U(kDb), U(kCal), U(kFlags)}},
      {"caldb_WriteEvent", "WriteEvent", 21, -1,
       [] { return caldb_WriteEvent(kDb, kCal, kEvent, kFlags); },
       {U(kDb), U(kCal), U(kEvent), U(kFlags)}},
      {"caldb_WriteComponent", "WriteComponent", 22, -1,
       [] { return caldb_WriteComponent(kDb, kCal, kComp, kFlags); },
       {U(kDb), U(kCal), U(kComp), U(kFlags)}},
      {"caldb_ReadComponent", "ReadComponent", 23, -1,
       [&o] { return caldb_ReadComponent(kDb, kCal, kType, kUid, kRid, kFlags, &o.component); },
       {U(kDb), U(kCal), U(kType), U(kUid), U(kRid), U(kFlags), U(&o.component)}},
      {"caldb_WriteGseEntry", "WriteGseEntry", 24, -1,
       [] { return caldb_WriteGseEntry(kDb, kGseWrite, kGse); },
       {U(kDb), U(kGseWrite), U(kGse)}},
      {"caldb_ReadGseEntry", "ReadGseEntry", 25, -1,
       [&o] { return caldb_ReadGseEntry(kDb, kGseQuery, &o.gse); },
       {U(kDb), U(kGseQuery), U(&o.gse)}},
      {"caldb_DeleteGseEntry", "DeleteGseEntry", 27, -1,
       [] { return caldb_DeleteGseEntry(kDb, kGseQuery); }, {U(kDb), U(kGseQuery)}},
      {"caldb_QueryGseEntries", "QueryGseEntries", 26, -1,
       [&o] { return caldb_QueryGseEntries(kDb, kGseQuery, &o.list); },
       {U(kDb), U(kGseQuery), U(&o.list)}},
      {"caldb_EventHash", "EventHash", 62, 0,
       [hash] {
         // Called for its effect on the hash bytes alone, so without a plug-in the untouched
         // canary is what shows that nothing was written.
         caldb_EventHash(kCal, kEvent, hash);
         // Supplies the int that the table needs; the 0 in this row's unbound column comes from
         // here and not from the operation.
         return 0;
       },
       {U(kCal), U(kEvent), U(hash)}},
      {"caldb_GenerateGUID", "GenerateGUID", 49, -1, [] { return caldb_GenerateGUID(kGuid); },
       {U(kGuid)}},
      {"caldb_ScanCalProps", "ScanCalProps", 28, 1,
       [&o] { return caldb_ScanCalProps(kDb, &o.list, kCalQuery, Filter); },
       {U(kDb), U(&o.list), U(kCalQuery), U(&Filter)}},
      {"caldb_QueryCalendars", "QueryCalendars", 29, 1,
       [&o] { return caldb_QueryCalendars(kDb, kQueryId, kCalQuery, &o.list); },
       {U(kDb), U(kQueryId), U(kCalQuery), U(&o.list)}},
      {"caldb_SearchCalProps", "SearchCalProps", 30, 1,
       [&o] { return caldb_SearchCalProps(kDb, kText, kOpt1, kOpt2, kOpt3, &o.list); },
       {U(kDb), U(kText), U(kOpt1), U(kOpt2), U(kOpt3), U(&o.list)}},
      {"caldb_ReadEventCore", "ReadEventCore", 60, -1,
       [&o] { return caldb_ReadEventCore(kDb, kKey, kData, kFlags, &o.event); },
       {U(kDb), U(kKey), U(kData), U(kFlags), U(&o.event)}},
      {"caldb_ReadToDoCore", "ReadToDoCore", 61, -1,
       [&o] { return caldb_ReadToDoCore(kDb, kKey, kData, kFlags, &o.todo); },
       {U(kDb), U(kKey), U(kData), U(kFlags), U(&o.todo)}},
      {"caldb_ReadDeleteLogEntry", "ReadDeleteLogEntry", 35, 3,
       [&o] { return caldb_ReadDeleteLogEntry(kDb, kCal, kDlQuery, &o.list); },
       {U(kDb), U(kCal), U(kDlQuery), U(&o.list)}},
      {"caldb_WriteDeleteLogEntry", "WriteDeleteLogEntry", 36, 3,
       [] { return caldb_WriteDeleteLogEntry(kDb, kCal, kComp); }, {U(kDb), U(kCal), U(kComp)}},
      {"caldb_DeleteDeleteLogEntry", "DeleteDeleteLogEntry", 37, 3,
       [] { return caldb_DeleteDeleteLogEntry(kDb, kCal, kDl); }, {U(kDb), U(kCal), U(kDl)}},
      {"caldb_QueryDeleteLogEntries", "QueryDeleteLogEntries", 38, 3,
       [&o] { return caldb_QueryDeleteLogEntries(kDb, kCal, kDlQuery, &o.list); },
       {U(kDb), U(kCal), U(kDlQuery), U(&o.list)}},
      {"caldb_GetServerTime", "GetServerTime", 39, 3,
       [&o] { return caldb_GetServerTime(kDb, kCal, &o.time); }, {U(kDb), U(kCal), U(&o.time)}},
      {"caldb_DeleteToDo", "DeleteToDo", 31, 1,
       [] { return caldb_DeleteToDo(kDb, kCal, kUid, kRid, kFlags, kComp); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kFlags), U(kComp)}},
      {"caldb_ReadToDo", "ReadToDo", 34, 1,
       [&o] { return caldb_ReadToDo(kDb, kCal, kUid, kRid, kFlags, &o.todo); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kFlags), U(&o.todo)}},
      {"caldb_LinkToDo", "LinkToDo", 32, -1,
       [] { return caldb_LinkToDo(kDb, kCal, kUid, kRid, kTarget, kFlags); },
       {U(kDb), U(kCal), U(kUid), U(kRid), U(kTarget), U(kFlags)}},
      {"caldb_WriteToDo", "WriteToDo", 33, 1,
       [] { return caldb_WriteToDo(kDb, kCal, kToDo, kFlags); },
       {U(kDb), U(kCal), U(kToDo), U(kFlags)}},
      {"caldb_GetSerializedData", "GetSerializedData", 64, 1,
       [&o] { return caldb_GetSerializedData(kCalid, kSdop, &o.buffer, &o.length); },
       {U(kCalid), U(kSdop), U(&o.buffer), U(&o.length)}},
      {"caldb_DeserializeComponent", "DeserializeComponent", 67, 1,
       [&o] { return caldb_DeserializeComponent(kCal, kComp, kBuffer, kLength, &o.next); },
       {U(kCal), U(kComp), U(kBuffer), U(kLength), U(&o.next)}},
      {"caldb_RecoverScanComponents", "RecoverScanComponents", 65, -1,
       [] { return caldb_RecoverScanComponents(kDb, kDb2, kInt); },
       {U(kDb), U(kDb2), U(kInt)}},
      {"caldb_RecoverScanCalProps", "RecoverScanCalProps", 66, -1,
       [] { return caldb_RecoverScanCalProps(kDb, kDb2, kInt); }, {U(kDb), U(kDb2), U(kInt)}},
      {"caldb_CldvdMigrate", "CldvdMigrate", 68, -1,
       [] { return caldb_CldvdMigrate(kDb, kDb2, kMap, kReport); },
       {U(kDb), U(kDb2), U(kMap), U(kReport)}},
      {"caldb_Rename", "Rename", 69, -1, [] { return caldb_Rename(kDb, kDb2, kMap); },
       {U(kDb), U(kDb2), U(kMap)}},
  };
}

}  // namespace caldbtest
