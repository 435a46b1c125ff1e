// Generated calendars, events and todos written through the calendar-database layer.
#include "storefill.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>

#include "calacl.h"
#include "caldb.h"
#include "calmd5.h"
#include "calparser_comp.h"
#include "repeater.h"

namespace {

// Set on each generated calendar, whatever its public read and write draws give.
const char kAcl[] = "@@o^a^r^g;@@o^c^wdeic^g;@^a^sf^g";
// Comes without the "@": the organizer's address adds it, and the attendee format already ends in
// it.
const char kMailDomain[] = "storefill.example";
const char kLocation[] = "Generated meeting room";

// The memory comes zeroed from calloc and is released with free, so T has to be a plain struct
// without constructors. The name serves only the log line.
template <class T>
T* NewSettings(const char* name) {
  auto* s = static_cast<T*>(calloc(1, sizeof(T)));
  if (s == nullptr) caldb_Log(3, "%s: err = %d, %s\n", name, ENOMEM, strerror(ENOMEM));
  return s;
}

// A len-byte buffer with text cut to len - 1 characters; NULL for len < 1.
char* Description(int32_t len, const char* text) {
  if (len <= 0) return nullptr;
  // The length counts the terminator: 10 gives at most 9 characters. A longer length does not pad,
  // so 200 still holds just the 36 characters of the event text.
  auto* buf = static_cast<char*>(malloc(static_cast<size_t>(len)));
  if (buf != nullptr) snprintf(buf, static_cast<size_t>(len), "%s", text);
  return buf;
}

// The copy is from malloc and passes to the record or list it is put in; NULL when memory runs
// out.
char* Text(const std::string& s) { return strdup(s.c_str()); }

// The format must take exactly one int. Results are cut at 63 characters.
std::string Number(const char* format, int n) {
  char buf[64];
  snprintf(buf, sizeof buf, format, n);
  return buf;
}

// The head shared by events and todos: times, uid, location, organizer, flags,
// summary, attendees, description and alarm.
void FillComponent(CALDB_COMPONENT* c, CALDB_CALPROPS* p, DBPOP_COMPONENT_SETTINGS* k,
                   int32_t t, const char* uidFormat, const char* summaryFormat,
                   const char* descText, int alarmKind, int number) {
  // The component is expected fresh from its constructor, as earlier strings and lists are
  // overwritten here without being freed.
  c->start = t;
  c->dtstamp = c->lastmod = c->created = t;
  c->sequence = 0;
  const char* calid = p->calid != nullptr ? p->calid : "";
  char uid[512];
  // The format takes the calendar id and then the number: "u1" and 7 give "u1_e0000000007" for an
  // event. Numbers start at 0 in each calendar, so the id in front keeps them apart between
  // calendars.
  snprintf(uid, sizeof uid, uidFormat, calid, number);
  c->uid = strdup(uid);
  c->location = strdup(kLocation);
  // A calendar without a primary owner gets components without an organizer.
  if (p->primaryowner != nullptr) {
    c->orgemail = Text(std::string(p->primaryowner) + "@" + kMailDomain);
    // The organizer holds a copy of the address of its own, so that it and orgemail can be
    // released separately.
    c->organizer = caldb_NewOrganizer();
    if (c->organizer != nullptr && c->orgemail != nullptr)
      c->organizer->caladdress = strdup(c->orgemail);
  }
  // Each property is a separate draw, so an all-day component can also be a tombstone, have
  // attendees and recur.
  c->flags.startdate = dbpop_percentInState(k->allDayPercent) ? 1 : 0;
  c->flags.tombstone = dbpop_percentInState(k->tombstonePercent) ? 1 : 0;
  char summary[1024];
  // The format has to take the start time as an int first and the uid second.
  snprintf(summary, sizeof summary, summaryFormat, t, uid);
  c->summary = strdup(summary);
  if (dbpop_percentInState(k->attendeePercent)) {
    c->attendees = array_new();
    // Three attendees, a00000 to a00002. One that can't be allocated is left out and the rest
    // still follow.
    for (int a = 0; c->attendees != nullptr && a < 3; a++) {
      CALDB_ATTENDEE* at = caldb_NewAttendee();
      if (at == nullptr) continue;
      at->caladdress = Text(Number("a%.5d@", a) + kMailDomain);
      if (at->caladdress == nullptr) {
        // Not yet in the list, so nothing else would release it.
        caldb_FreeAttendee(&at);
        continue;
      }
      array_append(c->attendees, at);
    }
  }
  // The method follows from whether the list exists, not from its length: an attendee list left
  // empty by failed allocations still makes a REQUEST.
  c->state = c->attendees != nullptr
                 ? CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_COMPLETED)
                 : CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  // A drawn length of 0 or less leaves the component without a description.
  c->description = Description(dbpop_rand(k->descriptionLow, k->descriptionHigh), descText);
  if (dbpop_percentInState(k->alarmPercent)) {
    c->alarms = array_new();
    CALDB_VALARM* alarm = c->alarms != nullptr ? caldb_NewAlarm() : nullptr;
    if (alarm != nullptr) {
      alarm->kind = alarmKind;
      alarm->recipients = array_new();
      char* owner = p->primaryowner != nullptr ? strdup(p->primaryowner) : nullptr;
      // An alarm is kept only when it has a recipient. Until the append the owner string belongs
      // to nobody, so the other branch frees it separately from the alarm.
      if (alarm->recipients != nullptr && owner != nullptr) {
        array_append(alarm->recipients, owner);
        alarm->summary = strdup("Alarm notification");
        alarm->description = strdup("This is the alarm description");
        // 18000 seconds, so the alarm goes off five hours before the start.
        alarm->trigger = t - 18000;
        array_append(c->alarms, alarm);
      } else {
        free(owner);
        caldb_FreeAlarm(&alarm);
      }
    }
  }
}

