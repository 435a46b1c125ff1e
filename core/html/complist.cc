// Component lists of a page: events and tasks sorted, classified and written as a
// chronological list, as clusters of overlapping components, or in time blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calparser_time.h"
#include "internal/elements_internal.h"
#include "strarray.h"

using namespace pageview;

namespace {

constexpr int32_t kEventType = 0;
constexpr int32_t kBusyType = 9;

CALDB_COMPONENT* Comp(array_t* list, unsigned i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

bool IsEventLike(const CALDB_COMPONENT* c) { return c->type == kEventType || c->type == kBusyType; }

// An event's start and end; a task's due time as both.
void Span(const CALDB_COMPONENT* c, long* start, long* end) {
  if (IsEventLike(c)) {
    *start = c->start;
    *end = reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  } else {
    *start = *end = reinterpret_cast<const CALDB_VTODO*>(c)->due;
  }
}

const char* TaskZone(const CALDB_VTODO* t) {
  return t->duetzid != nullptr ? t->duetzid : t->comp.starttzid;
}

// The due time, or for a date-only task the end of its due date.
long TaskKey(const CALDB_VTODO* t, const char* zone) {
  if (IsDateOnly(t->comp) && t->due != 0) return getCorrectedDtDue(t->due, TaskZone(t), zone);
  return t->due;
}

bool Overdue(const CALDB_VTODO* t, const char* zone, time_t now) {
  return t->due != 0 && t->completed == 0 && TaskKey(t, zone) <= now;
}

unsigned* NewIndexList(unsigned n) { return static_cast<unsigned*>(calloc(n + 1, sizeof(unsigned))); }

void Push(unsigned* list, unsigned index) {
  if (list == nullptr) return;
  list[++list[0]] = index;
}

unsigned Count(const unsigned* list) { return list != nullptr ? list[0] : 0; }

time_t TextTime(const char* text, const char* zone) {
  time_t t = 0;
  calparser_datez_to_timet(text, &t, nullptr, zone);
  return t;
}

void AppendTime(Document* document, Element* parent, const char* name, long t, const char* zone,
                array_t* extraZones) {
  char text[30];
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, zone);
  Element* child = document->createElement(name);
  if (extraZones != nullptr)
    xml_format_datetime_plus_tzs(document, child, text, zone, t, extraZones);
  else
    xml_format_datetime(child, text, zone, 1);
  parent->appendChild(child);
}

Element* Group(Document* document, const char* type) {
  Element* g = document->createElement("ComponentGroup");
  g->setAttribute("ComponentGroupType", type);
  return g;
}

struct Printer {
  Document* document;
  TimeDateInfo* range;
  Element* templateElement;
  char* zone;
  int rruleChanged;
  int slot;

  void Event(Node* parent, CALDB_VEVENT* e, bool busyAsBusy) const {
    if (busyAsBusy && e->comp.type == kBusyType) {
      Element* b = document->createElement("Busy");
      print_busy_detail(e, document, b, zone);
      parent->appendChild(b);
      return;
    }
    Element* el = document->createElement("Event");
    print_event_detail(e, document, el, range, templateElement, zone, rruleChanged, 0, slot);
    parent->appendChild(el);
  }
  void Task(Node* parent, CALDB_VTODO* t, const char* marker) const {
    Element* el = document->createElement("Task");
    print_task_detail(t, document, el, const_cast<char*>(marker), templateElement, zone, rruleChanged,
                      0, slot);
    parent->appendChild(el);
  }
  void TaskMarked(Node* parent, CALDB_VTODO* t) const {
    Task(parent, t, Overdue(t, zone, range != nullptr ? range->now : 0) ? "overdue" : nullptr);
  }
  void Any(Node* parent, CALDB_COMPONENT* c) const {
    if (IsEventLike(c))
      Event(parent, reinterpret_cast<CALDB_VEVENT*>(c), true);
    else
      TaskMarked(parent, reinterpret_cast<CALDB_VTODO*>(c));
  }
};

struct TaskLists {
  unsigned* overdue = nullptr;
  unsigned* timed = nullptr;
  unsigned* day = nullptr;
  unsigned* undated = nullptr;
  unsigned* later = nullptr;
  ~TaskLists() {
    free(overdue);
    free(timed);
    free(day);
    free(undated);
    free(later);
  }
};

void AppendIfFilled(Node* node, Element* group) {
  if (group->hasChildNodes()) node->appendChild(group);
}

}  // namespace

