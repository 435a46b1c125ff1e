// Creating calendar records: allocate zero-filled, then let the database plug-in
// initialise its part.

#include <cstdlib>
#include <cstring>

#include "caldb.h"
#include "caldb_records.h"
#include "internal/caldb_internal.h"
#include "qzlog.h"

namespace commonops {
namespace {

// The log texts of one creation function. err and init are used as format strings, so their
// conversions must match the arguments NewRecord passes: a number and a string for err, one number
// for init.
struct Texts {
  const char* no_db;  // no database plug-in bound
  const char* err;    // allocation failed: "%d, %s"
  const char* init;   // the plug-in refused: "%d"
};

// A fixed number is logged and turned into text by strerror, so the message does not depend on
// errno.
constexpr int kNoMemory = 12;

template <class R>
using InitSlot = int (*DBFuncs::*)(DBFuncs*, R*);

// slot NULL: the record needs no plug-in initialisation.
template <class R>
R* NewRecord(const Texts& texts, InitSlot<R> slot, void (*preset)(R*)) {
  // Binding comes before the allocation, so a record is never created while there is no plug-in to
  // release it through.
  Bound t;
  if (!t) {
    caldb_Log(QZLOG_ERR, "%s", texts.no_db);
    return nullptr;
  }
  // The zero fill is what makes the release functions work on a half-filled record: every string,
  // list and sub-record not yet set reads as NULL and is skipped.
  auto* record = static_cast<R*>(calloc(1, sizeof(R)));
  if (!record) {
    caldb_Log(QZLOG_ERR, texts.err, kNoMemory, strerror(kNoMemory));
    return nullptr;
  }
  // The preset runs before the slot, so the plug-in sees the type and state already filled in and
  // can still change them.
  if (preset) preset(record);
  if (slot) {
    int rc = (t.get()->*slot)(t.get(), record);
    if (rc != 0) {
      // A plain free is enough for a refused record because the presets only store numbers. A
      // preset that allocated something would leak it here.
      free(record);
      caldb_Log(QZLOG_ERR, texts.init, rc);
      return nullptr;
    }
  }
  return record;
}

void PresetEvent(CALDB_VEVENT* e) {
  e->comp.type = CALDB_COMP_EVENT;
  e->comp.flags.status = 0;
  // Method 0 in the high half and pending in the low half give (0 << 16) | 1, so the whole word is
  // 1. It must not be left at 0, which caldb_ValidEvent rejects.
  e->comp.state = CALDB_COMPSTATE(0, CALDB_STATE_PENDING);
}

void PresetToDo(CALDB_VTODO* t) {
  t->comp.type = CALDB_COMP_TODO;
  t->comp.flags.status = 3;
  t->comp.state = CALDB_COMPSTATE(0, CALDB_STATE_PENDING);
  // Zero would read as a real percentage, so "not set" needs its own value.
  t->percent = -1;
}

}  // namespace
}  // namespace commonops

using commonops::NewRecord;
using commonops::Texts;

extern "C" CALDB_VEVENT* caldb_NewEvent(void) {
  static const Texts texts = {"caldb_NewEvent: cannot allocate event before db is initialized\n",
                              "caldb_NewEvent: err = %d, %s\n",
                              "caldb_NewEvent: db-specific initialization returned error %d\n"};
  return NewRecord<CALDB_VEVENT>(texts, &DBFuncs::newevent, commonops::PresetEvent);
}

extern "C" CALDB_VTODO* caldb_NewToDo(void) {
  static const Texts texts = {"caldb_NewToDo: cannot allocate todo before db is initialized\n",
                              "caldb_NewToDo: err = %d, %s\n",
                              "caldb_NewToDo: db-specific initialization returned error %d\n"};
  return NewRecord<CALDB_VTODO>(texts, &DBFuncs::newtodo, commonops::PresetToDo);
}

extern "C" CALDB_VALARM* caldb_NewAlarm(void) {
  static const Texts texts = {"caldb_NewAlarm: cannot allocate alarm before db is initialized\n",
                              "caldb_NewAlarm: err = %d, %s\n",
                              "caldb_NewAlarm: db-specific initialization returned error %d\n"};
  return NewRecord<CALDB_VALARM>(texts, &DBFuncs::newalarm, nullptr);
}

extern "C" CALDB_ORGANIZER* caldb_NewOrganizer(void) {
  static const Texts texts = {
      "caldb_NewOrganizer: cannot allocate organizer before db is initialized\n",
      "caldb_NewOrganizer: err = %d, %s\n",
      "caldb_NewOrganizer: db-specific initialization returned error %d\n"};
  return NewRecord<CALDB_ORGANIZER>(texts, &DBFuncs::neworganizer, nullptr);
}

extern "C" CALDB_ATTENDEE* caldb_NewAttendee(void) {
  static const Texts texts = {
      "caldb_NewAttendee: cannot allocate attendee before db is initialized\n",
      "caldb_NewAttendee: err = %d, %s\n",
      "caldb_NewAttendee: db-specific initialization returned error %d\n"};
  CALDB_ATTENDEE* a = NewRecord<CALDB_ATTENDEE>(texts, &DBFuncs::newattendee, nullptr);
  if (a) a->partstat = CALDB_PARTSTAT_NEEDSACTION;
  return a;
}

extern "C" CALDB_ACE* caldb_NewACE(void) {
  static const Texts texts = {"caldb_NewACE: cannot allocate ACE before db is initialized\n",
                              "caldb_NewACE: err = %d, %s\n", nullptr};
  // The init text may be NULL because NewRecord reads it only when a slot is given. R has to be
  // named, as a bare nullptr gives the compiler nothing to deduce it from.
  return NewRecord<CALDB_ACE>(texts, nullptr, nullptr);
}

extern "C" CALDB_GSE_ENTRY* caldb_NewGseEntry(void) {
  static const Texts texts = {
      "caldb_NewGseEntry: cannot allocate an entry before db is initialized\n",
      "caldb_NewGseEntry: err = %d, %s\n", nullptr};
  // ext, component and the two number blocks start as NULL; whatever the caller stores there
  // belongs to the entry and is freed with it by caldb_FreeGseEntry.
  return NewRecord<CALDB_GSE_ENTRY>(texts, nullptr, nullptr);
}

extern "C" CALDB_DELETELOG_ENTRY* caldb_NewDeleteLogEntry(void) {
  static const Texts texts = {
      "caldb_NewDeleteLogEntry: cannot allocate an entry before db is initialized\n",
      "caldb_NewDeleteLogEntry: err = %d, %s\n", nullptr};
  return NewRecord<CALDB_DELETELOG_ENTRY>(texts, nullptr, nullptr);
}

extern "C" CALDB_COMPONENT* caldb_NewComponent(int type) {
  switch (type) {
    case CALDB_COMP_EVENT:
    case CALDB_COMP_RECURRING_EVENT: {
      CALDB_VEVENT* e = caldb_NewEvent();
      // The head is the first member, so this address is also that of the whole event, and
      // caldb_FreeComponent can cast it back. The test keeps a failed creation from yielding a
      // member address taken from NULL.
      return e ? &e->comp : nullptr;
    }
    case CALDB_COMP_TODO:
    case CALDB_COMP_RECURRING_TODO: {
      CALDB_VTODO* t = caldb_NewToDo();
      return t ? &t->comp : nullptr;
    }
    default:
      // An unsupported type returns NULL without a log line, while a failed creation has already
      // logged its reason.
      return nullptr;
  }
}