// The component's daily rule with empty date and exception lists; the start times of
// its occurrences from its start on. NULL when a list cannot be had.
array_t* DailyStarts(CALDB_COMPONENT* c) {
  // The four lists are attached to the component at once and stay with it even when this function
  // fails.
  c->rrules = array_new();
  c->rdates = array_new();
  c->exrules = array_new();
  c->exdates = array_new();
  char* rule = strdup("FREQ=DAILY;INTERVAL=1");
  array_t* times = array_new();
  if (c->rrules == nullptr || c->rdates == nullptr || c->exrules == nullptr ||
      c->exdates == nullptr || rule == nullptr || times == nullptr) {
    // Only the rule and the result list are released here, as neither has been handed to the
    // component yet.
    free(rule);
    array_delete(times);
    return nullptr;
  }
  // From here on the rule string belongs to the component's list.
  array_append(c->rrules, rule);
  // The rule has neither COUNT nor UNTIL, so the rule itself sets no end to the series. The caller
  // releases the returned times with calparser_recurrence_FreeTimeTPtrArrayAndDestroy.
  recurrence_GenerateDates(c->start, c->rrules, c->rdates, c->exrules, c->exdates, 60, times,
                           nullptr, 1);
  return times;
}

// Every generated component of a list written, then the list freed.
template <class Record>
int WriteRecords(CALDB_CALPROPS* p, int32_t low, int32_t high,
                 int (*make)(array_t*, int, void*), void* ctx,
                 int (*write)(void*, CALDB_CALPROPS*, Record*, uint32_t),
                 int (*freelist)(array_t**)) {
  // Seeding again here means that the draws made for the calendar's properties have no influence
  // on its records.
  srand(static_cast<unsigned>(time(nullptr)));
  // Both bounds are included, and a negative result writes nothing.
  int32_t n = dbpop_rand(low, high);
  for (int32_t i = 0; i < n; i++) {
    // A new list for each round keeps just one component, or one expanded series, in memory at a
    // time.
    array_t* list = array_new();
    // Records of earlier rounds stay written.
    if (list == nullptr) return ENOMEM;
    // A round gives one entry, or one for each occurrence of a series. If the component can't be
    // allocated the list stays empty and nothing is written.
    make(list, i, ctx);
    for (unsigned k = 0; k < array_count(list); k++)
      write(nullptr, p, static_cast<Record*>(array_elementat(list, k)), 0);
    // Writing does not take the components over; the list still owns them and releases them here.
    freelist(&list);
  }
  return 0;
}

struct MakeArgs {
  CALDB_CALPROPS* p;
  DBPOP_INDEX_SETTINGS* s;
  void* settings;
};

}  // namespace