extern "C" {

int sort_events_allday_then_dates(const void* a, const void* b) {
  auto* x = *static_cast<CALDB_VEVENT* const*>(a);
  auto* y = *static_cast<CALDB_VEVENT* const*>(b);
  if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
  if (x->comp.flags.startdate != y->comp.flags.startdate) return x->comp.flags.startdate ? -1 : 1;
  if (x->comp.start != y->comp.start) return x->comp.start < y->comp.start ? -1 : 1;
  if (x->end != y->end) return x->end < y->end ? -1 : 1;
  if (x->comp.uid == nullptr || y->comp.uid == nullptr)
    return x->comp.uid == y->comp.uid ? 0 : (x->comp.uid == nullptr ? -1 : 1);
  return strcmp(x->comp.uid, y->comp.uid);
}

int sort_todo_by_duedate(const void* a, const void* b) {
  auto* x = *static_cast<CALDB_VTODO* const*>(a);
  auto* y = *static_cast<CALDB_VTODO* const*>(b);
  if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
  if ((x->due == 0) != (y->due == 0)) return x->due == 0 ? 1 : -1;
  if (x->due != y->due) return x->due < y->due ? -1 : 1;
  return 0;
}

void sort_tasklist_by_corrected_duedate(array_t** todos, char* timeZone) {
  if (todos == nullptr || *todos == nullptr || array_count(*todos) < 2) return;
  array_t* list = *todos;
  bool anyDateOnly = false;
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* t = static_cast<CALDB_VTODO*>(array_elementat(list, i));
    if (t != nullptr && IsDateOnly(t->comp)) anyDateOnly = true;
  }
  if (!anyDateOnly) {
    array_qsort(list, sort_todo_by_duedate);
    return;
  }
  std::vector<std::pair<long, void*>> keyed, undated;
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* t = static_cast<CALDB_VTODO*>(array_elementat(list, i));
    long key = t != nullptr ? TaskKey(t, timeZone) : 0;
    (key == 0 ? undated : keyed).emplace_back(key, t);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  unsigned i = 0;
  for (const auto& k : keyed) array_modifyat(list, k.second, i++);
  for (const auto& k : undated) array_modifyat(list, k.second, i++);
}

void parseEventArray(array_t* events, unsigned* alldayCount) {
  unsigned n = array_count(events);
  if (alldayCount != nullptr) *alldayCount = n;
  if (events == nullptr) return;
  array_qsort(events, sort_events_allday_then_dates);
  for (unsigned i = 0; i < n; i++) {
    auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
    if (e == nullptr || !e->comp.flags.startdate || !IsDateOnly(e->comp)) {
      if (alldayCount != nullptr) *alldayCount = i;
      return;
    }
  }
}

void parseTaskArray(array_t* todos, long rangeStart, long rangeEnd, long now, int minor,
                    char* timeZone, unsigned** overdue, unsigned** timed, unsigned** day,
                    unsigned** undated, unsigned** later) {
  *overdue = *timed = *day = *undated = *later = nullptr;
  if (todos == nullptr) return;
  sort_tasklist_by_corrected_duedate(&todos, timeZone);
  unsigned n = array_count(todos);
  *overdue = NewIndexList(n);
  *timed = NewIndexList(n);
  *day = NewIndexList(n);
  *undated = NewIndexList(n);
  *later = NewIndexList(n);
  for (unsigned i = 0; i < n; i++) {
    auto* t = static_cast<CALDB_VTODO*>(array_elementat(todos, i));
    if (t == nullptr) continue;
    long key = TaskKey(t, timeZone);
    bool inRange = key >= rangeStart && key <= rangeEnd;
    unsigned* onDay = IsDateOnly(t->comp) ? *day : *timed;
    if (t->due == 0 && t->completed == 0)
      Push(*undated, i);
    else if (minor)
      inRange ? Push(onDay, i) : void();
    else if (t->due != 0 && key <= now && t->completed == 0)
      Push(*overdue, i);
    else if (inRange)
      Push(onDay, i);
    else if (key > rangeEnd && t->completed == 0)
      Push(*later, i);
  }
}