extern "C" {

DBPOP_INDEX_SETTINGS* dbpop_CreateIndexSettings(int32_t calendarsLow, int32_t calendarsHigh,
                                                int32_t eventsLow, int32_t eventsHigh,
                                                int32_t todosLow, int32_t todosHigh,
                                                int32_t startLow, int32_t startHigh) {
  auto* s = NewSettings<DBPOP_INDEX_SETTINGS>("dbpop_CreateIndexSettings");
  // Values are assigned by position, so their order must be that of the struct's fields. The 0
  // fills the one field that has no parameter.
  if (s != nullptr)
    *s = {calendarsLow, calendarsHigh, eventsLow, eventsHigh, todosLow, todosHigh, 0, startLow,
          startHigh};
  return s;
}

// Percentages go to dbpop_percentInState, and the two description bounds are buffer lengths
// including the terminator. The result is NULL when memory runs out.
DBPOP_COMPONENT_SETTINGS* dbpop_CreateComponentSettings(int32_t allDayPercent,
    int32_t alarmPercent, int32_t attendeePercent, int32_t recurPercent, int32_t field5,
    int32_t tombstonePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t field9,
    int32_t field10) {
  auto* s = NewSettings<DBPOP_COMPONENT_SETTINGS>("dbpop_CreateComponentSettings");
  if (s != nullptr)
    *s = {allDayPercent,  alarmPercent,    attendeePercent, recurPercent, field5,
          tombstonePercent, descriptionLow, descriptionHigh, field9,       field10};
  return s;
}

// Makes two allocations, the settings and the component part they point to. Releasing only the
// outer one would leave the inner one behind; when the second allocation fails, the first is freed
// before returning NULL.
DBPOP_EVENT_SETTINGS* dbpop_CreateEventSettings(int32_t allDayPercent, int32_t alarmPercent,
    int32_t attendeePercent, int32_t recurPercent, int32_t field5, int32_t tombstonePercent,
    int32_t descriptionLow, int32_t descriptionHigh, int32_t field9, int32_t field10) {
  DBPOP_COMPONENT_SETTINGS* k = dbpop_CreateComponentSettings(allDayPercent, alarmPercent,
      attendeePercent, recurPercent, field5, tombstonePercent, descriptionLow, descriptionHigh,
      field9, field10);
  if (k == nullptr) return nullptr;
  auto* s = NewSettings<DBPOP_EVENT_SETTINGS>("dbpop_CreateEventSettings");
  if (s == nullptr) {
    free(k);
    return nullptr;
  }
  s->component = k;
  return s;
}

// Built in the same two steps as the event settings, with the chances of a due time and of
// completion added.
DBPOP_TODO_SETTINGS* dbpop_CreateTodoSettings(int32_t allDayPercent, int32_t alarmPercent,
    int32_t attendeePercent, int32_t recurPercent, int32_t field5, int32_t tombstonePercent,
    int32_t descriptionLow, int32_t descriptionHigh, int32_t field9, int32_t field10,
    int32_t duePercent, int32_t completedPercent) {
  DBPOP_COMPONENT_SETTINGS* k = dbpop_CreateComponentSettings(allDayPercent, alarmPercent,
      attendeePercent, recurPercent, field5, tombstonePercent, descriptionLow, descriptionHigh,
      field9, field10);
  if (k == nullptr) return nullptr;
  auto* s = NewSettings<DBPOP_TODO_SETTINGS>("dbpop_CreateTodoSettings");
  if (s == nullptr) {
    free(k);
    return nullptr;
  }
  *s = {k, duePercent, completedPercent};
  return s;
}

// The pairs are inclusive ranges. A draw of 0 for description, owners or categories leaves what
// the calendar already has.
DBPOP_CALENDAR_SETTINGS* dbpop_CreateCalendarSettings(int32_t publicReadPercent,
    int32_t publicWritePercent, int32_t timezonePercent, int32_t calmasterPercent,
    int32_t languagePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t ownersLow,
    int32_t ownersHigh, int32_t categoriesLow, int32_t categoriesHigh) {
  auto* s = NewSettings<DBPOP_CALENDAR_SETTINGS>("dbpop_CreateCalendarSettings");
  if (s != nullptr)
    *s = {publicReadPercent, publicWritePercent, timezonePercent, calmasterPercent,
          languagePercent,   descriptionLow,     descriptionHigh, ownersLow,
          ownersHigh,        categoriesLow,      categoriesHigh};
  return s;
}

// Both bounds can be drawn and may come in either order. With 5 and 3 the span is 3; a rand() of 7
// leaves 1, and the result is 4. Equal bounds return without using up a random number.
int32_t dbpop_rand(int32_t low, int32_t high) {
  if (low == high) return low;
  if (high < low) std::swap(low, high);
  // The span has up to 2^32 values, more than one rand() covers: such a span takes two.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
  uint64_t r = static_cast<uint64_t>(rand());
  // A shift by 31 bits fits a RAND_MAX of 2^31 - 1, so the two draws together make a 62-bit
  // number.
  if (span > static_cast<uint64_t>(RAND_MAX) + 1)
    r = (r << 31) | static_cast<uint64_t>(rand());
  return static_cast<int32_t>(low + static_cast<int64_t>(r % span));
}

// Multiplies before taking the remainder, where dbpop_rand takes the remainder directly. For 10 to
// 20 the distance is 10; a rand() of 7 gives 70, the remainder by 11 is 4, and the result is 14.
// Both bounds can occur.
int32_t dbpop_rand_that_works(int32_t low, int32_t high) {
  if (low == high) return low;
  if (high < low) std::swap(low, high);
  // Unsigned 32-bit arithmetic throughout; the full range has 2^32 values, where the
  // modulus wraps to 0 and the product is already in range.
  const uint32_t distance = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
  // The product may wrap, which is defined for unsigned numbers and harmless because the remainder
  // is taken afterwards.
  const uint32_t product = static_cast<uint32_t>(rand()) * distance;
  const uint32_t span = distance + 1;
  const uint32_t offset = span == 0 ? product : product % span;
  // Added as unsigned, as a signed sum could overflow when low is negative and the offset is
  // large.
  return static_cast<int32_t>(static_cast<uint32_t>(low) + offset);
}

// 0 and 100 are settled without a draw. The draw has 101 values, 0 to 100, so for 100 the
// comparison could fail when 100 itself is drawn. A percent of 50 is met by 0 to 49, that is 50 of
// the 101 values.
int dbpop_percentInState(int32_t percent) {
  if (percent == 100) return 1;
  if (percent == 0) return 0;
  return dbpop_rand(0, 100) < percent ? 1 : 0;
}

// The terminating zero is not hashed. The digest is left in the context by util_MD5Final and
// copied out from there.
void dbpop_MD5Hash(const char* text, unsigned char digest[16]) {
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  util_MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text),
                 static_cast<unsigned>(strlen(text)));
  util_MD5Final(&ctx);
  memcpy(digest, ctx.digest, 16);
}

int dbpop_CreateRandomCalProp(CALDB_CALPROPS* p, DBPOP_INDEX_SETTINGS*,
                              DBPOP_CALENDAR_SETTINGS* c) {
  uint32_t read = dbpop_percentInState(c->publicReadPercent) ? 1u : 0u;
  uint32_t write = dbpop_percentInState(c->publicWritePercent) ? 1u : 0u;
  // Read goes into the bits from 28 up and write into those from 24 up; the lower 24 bits are
  // kept. With both drawn, 0x00000005 becomes 0x11000005.
  p->access = (p->access & 0x00ffffffu) | (read << 28) | (write << 24);
  acl_misc_reset_ACL(kAcl, &p->acl);
  if (dbpop_percentInState(c->timezonePercent)) {
    // The calendar may have been read from the store, so each field that is replaced releases its
    // old string first.
    free(p->tzid);
    p->tzid = strdup("America/New_York");
  }
  if (dbpop_percentInState(c->calmasterPercent)) {
    free(p->calmaster);
    // A calendar without a primary owner loses its calmaster here.
    p->calmaster = p->primaryowner != nullptr ? strdup(p->primaryowner) : nullptr;
  }
  // Language and charset change together under a single draw.
  if (dbpop_percentInState(c->languagePercent)) {
    free(p->language);
    free(p->charset);
    p->language = strdup("en");
    p->charset = strdup("GB");
  }
  int32_t len = dbpop_rand(c->descriptionLow, c->descriptionHigh);
  if (len > 0) {
    free(p->description);
    p->description = Description(len, "calendar description with a random size");
  }
  int32_t k = dbpop_rand(c->ownersLow, c->ownersHigh);
  if (k > 0) {
    // A positive count replaces the whole list, so owners from an earlier run don't add up. The
    // new names start at nonprimaryowner00000.
    array_free_and_destroy(&p->owners);
    p->owners = array_new();
    for (int i = 0; p->owners != nullptr && i < k; i++)
      if (char* o = Text(Number("nonprimaryowner%.5d", i))) array_append(p->owners, o);
  }
  int32_t m = dbpop_rand(c->categoriesLow, c->categoriesHigh);
  if (m > 0) {
    array_free_and_destroy(&p->categories);
    p->categories = array_new();
    for (int i = 0; p->categories != nullptr && i < m; i++)
      if (char* o = Text(Number("category%.5d", i))) array_append(p->categories, o);
  }
  return 0;
}