void mergeEventsAndTasks(array_t* merged, array_t* events, unsigned firstTimedEvent, array_t* todos,
                         unsigned* timed) {
  if (merged == nullptr) return;
  unsigned e = firstTimedEvent, t = 1;
  unsigned ne = array_count(events), nt = Count(timed);
  while (e < ne || t <= nt) {
    auto* ev = e < ne ? static_cast<CALDB_VEVENT*>(array_elementat(events, e)) : nullptr;
    auto* task = t <= nt ? static_cast<CALDB_VTODO*>(array_elementat(todos, timed[t])) : nullptr;
    if (e < ne && ev == nullptr) {
      e++;
      continue;
    }
    if (t <= nt && task == nullptr) {
      t++;
      continue;
    }
    if (task != nullptr && (ev == nullptr || task->due < ev->comp.start)) {
      array_append(merged, task);
      t++;
    } else {
      array_append(merged, ev);
      e++;
    }
  }
}

int print_merged_components(Document* document, Node* node, array_t* merged, long* windowStart,
                            long* windowEnd, long limit, unsigned* cursor, int outerGroup,
                            char* groupType, int roundToBlocks, int interval, char* outerGroupType,
                            int zeroWhenEmpty, TimeDateInfo* range, Element* templateElement,
                            char* timeZone, int rruleChanged, array_t* extraZones, int slot) {
  Printer out{document, range, templateElement, timeZone, rruleChanged, slot};
  if (interval <= 0) interval = 3600;
  int count = 1;
  long prevEnd = 0;
  bool written = false;
  Element* outer = outerGroup ? Group(document, outerGroupType != nullptr ? outerGroupType : groupType)
                              : nullptr;
  unsigned n = array_count(merged);
  while (*cursor < n && prevEnd < *windowEnd) {
    CALDB_COMPONENT* first = Comp(merged, *cursor);
    long start = 0, end = 0;
    if (first == nullptr) {
      (*cursor)++;
      continue;
    }
    Span(first, &start, &end);
    if (start >= *windowEnd) break;
    long clusterEnd = end;
    unsigned j = *cursor + 1;
    for (; j < n; j++) {
      CALDB_COMPONENT* c = Comp(merged, j);
      if (c == nullptr) continue;
      long s = 0, e = 0;
      Span(c, &s, &e);
      bool joins = IsEventLike(c) ? s < clusterEnd : s <= clusterEnd;
      if (!joins) break;
      clusterEnd = std::max(clusterEnd, e);
    }
    if (clusterEnd > *windowEnd) {
      *windowEnd = clusterEnd;
      if (roundToBlocks) {
        long d = *windowEnd - *windowStart;
        if (d % interval != 0) *windowEnd = *windowStart + (d / interval + 1) * interval;
        long covered = std::min(*windowEnd, limit) - *windowStart;
        count = static_cast<int>((covered + interval - 1) / interval);
      }
    }
    Element* cluster = Group(document, groupType);
    AppendTime(document, cluster, "StartTime", start, timeZone, extraZones);
    AppendTime(document, cluster, "EndTime", clusterEnd, timeZone, extraZones);
    if (j - *cursor == 1) {
      out.Any(cluster, first);
    } else {
      Element* inner = Group(document, groupType);
      for (unsigned k = *cursor; k < j; k++)
        if (CALDB_COMPONENT* c = Comp(merged, k)) out.Any(inner, c);
      cluster->appendChild(inner);
    }
    (outer != nullptr ? static_cast<Node*>(outer) : node)->appendChild(cluster);
    *cursor = j;
    prevEnd = clusterEnd;
    written = true;
  }
  if (outer != nullptr) {
    if (!written && zeroWhenEmpty) count = 0;
    AppendTime(document, outer, "StartTime", *windowStart, timeZone, extraZones);
    AppendTime(document, outer, "EndTime", *windowEnd, timeZone, extraZones);
    outer->setAttribute("numIntervals", count);
    node->appendChild(outer);
  }
  return count;
}

void print_todays_components(Document* document, Node* node, array_t* merged, long start, long end,
                             TimeDateInfo* range, Element* templateElement, char* timeZone,
                             int rruleChanged, int slot) {
  unsigned cursor = 0;
  long ws = start, we = end;
  print_merged_components(document, node, merged, &ws, &we, end, &cursor, 0,
                          const_cast<char*>("overlap"), 0, 0, nullptr, 0, range, templateElement,
                          timeZone, rruleChanged, nullptr, slot);
}