// Adds either one plain event or all occurrences of a daily series to the list, which then owns
// them. If the event can't be allocated it still returns 0 and leaves the list as it was.
int dbpop_CreateRandomEvent(CALDB_CALPROPS* p, DBPOP_INDEX_SETTINGS* s, DBPOP_EVENT_SETTINGS* e,
                            array_t* list, int number) {
  CALDB_VEVENT* ev = caldb_NewEvent();
  if (ev == nullptr) return 0;
  int32_t t = dbpop_rand_that_works(s->startLow, s->startHigh);
  // Two hours long. It is set before the series is expanded because the instances are copied from
  // this event.
  ev->end = t + 7200;
  FillComponent(&ev->comp, p, e->component, t, "%s_e%.10d", "Summary: Event at %d with uid = %s",
                "event description with a random size", 3, number);
  if (!dbpop_percentInState(e->component->recurPercent)) {
    array_append(list, ev);
    return 0;
  }
  // For a series this event is only the pattern. Its instances go into the list, while the event
  // itself is freed at the end and not written.
  array_t* times = DailyStarts(&ev->comp);
  for (unsigned i = 0; times != nullptr && i < array_count(times); i++) {
    time_t start = *static_cast<time_t*>(array_elementat(times, i));
    CALDB_VEVENT* inst = caldb_NewEvent();
    if (inst == nullptr) continue;
    calparser_recurrence_copyEvent(inst, ev, start, 0, 0);
    // An instance whose start or end is negative is left out, and has to be freed here since the
    // list never gets it.
    if (inst->comp.start >= 0 && inst->end >= 0)
      array_append(list, inst);
    else
      caldb_FreeEvent(&inst);
  }
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&times);
  // Has to come after the loop, where each copy still reads from it.
  caldb_FreeEvent(&ev);
  return 0;
}

// Works like dbpop_CreateRandomEvent, with due and completion times in place of an end.
int dbpop_CreateRandomTodo(CALDB_CALPROPS* p, DBPOP_INDEX_SETTINGS* s, DBPOP_TODO_SETTINGS* td,
                           array_t* list, int number) {
  CALDB_VTODO* todo = caldb_NewToDo();
  if (todo == nullptr) return 0;
  int32_t t = dbpop_rand_that_works(s->startLow, s->startHigh);
  FillComponent(&todo->comp, p, td->component, t, "%s_t%.10d", "Summary: Task at %d with uid = %s",
                "todo description with a random size", 4, number);
  if (dbpop_percentInState(td->duePercent)) todo->due = t + 432000;
  if (dbpop_percentInState(td->completedPercent)) {
    todo->completed = t + 432000;
    todo->percent = 100;
  }
  if (!dbpop_percentInState(td->component->recurPercent)) {
    array_append(list, todo);
    return 0;
  }
  array_t* times = DailyStarts(&todo->comp);
  for (unsigned i = 0; times != nullptr && i < array_count(times); i++) {
    time_t start = *static_cast<time_t*>(array_elementat(times, i));
    CALDB_VTODO* inst = caldb_NewToDo();
    if (inst == nullptr) continue;
    calparser_recurrence_copyTodo(inst, todo, start, 0, 0);
    if (inst->comp.start >= 0 && inst->due >= 0)
      array_append(list, inst);
    else
      caldb_FreeToDo(&inst);
  }
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&times);
  caldb_FreeToDo(&todo);
  return 0;
}

int dbpop_WriteRandomEventRecords(CALDB_CALPROPS* p, DBPOP_INDEX_SETTINGS* s,
                                  DBPOP_EVENT_SETTINGS* e) {
  // The calendar and the index settings go in here for the create function; WriteRecords gets the
  // calendar separately for writing.
  MakeArgs args{p, s, e};
  return WriteRecords<CALDB_VEVENT>(
      p, s->eventsLow, s->eventsHigh,
      [](array_t* list, int i, void* ctx) {
        // A lambda without captures converts to the plain function pointer that WriteRecords
        // takes, so its arguments have to come through ctx. The index i becomes the number in the
        // event's uid.
        auto* a = static_cast<MakeArgs*>(ctx);
        return dbpop_CreateRandomEvent(a->p, a->s, static_cast<DBPOP_EVENT_SETTINGS*>(a->settings),
                                       list, i);
      },
      &args, caldb_WriteEvent, caldb_FreeEventList);
}

int dbpop_WriteRandomTodoRecords(CALDB_CALPROPS* p, DBPOP_INDEX_SETTINGS* s,
                                 DBPOP_TODO_SETTINGS* td) {
  MakeArgs args{p, s, td};
  return WriteRecords<CALDB_VTODO>(
      p, s->todosLow, s->todosHigh,
      [](array_t* list, int i, void* ctx) {
        auto* a = static_cast<MakeArgs*>(ctx);
        return dbpop_CreateRandomTodo(a->p, a->s, static_cast<DBPOP_TODO_SETTINGS*>(a->settings),
                                      list, i);
      },
      &args, caldb_WriteToDo, caldb_FreeToDoList);
}

int dbpop_WriteRandomCalendars(DBPOP_USER_RANGE* users, DBPOP_INDEX_SETTINGS* s,
                               DBPOP_CALENDAR_SETTINGS* c, DBPOP_EVENT_SETTINGS* e,
                               DBPOP_TODO_SETTINGS* td) {
  srand(static_cast<unsigned>(time(nullptr)));
  int32_t first = users->first;
  // A last number below the first means just the first user.
  int32_t last = users->last < first ? first : users->last;
  srand(static_cast<unsigned>(time(nullptr)));
  const char* prefix = users->prefix != nullptr ? users->prefix : "";
  for (int32_t u = first; u <= last; u++) {
    time_t userStart = time(nullptr);
    // Both bounds are possible: 1 and 3 give rand() % 3 + 1. Unlike dbpop_rand this does not swap
    // the bounds, so the high one must not be below the low one.
    int32_t n = static_cast<int32_t>(rand() % (s->calendarsHigh - s->calendarsLow + 1)) +
                s->calendarsLow;
    for (int32_t j = 0; j < n; j++) {
      // Processor time used by this process, whereas the line for each user reports elapsed time
      // in whole seconds.
      clock_t calStart = clock();
      char calid[512];
      // The short form has no j and so names one calendar for each user. The long form for user 7
      // and j 2 is the prefix followed by 0000000007_ca0000000002.
      if (s->shortNames)
        snprintf(calid, sizeof calid, "%s%d", prefix, u);
      else
        snprintf(calid, sizeof calid, "%s%.10d_ca%.10d", prefix, u, j);
      CALDB_CALPROPS* p = nullptr;
      // A calendar that already exists is read and changed, keeping its primary owner; only a new
      // one gets an owner below.
      if (caldb_ReadCalProps(nullptr, calid, &p) != 0 || p == nullptr) {
        // Releases whatever a failed read left, as p is used again for the new calendar.
        caldb_FreeCalProps(&p);
        caldb_NewCalProps(nullptr, calid, &p);
        if (p == nullptr) continue;
        char owner[512];
        // Matches the user part of the calendar id in both forms.
        snprintf(owner, sizeof owner, s->shortNames ? "%s%d" : "%s%.10d", prefix, u);
        free(p->primaryowner);
        p->primaryowner = strdup(owner);
        if (p->primaryowner == nullptr) {
          caldb_FreeCalProps(&p);
          return ENOMEM;
        }
      }
      // The components take their uid and organizer from p, so the id and owner have to be in
      // place by now.
      dbpop_CreateRandomCalProp(p, s, c);
      caldb_WriteCalProps(nullptr, p, 0);
      dbpop_WriteRandomEventRecords(p, s, e);
      dbpop_WriteRandomTodoRecords(p, s, td);
      printf("CAL %s: Time in seconds: %6.3f\n", calid,
             static_cast<double>(clock() - calStart) / 1000000.0);
      caldb_FreeCalProps(&p);
    }
    // Both formats take the same three arguments, so only the padding of the user number differs.
    printf(s->shortNames ? "USER %s%d: Time in seconds %d\n" : "USER %s%.10d: Time in seconds %d\n",
           prefix, u, static_cast<int>(time(nullptr) - userStart));
  }
  return 0;
}

}  // extern "C"