void print_todays_timeBlocks(Document* document, Node* node, array_t* merged, int defaultStartHour,
                             int defaultEndHour, int wholeDay, TimeDateInfo* range,
                             Element* templateElement, int* firstBlock, int* lastBlock,
                             char* timeZone, int rruleChanged, array_t* extraZones, int slot) {
  const char* day = range->startLocal;
  time_t dayStart = getTimeForDay(day, attrlist_GetDayStart(defaultStartHour, slot), timeZone);
  time_t dayEnd = getTimeForDay(day, attrlist_GetDayEnd(defaultEndHour, slot), timeZone);
  long first = wholeDay ? getTimeForDay(day, 0, timeZone) : dayStart;
  long last = wholeDay ? getTimeForDay(day, 24, timeZone) : dayEnd;
  int interval = getUserInterval(slot);
  *lastBlock = 0;
  unsigned cursor = 0;
  int index = 0, covering = 0;
  bool found = false;
  long blockStart = first, blockEnd = first + interval;
  while (blockStart < last) {
    bool covered = false;
    if (covering > 0) covered = --covering > 0;
    long ws = blockStart;
    unsigned before = cursor;
    int n = print_merged_components(document, node, merged, &ws, &blockEnd, last, &cursor, 1,
                                    const_cast<char*>("group"), 1, interval, nullptr, covered ? 1 : 0,
                                    range, templateElement, timeZone, rruleChanged, extraZones, slot);
    if (n > 1) covering = n;
    bool wrote = cursor != before;
    if (!found) {
      if (blockStart == dayStart || (blockStart < dayStart && wrote)) {
        *firstBlock = index;
        found = true;
      } else if (blockStart > dayStart) {
        *firstBlock = interval <= 3600 ? index : index - 1;
        found = true;
      }
    }
    if ((blockStart < dayEnd || wrote || covered) && index > *lastBlock) *lastBlock = index;
    blockStart += interval;
    index++;
    if (blockStart >= blockEnd) blockEnd = blockStart + interval;
  }
}

int print_chronological_components(Document* document, Node* node, array_t* events, array_t* todos,
                                   TimeDateInfo* range, int minor, Element* templateElement,
                                   char* timeZone, int rruleChanged, int slot) {
  Printer out{document, range, templateElement, timeZone, rruleChanged, slot};
  long rs = TextTime(range->startUtc, timeZone), re = TextTime(range->endUtc, timeZone);
  TaskLists l;
  parseTaskArray(todos, rs, re, range->now, minor, timeZone, &l.overdue, &l.timed, &l.day,
                 &l.undated, &l.later);
  unsigned allday = 0;
  parseEventArray(events, &allday);
  auto task = [&](unsigned* list, unsigned i) {
    return static_cast<CALDB_VTODO*>(array_elementat(todos, list[i]));
  };
  if (!minor)
    for (unsigned i = 1; i <= Count(l.overdue); i++) out.Task(node, task(l.overdue, i), "overdue");
  for (unsigned i = 0; i < allday; i++)
    if (auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, i))) out.Event(node, e, false);
  unsigned e = allday, n = array_count(events);
  for (unsigned i = 1; i <= Count(l.timed); i++) {
    CALDB_VTODO* t = task(l.timed, i);
    for (; e < n; e++) {
      auto* ev = static_cast<CALDB_VEVENT*>(array_elementat(events, e));
      if (ev != nullptr && ev->comp.start >= t->due) break;
      if (ev != nullptr) out.Event(node, ev, false);
    }
    out.TaskMarked(node, t);
  }
  for (; e < n; e++)
    if (auto* ev = static_cast<CALDB_VEVENT*>(array_elementat(events, e))) out.Event(node, ev, false);
  for (unsigned i = 1; i <= Count(l.day); i++) out.TaskMarked(node, task(l.day, i));
  if (!minor)
    for (unsigned i = 1; i <= Count(l.undated); i++) out.Task(node, task(l.undated, i), "notdue");
  return 0;
}

int print_grouped_components(Document* document, Node* node, array_t* events, array_t* todos,
                             TimeDateInfo* range, int minor, int timeBlocks, int defaultStartHour,
                             int defaultEndHour, int wholeDay, Element* templateElement,
                             int* firstBlock, int* lastBlock, char* timeZone, int rruleChanged,
                             array_t* extraZones, int slot) {
  Printer out{document, range, templateElement, timeZone, rruleChanged, slot};
  long rs = TextTime(range->startUtc, timeZone), re = TextTime(range->endUtc, timeZone);
  TaskLists l;
  parseTaskArray(todos, rs, re, range->now, minor, timeZone, &l.overdue, &l.timed, &l.day,
                 &l.undated, &l.later);
  unsigned allday = 0;
  parseEventArray(events, &allday);
  array_t* merged = array_new();
  mergeEventsAndTasks(merged, events, allday, todos, l.timed);
  auto task = [&](unsigned* list, unsigned i) {
    return static_cast<CALDB_VTODO*>(array_elementat(todos, list[i]));
  };
  if (!minor) {
    Element* g = Group(document, "overdue_tasks");
    for (unsigned i = 1; i <= Count(l.overdue); i++) out.Task(g, task(l.overdue, i), "overdue");
    AppendIfFilled(node, g);
  }
  Element* g = Group(document, "allday_events");
  for (unsigned i = 0; i < allday; i++)
    if (auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, i))) out.Event(g, e, true);
  AppendIfFilled(node, g);
  if (timeBlocks)
    print_todays_timeBlocks(document, node, merged, defaultStartHour, defaultEndHour, wholeDay, range,
                            templateElement, firstBlock, lastBlock, timeZone, rruleChanged,
                            extraZones, slot);
  else
    print_todays_components(document, node, merged, rs, re, range, templateElement, timeZone,
                            rruleChanged, slot);
  g = Group(document, "onday_tasks");
  for (unsigned i = 1; i <= Count(l.day); i++) out.TaskMarked(g, task(l.day, i));
  AppendIfFilled(node, g);
  if (!minor) {
    g = Group(document, "nodate_tasks");
    for (unsigned i = 1; i <= Count(l.undated); i++) out.Task(g, task(l.undated, i), "notdue");
    AppendIfFilled(node, g);
  }
  array_delete(merged);
  return 0;
}

int print_events_and_tasks(Document* document, Node* node, array_t* events, array_t* todos,
                           TimeDateInfo* range, FORMAT_KEY format, int defaultStartHour,
                           int defaultEndHour, int minor, Element* templateElement, char* timeZone,
                           int rruleChanged, int slot) {
  int firstBlock = 24, lastBlock = 0;
  switch (format) {
    case FORMAT_CHRONOLOGICAL:
      return print_chronological_components(document, node, events, todos, range, minor,
                                            templateElement, timeZone, rruleChanged, slot);
    case FORMAT_TIMEBLOCKS: {
      array_t* zones = nullptr;
      print_additional_tzs(document, node, timeZone, &zones, slot);
      print_grouped_components(document, node, events, todos, range, minor, 1, defaultStartHour,
                               defaultEndHour, 1, templateElement, &firstBlock, &lastBlock,
                               timeZone, rruleChanged, zones, slot);
      strarray_free_and_destroy(&zones);
      Element* set = document->createElement("timeblockset");
      for (int i = firstBlock; i <= lastBlock; i++) {
        Element* b = document->createElement("timeblock");
        b->setAttribute("number", std::to_string(i + 1).c_str());
        set->appendChild(b);
      }
      node->appendChild(set);
      return 0;
    }
    case FORMAT_OVERLAP:
      return print_grouped_components(document, node, events, todos, range, minor, 0,
                                      defaultStartHour, defaultEndHour, 0, templateElement,
                                      &firstBlock, &lastBlock, timeZone, rruleChanged, nullptr,
                                      slot);
  }
  fprintf(stderr, "This is not a supported event/task format\n");
  return 0;
}

unsigned findEventGroup(array_t* events, unsigned index, long* groupEnd) {
  if (events == nullptr || index >= array_count(events)) return 0;
  auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, index));
  long end = e != nullptr ? e->end : 0;
  unsigned i = index;
  while (i + 1 < array_count(events)) {
    auto* next = static_cast<CALDB_VEVENT*>(array_elementat(events, i + 1));
    if (next == nullptr || next->comp.start >= end) break;
    if (next->end >= end) end = next->end;
    i++;
  }
  if (groupEnd != nullptr) *groupEnd = end;
  return i;
}

}  // extern "C"
