// The store facade: fetch through the access-controlled layer, render through the
// output translator of the MIME type, free what was fetched.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ac_calendar.h"
#include "ac_fetch.h"
#include "calargs.h"
#include "calemitter.h"
#include "calparser_comp.h"
#include "calparser_tz.h"
#include "calstore.h"
#include "config.h"
#include "internal/permit.h"
#include "iso8601.h"
#include "qzlog.h"
#include "strarray.h"

namespace {

constexpr const char* kDefaultMime = "text/calendar";

const char* Mime(const char* mime) { return mime != nullptr ? mime : kDefaultMime; }

bool WantsFetch(const cal_compfmt* f) { return f->components != 0 && f->loginfailed == 0; }

void Render(cal_comparray* container, array_t* errors, array_t* earlier, cal_compfmt* format,
            const char* calid, protstream* stream, const char* mime) {
  int rc = 0;
  cal_emit_Translate(container, errors, earlier, format, calid, stream, &rc, Mime(mime), nullptr);
}

// The level 3 lines of a fetch: its result, then the first record's code.
void LogFetch(const char* op, const char* callee, int result, const array_t* errors) {
  if (result != 0)
    qzlog(nullptr, QZLOG_ERR, "%s(): call to %s() returning err = %d.\n", op, callee, result);
  auto* first = static_cast<const ac_err*>(array_elementat(errors, 0));
  if (first != nullptr && first->error != 0)
    qzlog(nullptr, QZLOG_ERR, "%s(): db error (pError->iErr) = %d.\n", op, first->error);
}

// The result of a fetch over several calendars: that of the last calendar's code.
int LastCalendarResult(const array_t* errors, unsigned calendars) {
  if (calendars == 0) return 0;
  auto* last = static_cast<const ac_err*>(array_elementat(errors, calendars - 1));
  return getFetchError(14, last != nullptr ? last->error : 0);
}

// The opening of a whole-calendar export in parts: the calendars' properties and zones,
// and one error record per calendar of calids.
int FetchOpening(const char* tzid, array_t* calids, ac_store* store, int forced_override,
                 cal_comparray** head, array_t** errors) {
  ac_fetch_part opening;
  memset(&opening, 0, sizeof opening);
  opening.kind = -1;
  return ac_fetchcomponents_part(nullptr, nullptr, AC_DEFAULT_COMPSTATE, nullptr, 0, tzid, calids,
                                 store, forced_override, head, errors, 14, 3, 1, nullptr, 0,
                                 &opening);
}

// The master of a series stored as instances only: its earliest instance that carries
// the series' rules, moved back to the occurrence it stands for.
CALDB_COMPONENT* MasterFrom(const CALDB_COMPONENT* instance, bool event) {
  CALDB_COMPONENT* m = nullptr;
  if (calparser_copyConstructorComponent(instance, &m) != 0 || m == nullptr) return nullptr;
  const int32_t shift = instance->rid - instance->start;
  m->start = instance->rid;
  if (event) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(m);
    if (e->end != 0) e->end += shift;
  } else {
    auto* t = reinterpret_cast<CALDB_VTODO*>(m);
    if (t->due != 0) t->due += shift;
  }
  for (unsigned int i = 0; i < array_count(m->alarms); i++) {
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(m->alarms, i));
    if (a != nullptr && a->trigger != 0) a->trigger += shift;
  }
  m->rid = 0;
  return m;
}

// The occurrences the master's rules and dates give, expanded as an import expands them.
std::set<int32_t> Occurrences(const CALDB_COMPONENT* master) {
  std::set<int32_t> out;
  if (array_count(master->rrules) == 0 && array_count(master->rdates) == 0) return out;
  config_cache* cache = config_getdefaultcache();
  const char* zone =
      config_get_string(cache, "calstore.default.timezoneID", CALPARSER_FALLBACK_TZID);
  const std::string fallback = zone != nullptr ? zone : CALPARSER_FALLBACK_TZID;
  const int bound = config_get_int(cache, "calstore.recurrence.bound", 60);
  array_t* dates = array_new();
  if (dates == nullptr) return out;
  const char* own = master->starttzid != nullptr && calparser_isValidTimeZoneID(master->starttzid)
                        ? master->starttzid
                        : fallback.c_str();
  if (parser_GenerateDates(master->start, master->rrules, master->rdates, master->exrules,
                           master->exdates, bound, dates, own, fallback.c_str(), 1) == 0)
    for (unsigned int i = 0; i < array_count(dates); i++)
      out.insert(static_cast<int32_t>(*static_cast<const time_t*>(array_elementat(dates, i))));
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&dates);
  return out;
}

// The occurrences the master's rules give that the store does not hold (deleted ones)
// become exception dates of the master, so that an import does not bring them back.
void ExcludeMissing(CALDB_COMPONENT* master, const std::set<int32_t>& stored) {
  for (const int32_t t : Occurrences(master)) {
    char text[32];
    if (stored.count(t) != 0 || cal_time_timet_to_datez(t, text) != 0) continue;
    if (master->exdates == nullptr) master->exdates = strarray_new();
    if (master->exdates != nullptr && strarray_indexof(master->exdates, text, 0) < 0)
      strarray_append(master->exdates, text);
  }
}

// The X-properties but the original start, which every instance has of its own.
std::vector<std::string> OwnXProps(const array_t* xprops) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(xprops); i++) {
    const char* x = static_cast<const char*>(array_elementat(xprops, i));
    if (x != nullptr && !isOriginalDTStartXTokenString(x)) out.emplace_back(x);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool SameAlarms(const CALDB_COMPONENT* m, const CALDB_COMPONENT* i) {
  if (array_count(m->alarms) != array_count(i->alarms)) return false;
  for (unsigned int k = 0; k < array_count(m->alarms); k++) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(m->alarms, k));
    auto* b = static_cast<const CALDB_VALARM*>(array_elementat(i->alarms, k));
    if (a == nullptr || b == nullptr) {
      if (a != b) return false;
      continue;
    }
    if (static_cast<int64_t>(a->trigger) - m->start != static_cast<int64_t>(b->trigger) - i->start ||
        a->interval != b->interval || a->action != b->action || a->repeat != b->repeat ||
        calparser_CompareStringProperty(a->summary, b->summary) != 0 ||
        calparser_CompareStringProperty(a->description, b->description) != 0 ||
        calparser_CompareStringPropertyArray(a->recipients, b->recipients) != 0)
      return false;
  }
  return true;
}

// Whether an instance is the occurrence its master gives at its recurrence id, nothing
// of it changed: it then needs no override of its own.
bool AsTheMasterGivesIt(const CALDB_COMPONENT* m, const CALDB_COMPONENT* i, bool event) {
  if (i->start != i->rid || i->sequence != m->sequence || i->state != m->state ||
      i->flags.startdate != m->flags.startdate || i->flags.status != m->flags.status ||
      i->flags.priority != m->flags.priority ||
      (i->flags2 & (CALDB_FLAGS2_ENDDATE | CALDB_FLAGS2_TRANSP)) !=
          (m->flags2 & (CALDB_FLAGS2_ENDDATE | CALDB_FLAGS2_TRANSP)))
    return false;
  if (event) {
    auto* me = reinterpret_cast<const CALDB_VEVENT*>(m);
    auto* ie = reinterpret_cast<const CALDB_VEVENT*>(i);
    if (static_cast<int64_t>(me->end) - m->start != static_cast<int64_t>(ie->end) - i->start ||
        calparser_CompareStringProperty(me->endtzid, ie->endtzid) != 0)
      return false;
  } else {
    auto* mt = reinterpret_cast<const CALDB_VTODO*>(m);
    auto* it = reinterpret_cast<const CALDB_VTODO*>(i);
    const bool offsets = (mt->due == 0 && it->due == 0) ||
                         (mt->due != 0 && it->due != 0 &&
                          static_cast<int64_t>(mt->due) - m->start ==
                              static_cast<int64_t>(it->due) - i->start);
    if (!offsets || mt->completed != it->completed || mt->percent != it->percent ||
        calparser_CompareStringProperty(mt->duetzid, it->duetzid) != 0)
      return false;
  }
  const char* const texts[][2] = {{m->summary, i->summary},       {m->description, i->description},
                                  {m->location, i->location},     {m->url, i->url},
                                  {m->compclass, i->compclass},   {m->orgemail, i->orgemail},
                                  {m->starttzid, i->starttzid},   {m->language, i->language},
                                  {m->charset, i->charset}};
  for (const auto& t : texts)
    if (calparser_CompareStringProperty(t[0], t[1]) != 0) return false;
  const array_t* const lists[][2] = {{m->categories, i->categories}, {m->resources, i->resources},
                                     {m->comments, i->comments},     {m->contacts, i->contacts},
                                     {m->attachments, i->attachments},
                                     {m->relatedto, i->relatedto}};
  for (const auto& l : lists)
    if (calparser_CompareStringPropertyArray(l[0], l[1]) != 0) return false;
  return calparser_CompareOrganizerProperty(m->organizer, i->organizer) == 0 &&
         calparser_CompareAttendeePropertyArray(m->attendees, i->attendees) == 0 &&
         SameAlarms(m, i) && OwnXProps(m->xprops) == OwnXProps(i->xprops);
}

// Every stored instance of the series of a component (its calendar, its uid), for a
// ranged export; NULL when they cannot be read. Released with ac_FreeCalCompArray.
using SeriesReader = std::function<cal_comparray*(const CALDB_COMPONENT*, bool event)>;

// An export writes each series as iCalendar has it: the master, without recurrence id,
// carries the rules and dates; every stored instance that differs from the occurrence
// the master gives follows as an override with the master's uid and its own recurrence
// id, without rules of its own (the others are the master's to give). An occurrence the
// rules make and the store lacks was deleted and becomes an exception date. The list
// holds every stored component of the calendars when read is empty (no range, no limit);
// otherwise read gives the whole series, so that the master starts where the series
// starts and the exception dates are those of the series, not of the range.
void SeriesAsMasterAndInstances(array_t* list, bool event, const SeriesReader& read) {
  // A series is one uid in one calendar: two calendars may hold the same uid.
  std::map<std::pair<std::string, std::string>, std::vector<unsigned int>> series;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    if (c != nullptr && c->uid != nullptr)
      series[{c->calid != nullptr ? c->calid : "", c->uid}].push_back(i);
  }
  std::vector<std::pair<unsigned int, CALDB_COMPONENT*>> masters;
  std::set<const CALDB_COMPONENT*> unchanged;
  for (const auto& [key, at] : series) {
    std::vector<const CALDB_COMPONENT*> members;
    for (unsigned int i : at)
      members.push_back(static_cast<const CALDB_COMPONENT*>(array_elementat(list, i)));
    const bool has_master = std::any_of(members.begin(), members.end(),
                                        [](const CALDB_COMPONENT* c) { return c->rid == 0; });
    // Without a reader the list holds the whole series.
    bool complete = !read;
    cal_comparray* whole = nullptr;
    if (!has_master && read) {
      whole = read(members.front(), event);
      array_t* all = whole != nullptr ? (event ? whole->events : whole->todos) : nullptr;
      if (array_count(all) > 0) {
        members.clear();
        for (unsigned int i = 0; i < array_count(all); i++)
          members.push_back(static_cast<const CALDB_COMPONENT*>(array_elementat(all, i)));
        complete = true;
      }
    }
    const CALDB_COMPONENT* earliest = nullptr;
    for (const CALDB_COMPONENT* c : members)
      if (c->rid != 0 && permit::HasRules(c) && (earliest == nullptr || c->rid < earliest->rid))
        earliest = c;
    CALDB_COMPONENT* made =
        !has_master && earliest != nullptr ? MasterFrom(earliest, event) : nullptr;
    if (made != nullptr) {
      std::set<int32_t> stored;
      for (const CALDB_COMPONENT* c : members) stored.insert(c->rid);
      if (complete) ExcludeMissing(made, stored);
      masters.emplace_back(at.front(), made);
    }
    if (whole != nullptr) ac_FreeCalCompArray(&whole);
    if (!has_master && made == nullptr) continue;
    const CALDB_COMPONENT* master = made;
    for (unsigned int i : at) {
      auto* c = static_cast<const CALDB_COMPONENT*>(array_elementat(list, i));
      if (c->rid == 0 && master == nullptr) master = c;
    }
    const std::set<int32_t> given =
        master != nullptr && permit::HasRules(master) ? Occurrences(master) : std::set<int32_t>();
    for (unsigned int i : at) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      if (c->rid == 0) continue;
      strarray_free_and_destroy(&c->rrules);
      strarray_free_and_destroy(&c->exrules);
      strarray_free_and_destroy(&c->rdates);
      strarray_free_and_destroy(&c->exdates);
      if (given.count(c->rid) != 0 && AsTheMasterGivesIt(master, c, event)) unchanged.insert(c);
    }
  }
  // Each made master goes before the first instance of its series, the last position
  // first so that the earlier positions hold.
  std::sort(masters.begin(), masters.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = masters.rbegin(); it != masters.rend(); ++it) {
    const unsigned int before = array_count(list);
    array_insert(list, it->first, it->second);
    if (array_count(list) == before) caldb_FreeComponent(&it->second);
  }
  for (unsigned int i = array_count(list); i-- > 0;) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    if (unchanged.count(c) == 0) continue;
    array_removeat(list, i);
    caldb_FreeComponent(&c);
  }
}

void Release(cal_comparray** container, array_t** errors) {
  if (*container != nullptr) ac_FreeCalCompArray(container);
  if (*errors != nullptr) ac_err_FreeList(errors);
}

// Components per part of a whole-calendar export written in parts; 0 reads the
// calendars at once.
constexpr int kDefaultExportPart = 500;

int ExportPart() {
  const int n = config_get_int(config_getdefaultcache(), "calstore.export.partsize",
                               kDefaultExportPart);
  return n > 0 ? n : 0;
}

// A whole-calendar export into iCalendar, read and written in parts so that its memory
// does not grow with the calendars: the opening (calendar properties, zones) once; the
// events of every calendar, then their todos, a part at a time, each part holding whole
// series; then the error numbers and the tail. The text is the one a single fetch and
// rendering of everything writes: the store reads a calendar in the order of a whole
// walk, and a series, which never spans two parts, is arranged as in a whole export.
void ExportInParts(protstream* stream, const char* mime, const char* tzid, array_t* calids,
                   ac_store* store, int forced_override, cal_compfmt* format, int size) {
  cal_comparray* head = nullptr;
  array_t* errors = nullptr;
  int result = FetchOpening(tzid, calids, store, forced_override, &head, &errors);
  format->stamp = static_cast<intptr_t>(time(nullptr));
  format->part = CAL_COMPFMT_OPENING;
  Render(head, errors, nullptr, format, nullptr, stream, mime);
  // One record per calendar, in the order of calids; a refused calendar has none to read.
  // Which calendars are read follows the opening: a calendar whose events fail still has
  // its todos read, as a single fetch runs both queries.
  const unsigned int calendars = array_count(errors);
  std::vector<bool> readable(calendars);
  for (unsigned int i = 0; i < calendars; i++) {
    auto* record = static_cast<const ac_err*>(array_elementat(errors, i));
    readable[i] = record != nullptr && record->error == 0;
  }
  for (int kind = 0; kind < 2; kind++) {
    for (unsigned int i = 0; i < calendars; i++) {
      auto* record = static_cast<ac_err*>(array_elementat(errors, i));
      if (!readable[i]) continue;
      ac_fetch_part part;
      memset(&part, 0, sizeof part);
      part.calendar = i;
      part.kind = kind;
      part.limit = static_cast<uint32_t>(size);
      bool more = true;
      while (more) {
        cal_comparray* container = nullptr;
        array_t* failed = nullptr;
        ac_fetchcomponents_part(nullptr, nullptr, AC_DEFAULT_COMPSTATE, nullptr, 0, tzid, calids,
                                store, forced_override, &container, &failed, 14, 3, 1, nullptr,
                                0, &part);
        auto* own = static_cast<const ac_err*>(array_elementat(failed, 0));
        // A calendar keeps the code of its failed part, as a single fetch keeps that of
        // its failed query; what was written of it stays written.
        const int code = own != nullptr ? own->error : 0;
        if (code != 0) record->error = code;
        more = code == 0 && part.more != 0 && container != nullptr;
        if (container != nullptr) {
          SeriesAsMasterAndInstances(kind == 0 ? container->events : container->todos, kind == 0,
                                     SeriesReader());
          format->part = CAL_COMPFMT_COMPONENTS;
          Render(container, nullptr, nullptr, format, nullptr, stream, mime);
        }
        Release(&container, &failed);
      }
    }
  }
  // The result of a single fetch.
  result = LastCalendarResult(errors, calendars);
  LogFetch("calstore_fetchcomponents_by_range", "ac_fetchcomponents", result, errors);
  format->errorno = result;
  format->part = CAL_COMPFMT_CLOSING;
  Render(head, errors, nullptr, format, nullptr, stream, mime);
  format->part = CAL_COMPFMT_WHOLE;
  format->stamp = 0;
  Release(&head, &errors);
}

constexpr const char* kXmlMime = "text/xml";
// The bytes of an XML export's sorted runs held in memory; past them they go on in a
// file.
constexpr size_t kRunMemory = 4 * 1024 * 1024;

// What the order of a document's components (comp_util_vEvent_compare and
// comp_util_vTodo_compare) reads of a component: the master flag, two times (an
// event's start and end, a todo's completed and due times) and the uid.
struct OrderKey {
  uint32_t master = 0;
  int32_t first = 0;
  int32_t second = 0;
  bool has_uid = false;
  std::string uid;
};

OrderKey KeyOf(const CALDB_COMPONENT* c, bool event) {
  OrderKey k;
  k.master = c->flags.master;
  if (event) {
    k.first = c->start;
    k.second = reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  } else {
    k.first = reinterpret_cast<const CALDB_VTODO*>(c)->completed;
    k.second = reinterpret_cast<const CALDB_VTODO*>(c)->due;
  }
  k.has_uid = c->uid != nullptr;
  if (k.has_uid) k.uid = c->uid;
  return k;
}

// A component that stands for a key in those comparisons; it points into the key.
struct Stub {
  CALDB_VEVENT event;
  CALDB_VTODO todo;
  Stub() {
    memset(&event, 0, sizeof event);
    memset(&todo, 0, sizeof todo);
  }
  void Set(const OrderKey& k) {
    char* uid = k.has_uid ? const_cast<char*>(k.uid.c_str()) : nullptr;
    event.comp.flags.master = k.master;
    event.comp.start = k.first;
    event.end = k.second;
    event.comp.uid = uid;
    todo.comp.flags.master = k.master;
    todo.completed = k.first;
    todo.due = k.second;
    todo.comp.uid = uid;
  }
};

int Order(const Stub& a, const Stub& b, bool event) {
  if (event) {
    const CALDB_VEVENT* x = &a.event;
    const CALDB_VEVENT* y = &b.event;
    return comp_util_vEvent_compare(&x, &y);
  }
  const CALDB_VTODO* x = &a.todo;
  const CALDB_VTODO* y = &b.todo;
  return comp_util_vTodo_compare(&x, &y);
}

// The sorted runs of one calendar's events or todos: records of a key and a
// component's text, one run after the other, in a stream that goes on in an unlinked
// file of dir once it passes kRunMemory bytes.
class Runs {
 public:
  explicit Runs(const std::string& dir) : s_(prot_memory()) {
    if (s_ == nullptr || prot_spill(s_, dir.c_str(), kRunMemory) != 0) failed_ = true;
  }
  ~Runs() { prot_free(s_); }
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  void Begin() { starts_.push_back(prot_written(s_)); }
  void Add(const OrderKey& k, const char* text, size_t n) {
    const uint32_t head[5] = {k.master, static_cast<uint32_t>(k.first),
                              static_cast<uint32_t>(k.second),
                              k.has_uid ? static_cast<uint32_t>(k.uid.size()) : kNoUid,
                              static_cast<uint32_t>(n)};
    if (prot_write(s_, reinterpret_cast<const char*>(head), sizeof head) != 0 ||
        prot_write(s_, k.uid.data(), k.uid.size()) != 0 || prot_write(s_, text, n) != 0)
      failed_ = true;
  }
  size_t count() const { return starts_.size(); }

  // Writes the components of every run in the order of their keys, a tie to the
  // earlier run, as a stable sort of all of them gives it; false when the runs could
  // not be written or read back.
  bool Merge(protstream* out, bool event) {
    if (failed_ || prot_flush(s_) != 0) return false;
    const size_t total = prot_written(s_);
    std::vector<Cursor> runs(starts_.size());
    for (size_t r = 0; r < runs.size(); r++) {
      runs[r].at = starts_[r];
      runs[r].end = r + 1 < starts_.size() ? starts_[r + 1] : total;
    }
    auto after = [&](size_t a, size_t b) {
      const int o = Order(runs[a].stub, runs[b].stub, event);
      return o > 0 || (o == 0 && a > b);
    };
    std::vector<size_t> heap;
    for (size_t r = 0; r < runs.size(); r++) {
      if (!Next(&runs[r])) return false;
      if (runs[r].live) heap.push_back(r);
    }
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), after);
      Cursor& c = runs[heap.back()];
      prot_write(out, c.text.data(), c.text.size());
      if (!Next(&c)) return false;
      if (c.live)
        std::push_heap(heap.begin(), heap.end(), after);
      else
        heap.pop_back();
    }
    return true;
  }

 private:
  static constexpr uint32_t kNoUid = 0xffffffffu;

  struct Cursor {
    size_t at = 0;
    size_t end = 0;
    bool live = false;
    OrderKey key;
    std::string text;
    Stub stub;
  };

  bool ReadAt(size_t at, char* buffer, size_t n) {
    size_t length = 0;
    if (const char* bytes = prot_memory_bytes(s_, &length)) {
      if (at > length || n > length - at) return false;
      memcpy(buffer, bytes + at, n);
      return true;
    }
    const int fd = prot_spill_fd(s_);
    while (n > 0) {
      const ssize_t got = fd >= 0 ? pread(fd, buffer, n, static_cast<off_t>(at)) : -1;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer += got;
      at += static_cast<size_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  // The next record of a run; false when it cannot be read.
  bool Next(Cursor* c) {
    c->live = c->at < c->end;
    if (!c->live) return true;
    uint32_t head[5];
    if (!ReadAt(c->at, reinterpret_cast<char*>(head), sizeof head)) return false;
    const size_t uid = head[3] == kNoUid ? 0 : head[3];
    c->key.master = head[0];
    c->key.first = static_cast<int32_t>(head[1]);
    c->key.second = static_cast<int32_t>(head[2]);
    c->key.has_uid = head[3] != kNoUid;
    c->key.uid.resize(uid);
    c->text.resize(head[4]);
    if (!ReadAt(c->at + sizeof head, c->key.uid.data(), uid) ||
        !ReadAt(c->at + sizeof head + uid, c->text.data(), head[4]))
      return false;
    c->at += sizeof head + uid + head[4];
    c->stub.Set(c->key);
    return true;
  }

  protstream* s_;
  bool failed_ = false;
  std::vector<size_t> starts_;
};

// One calendar's events (kind 0) or todos (kind 1) into XML, read a part at a time;
// each part, sorted as a whole document sorts a calendar's components, is a run, and
// the runs are merged, so that the text is the whole document's. A calendar read in
// one part is written as it is. The code of a failed part, else 0; *ok false when the
// runs could not be kept.
int XmlComponents(protstream* stream, const char* mime, const char* tzid, array_t* calids,
                  ac_store* store, int forced_override, cal_compfmt* format, int size,
                  unsigned int calendar, int kind, const std::string& dir, bool* ok) {
  const bool event = kind == 0;
  ac_fetch_part part;
  memset(&part, 0, sizeof part);
  part.calendar = calendar;
  part.kind = kind;
  part.limit = static_cast<uint32_t>(size);
  array_t* one = array_new();
  if (one == nullptr) {
    *ok = false;
    return 0;
  }
  Runs runs(dir);
  cal_comparray single;
  memset(&single, 0, sizeof single);
  (event ? single.events : single.todos) = one;
  format->part = CAL_COMPFMT_COMPONENTS;
  int code = 0;
  bool first = true;
  bool more = true;
  while (more) {
    cal_comparray* container = nullptr;
    array_t* failed = nullptr;
    ac_fetchcomponents_part(nullptr, nullptr, AC_DEFAULT_COMPSTATE, nullptr, 0, tzid, calids,
                            store, forced_override, &container, &failed, 14, 3, 1, nullptr, 0,
                            &part);
    auto* own = static_cast<const ac_err*>(array_elementat(failed, 0));
    if (own != nullptr && own->error != 0) code = own->error;
    more = code == 0 && part.more != 0 && container != nullptr;
    array_t* list = container != nullptr ? (event ? container->events : container->todos) : nullptr;
    if (list != nullptr) {
      SeriesAsMasterAndInstances(list, event, SeriesReader());
      array_qsort(list, event ? comp_util_vEvent_compare : comp_util_vTodo_compare);
    }
    if (list != nullptr && first && !more) {
      (event ? single.events : single.todos) = list;
      Render(&single, nullptr, nullptr, format, nullptr, stream, mime);
      (event ? single.events : single.todos) = one;
    } else if (list != nullptr) {
      protstream* text = prot_memory();
      runs.Begin();
      for (unsigned int i = 0; text != nullptr && i < array_count(list); i++) {
        auto* c = static_cast<const CALDB_COMPONENT*>(array_elementat(list, i));
        if (c == nullptr) continue;
        const size_t from = prot_written(text);
        array_append(one, const_cast<CALDB_COMPONENT*>(c));
        Render(&single, nullptr, nullptr, format, nullptr, text, mime);
        array_removeat(one, 0);
        size_t length = 0;
        const char* bytes = prot_memory_bytes(text, &length);
        if (bytes != nullptr) runs.Add(KeyOf(c, event), bytes + from, length - from);
      }
      if (text == nullptr || prot_flush(text) != 0) *ok = false;
      prot_free(text);
    }
    Release(&container, &failed);
    first = false;
  }
  if (runs.count() > 0 && !runs.Merge(stream, event)) *ok = false;
  array_delete(one);
  return code;
}

// A whole-calendar export into XML, read and written in parts: the head; for each
// calendar in the document's order its opening (wrapper and properties, or the zones
// alone under one wrapper for all), its events, its todos and its closing (error
// number); the tails. The text is the one a single
// fetch and rendering of everything writes. Calendars that are not one record and one
// set of properties each (a calendar named twice) are read at once as before.
void ExportXmlInParts(protstream* stream, const char* mime, const char* tzid, array_t* calids,
                      ac_store* store, int forced_override, cal_compfmt* format, int size) {
  cal_comparray* head = nullptr;
  array_t* errors = nullptr;
  FetchOpening(tzid, calids, store, forced_override, &head, &errors);
  const unsigned int calendars = array_count(errors);
  bool plain = head != nullptr;
  std::set<std::string> named;
  for (unsigned int i = 0; plain && i < calendars; i++) {
    auto* record = static_cast<const ac_err*>(array_elementat(errors, i));
    plain = record != nullptr && record->calid != nullptr && named.insert(record->calid).second;
  }
  std::vector<unsigned int> record_of;
  if (plain) {
    array_qsort(head->calprops, comp_util_calprops_compare);
    for (unsigned int k = 0; plain && k < array_count(head->calprops); k++) {
      auto* p = static_cast<const CALDB_CALPROPS*>(array_elementat(head->calprops, k));
      unsigned int i = 0;
      while (i < calendars && (p == nullptr || p->calid == nullptr ||
                               strcmp(static_cast<const ac_err*>(array_elementat(errors, i))->calid,
                                      p->calid) != 0))
        i++;
      plain = i < calendars;
      record_of.push_back(i);
    }
  }
  // Each calendar's properties, then its error record, as a list of one.
  array_t* one = plain ? array_new() : nullptr;
  if (one == nullptr) {
    Release(&head, &errors);
    calstore_fetchcomponents_by_range(stream, mime, nullptr, nullptr, AC_DEFAULT_COMPSTATE,
                                      nullptr, 0, tzid, calids, store, 0, forced_override, format,
                                      14, 3, 1, 0, nullptr, 0);
    return;
  }
  std::vector<bool> readable(calendars);
  for (unsigned int i = 0; i < calendars; i++)
    readable[i] = static_cast<const ac_err*>(array_elementat(errors, i))->error == 0;
  format->part = CAL_COMPFMT_OPENING;
  Render(head, errors, nullptr, format, nullptr, stream, mime);
  const std::string dir =
      config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
  bool ok = true;
  unsigned int k = 0;
  for (unsigned int i : record_of) {
    auto* record = static_cast<ac_err*>(array_elementat(errors, i));
    cal_comparray calendar;
    memset(&calendar, 0, sizeof calendar);
    calendar.calprops = one;
    calendar.timezones = head->timezones;
    array_append(one, array_elementat(head->calprops, k++));
    format->part = CAL_COMPFMT_CALENDAR_OPENING;
    Render(&calendar, nullptr, nullptr, format, nullptr, stream, mime);
    array_removeat(one, 0);
    for (int kind = 0; readable[i] && kind < 2; kind++) {
      const int code = XmlComponents(stream, mime, tzid, calids, store, forced_override, format,
                                     size, i, kind, dir, &ok);
      if (code != 0) record->error = code;
    }
    array_append(one, record);
    format->part = CAL_COMPFMT_CALENDAR_CLOSING;
    Render(nullptr, one, nullptr, format, nullptr, stream, mime);
    array_removeat(one, 0);
  }
  array_delete(one);
  const int result = LastCalendarResult(errors, calendars);
  LogFetch("calstore_fetchcomponents_by_range", "ac_fetchcomponents", result, errors);
  format->errorno = result;
  format->part = CAL_COMPFMT_CLOSING;
  Render(head, nullptr, nullptr, format, nullptr, stream, mime);
  format->part = CAL_COMPFMT_WHOLE;
  Release(&head, &errors);
  if (!ok) {
    qzlog(nullptr, QZLOG_ERR, "calstore_export(): the sorted parts could not be kept in %s\n",
          dir.c_str());
    prot_set_error(stream);
  }
}

}  // namespace

extern "C" {

OVK_EXPORT const char* QZLOG_STORE_SUBSYSTEM = "calstore";
OVK_EXPORT const char* kCombinedCalendars = "Combined_Calendars";

OVK_EXPORT void calstore_init(void) {
  calemitter_Init();
  ac_init();
}

OVK_EXPORT void calstore_uninit(void) { parser_uninit(); }

OVK_EXPORT int calstore_logon(const char*, const char*, void*, void*, void*) { return 0; }

OVK_EXPORT int calstore_logoff(void*, CALDB_CALPROPS** calprops) {
  if (calprops != nullptr && *calprops != nullptr) caldb_FreeCalProps(calprops);
  if (calprops != nullptr) *calprops = nullptr;
  return 0;
}

OVK_EXPORT int calstore_admin_get_calprops(void*, void*, void*, void*) { return 0; }
OVK_EXPORT int calstore_admin_set_calprops(void*, void*, void*, void*, void*) { return 0; }

OVK_EXPORT int calstore_get_calprops(protstream* stream, const char* mime, const char* tzid,
                                     array_t* calids, array_t* earlier, cal_compfmt* format,
                                     ac_store* store, int invitecount) {
  if (format == nullptr) return 0;
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = 0;
  if (WantsFetch(format)) {
    result = ac_get_calprops(tzid, calids, store, 0, &container, &errors, invitecount, 1);
    LogFetch("calstore_get_calprops", "ac_get_calprops", result, errors);
  }
  format->errorno = result;
  Render(container, errors, earlier, format, nullptr, stream, mime);
  Release(&container, &errors);
  return 0;
}

OVK_EXPORT int calstore_search_calprops(protstream* stream, const char* mime, const char* text,
                                        uint32_t mask, uint32_t argument, int max_results,
                                        ac_store* store, cal_compfmt* format) {
  if (format == nullptr) return 0;
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = 0;
  if (WantsFetch(format)) {
    result = ac_search_calprops(text, mask, argument, max_results, store, &container, &errors);
    LogFetch("calstore_search_calprops", "ac_search_calprops", result, errors);
  }
  format->errorno = result;
  format->calid = const_cast<char*>(store != nullptr && store->defaultcalid != nullptr
                                        ? store->defaultcalid
                                        : "");
  format->calcount = container != nullptr ? array_count(container->calprops) : 0;
  format->maxresults = max_results;
  Render(container, errors, nullptr, format, nullptr, stream, mime);
  Release(&container, &errors);
  return 0;
}

OVK_EXPORT int calstore_fetchcomponents_by_range(
    protstream* stream, const char* mime, const char* start, const char* end,
    uint32_t statemask, const char* search, int combine, const char* tzid, array_t* calids,
    ac_store* store, int max_results, int forced_override, cal_compfmt* format, int cmd,
    int selection, int recurring, int invitecount, const char* filter, int searchopts) {
  if (format == nullptr) return 0;
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = 0;
  if (WantsFetch(format)) {
    // A range fetch in the two formats only prints what it read: the store may hand it
    // the components in their compact form.
    const bool print = cmd == 0 && combine != 1 &&
                       (strcmp(Mime(mime), "text/calendar") == 0 || strcmp(Mime(mime), "text/xml") == 0);
    result = print ? ac_fetchcomponents_to_print(start, end, statemask, search, combine, tzid,
                                                 calids, store, forced_override, &container,
                                                 &errors, cmd, selection, recurring, invitecount,
                                                 filter, searchopts)
                   : ac_fetchcomponents(start, end, statemask, search, combine, tzid, calids,
                                        store, max_results, forced_override, &container, &errors,
                                        cmd, selection, recurring, invitecount, filter,
                                        searchopts);
    LogFetch("calstore_fetchcomponents_by_range", "ac_fetchcomponents", result, errors);
    if (combine == 1 && container != nullptr)
      cal_comparray_setCalidForCombined(container, kCombinedCalendars, nullptr);
    if (cmd == 14 && recurring != 0 && container != nullptr) {
      const bool whole = (start == nullptr || start[0] == '\0') &&
                         (end == nullptr || end[0] == '\0') && max_results == 0;
      SeriesReader read;
      if (!whole)
        read = [&](const CALDB_COMPONENT* c, bool event) -> cal_comparray* {
          cal_comparray* all = nullptr;
          array_t* failed = nullptr;
          const int rc =
              ac_fetchcomponents_by_ID_helper(c->uid, nullptr, 4, statemask, tzid, c->calid, store,
                                              event ? 1 : 2, 0, forced_override, &all, &failed, 0);
          ac_err_FreeList(&failed);
          // Without the whole series the export cannot say which occurrences were
          // deleted: it reports the failure rather than a series that reads back wrong.
          if (rc != 0 && result == 0) result = rc;
          if (rc != 0 && all != nullptr) ac_FreeCalCompArray(&all);
          return all;
        };
      SeriesAsMasterAndInstances(container->events, true, read);
      SeriesAsMasterAndInstances(container->todos, false, read);
    }
  }
  format->errorno = result;
  Render(container, errors, nullptr, format, nullptr, stream, mime);
  Release(&container, &errors);
  return 0;
}

OVK_EXPORT int calstore_export(protstream* stream, const char* mime, const char* start,
                               const char* end, const char* tzid, const char* calids,
                               ac_store* store, int forced_override, cal_compfmt* format) {
  array_t* ids = nullptr;
  cal_parseutil_get_semicolon_array(calids, &ids);
  // The whole calendar goes in parts into iCalendar and XML; a range is read at once.
  const bool whole = (start == nullptr || start[0] == '\0') && (end == nullptr || end[0] == '\0');
  const int size = ExportPart();
  if (format != nullptr && WantsFetch(format) && whole && size > 0 &&
      strcmp(Mime(mime), kDefaultMime) == 0) {
    ExportInParts(stream, mime, tzid, ids, store, forced_override, format, size);
  } else if (format != nullptr && WantsFetch(format) && whole && size > 0 &&
             strcmp(Mime(mime), kXmlMime) == 0) {
    ExportXmlInParts(stream, mime, tzid, ids, store, forced_override, format, size);
  } else {
    calstore_fetchcomponents_by_range(stream, mime, start, end, AC_DEFAULT_COMPSTATE, nullptr, 0,
                                      tzid, ids, store, 0, forced_override, format, 14, 3, 1, 0,
                                      nullptr, 0);
  }
  strarray_free_and_destroy(&ids);
  return 0;
}

OVK_EXPORT int calstore_fetch_deletedcomponents(protstream* stream, const char* mime,
                                                const char* start, const char* end,
                                                const char* tzid, array_t* calids,
                                                ac_store* store, const char* search,
                                                int forced_override, cal_compfmt* format,
                                                int cmd, int selection, int recurring) {
  if (format == nullptr) return 0;
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = 0;
  if (WantsFetch(format)) {
    result = ac_fetch_deletedcomponents(start, end, tzid, calids, store, search, forced_override,
                                        &container, &errors, cmd, selection, recurring);
    LogFetch("calstore_fetch_deletedcomponents", "ac_fetchcomponents", result, errors);
  }
  format->errorno = result;
  Render(container, errors, nullptr, format, nullptr, stream, mime);
  Release(&container, &errors);
  return 0;
}

OVK_EXPORT int calstore_fetchcomponents_by_ID(protstream* stream, const char* mime,
                                              const char* tzid, const char* calid,
                                              const char* uid, const char* rid, int modifier,
                                              uint32_t statemask, ac_store* store, int selection,
                                              int max_results, array_t* earlier,
                                              cal_compfmt* format, int recurring) {
  if (format == nullptr) return 0;
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = 0;
  if (format->loginfailed == 0) {
    result = ac_fetchcomponents_by_id(uid, rid, modifier, statemask, tzid, calid, store, selection,
                                      max_results, &container, &errors, recurring);
    LogFetch("calstore_fetchcomponents_by_ID", "ac_fetchcomponents_by_id", result, errors);
  }
  format->errorno = result;
  Render(container, errors, earlier, format, nullptr, stream, mime);
  Release(&container, &errors);
  return 0;
}

OVK_EXPORT int calstore_verifycomponents_by_ID(const char* tzid, const char* calid,
                                               const char* uids, const char* rids, int modifier,
                                               uint32_t statemask, ac_store* store,
                                               int selection, int max_results,
                                               array_t** missing_uids, array_t** missing_rids) {
  if (missing_uids == nullptr || missing_rids == nullptr) return 46;
  *missing_uids = strarray_new();
  *missing_rids = strarray_new();
  array_t* u = nullptr;
  array_t* r = nullptr;
  cal_parseutil_get_semicolon_array(uids, &u);
  cal_parseutil_get_semicolon_array(rids, &r);
  int result = 0;
  if (array_count(u) != array_count(r)) result = 46;
  for (unsigned int i = 0; result == 0 && i < array_count(u); i++) {
    const char* uid = strarray_elementat(u, i);
    const char* rid = strarray_elementat(r, i);
    cal_comparray* container = nullptr;
    array_t* errors = nullptr;
    int rc = ac_fetchcomponents_by_id(uid, rid, modifier, statemask, tzid, calid, store, selection,
                                      max_results, &container, &errors, 0);
    if (rc != 0 && rc != 59) {
      LogFetch("calstore_verifycomponents_by_ID", "ac_fetchcomponents_by_id", rc, errors);
      result = rc;
    } else {
      bool missing = (selection == 1 && (container == nullptr || array_count(container->events) == 0)) ||
                     (selection == 2 && (container == nullptr || array_count(container->todos) == 0));
      if (missing) {
        strarray_append(*missing_uids, uid);
        strarray_append(*missing_rids, rid);
      }
    }
    Release(&container, &errors);
  }
  strarray_free_and_destroy(&u);
  strarray_free_and_destroy(&r);
  return result;
}

OVK_EXPORT int calstore_combine_array(array_t* destination, array_t* source) {
  if (destination == nullptr || source == nullptr) return 1;
  for (unsigned int i = 0; i < array_count(source); i++)
    array_append(destination, array_elementat(source, i));
  return 0;
}

OVK_EXPORT void combineAndSetErrorList(array_t* list, const char* calid) {
  if (list == nullptr || calid == nullptr) return;
  int code = 0;
  bool any_ok = false;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* e = static_cast<ac_err*>(array_elementat(list, i));
    if (e == nullptr) continue;
    if (e->error == 0) any_ok = true;
    code = e->error;
  }
  if (any_ok) code = 0;
  for (unsigned int i = array_count(list); i-- > 0;) {
    auto* e = static_cast<ac_err*>(array_elementat(list, i));
    ac_err_free(&e);
    array_removeat(list, i);
  }
  ac_err* e = ac_err_new(calid, code, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (e != nullptr) array_append(list, e);
}

OVK_EXPORT int calstore_fetchFreeBusyComponents(
    array_t** containers, array_t** errors, protstream*, const char*, const char* start,
    const char* end, uint32_t statemask, const char* search, int combine, const char* tzid,
    array_t* calids, ac_store* store, int max_results, int forced_override, cal_compfmt* format,
    int selection, int recurring, const char* combined_id, const char* combined_value) {
  if (format == nullptr || !WantsFetch(format) || containers == nullptr || errors == nullptr)
    return 0;
  cal_comparray* container = nullptr;
  array_t* list = nullptr;
  int result = ac_fetchcomponents(start, end, statemask, search, combine, tzid, calids, store,
                                  max_results, forced_override, &container, &list, 7, selection,
                                  recurring, 0, nullptr, 0);
  LogFetch("calstore_fetchFreeBusyComponents", "ac_fetchcomponents", result, list);
  if (combine == 1) {
    const char* id = combined_id != nullptr ? combined_id : kCombinedCalendars;
    if (container != nullptr) cal_comparray_setCalidForCombined(container, id, combined_value);
    combineAndSetErrorList(list, id);
  }
  if (*errors == nullptr) *errors = array_new();
  if (*containers == nullptr) *containers = array_new();
  if (*errors != nullptr && list != nullptr) {
    calstore_combine_array(*errors, list);
    array_delete(list);
    list = nullptr;
  }
  if (*containers != nullptr && container != nullptr) {
    array_append(*containers, container);
    container = nullptr;
  }
  Release(&container, &list);
  return 0;
}

OVK_EXPORT int calstore_printFreeBusyComponents(array_t* containers, array_t* errors,
                                                protstream* stream, const char* mime,
                                                cal_compfmt* format) {
  if (array_count(containers) == 0 || format == nullptr) return 0;
  cal_comparray* all = cal_comparray_new();
  if (all == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "calstore_printFreeBusyComponents(): OUT OF MEMORY ");
  } else {
    for (unsigned int i = 0; i < array_count(containers); i++)
      cal_comparray_combineComponents(all, static_cast<cal_comparray*>(array_elementat(containers, i)));
  }
  format->errorno = 0;
  Render(all, errors, nullptr, format, nullptr, stream, mime);
  cal_comparray_delete(&all);
  return 0;
}

OVK_EXPORT const char* calstore_get_target_calid_to_emit(ac_store* store,
                                                         const char* explicit_calid) {
  if (explicit_calid != nullptr) return explicit_calid;
  if (store == nullptr) return "";
  if (store->defaultcalid != nullptr) return store->defaultcalid;
  if (store->userid != nullptr) return store->userid;
  return "";
}

OVK_EXPORT int calstore_print_earlier_errorlist(protstream* stream, array_t* errors,
                                                ac_store* store, const char* session_id,
                                                int security, int error_number,
                                                const char* mime) {
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 1, store, nullptr, 1, 1, session_id, security, 0, 0,
                        calstore_get_target_calid_to_emit(store, nullptr), error_number, 0,
                        store == nullptr ? 1 : 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  Render(nullptr, nullptr, errors, &format, nullptr, stream, mime);
  return 0;
}

OVK_EXPORT int calstore_print_earlier_error(protstream* stream, ac_err* error, ac_store* store,
                                            const char* session_id, int security,
                                            int error_number, const char* mime) {
  array_t* list = array_new();
  if (list != nullptr && error != nullptr) array_append(list, error);
  calstore_print_earlier_errorlist(stream, list, store, session_id, security, error_number, mime);
  array_delete(list);
  return 0;
}

OVK_EXPORT void calstore_null_ptr(void** pointer) {
  if (pointer != nullptr) *pointer = nullptr;
}

OVK_EXPORT int zrll_export(const char* calid, const char* path, const char* mime,
                           CALDB_CALPROPS*) {
  if (calid == nullptr || path == nullptr) return -1;
  CALDB_CALPROPS* props = nullptr;
  if (ac_ReadCalProps(calid, &props) != 0 || props == nullptr) {
    if (props != nullptr) caldb_FreeCalProps(&props);
    return -1;
  }
  // The export holds a whole calendar: readable by the service's user only.
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    caldb_FreeCalProps(&props);
    return -1;
  }
  protstream* stream = prot_file(fd, 1);
  if (stream == nullptr) {
    close(fd);
    caldb_FreeCalProps(&props);
    return -1;
  }
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, nullptr, nullptr, 1, 1, "sessionid", 1, 0, 0, props->calid,
                        0, 1, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  calstore_export(stream, mime, nullptr, nullptr, nullptr, props->calid, nullptr, 1, &format);
  int flushed = prot_flush(stream);
  prot_free(stream);
  int closed = close(fd);
  caldb_FreeCalProps(&props);
  return format.errorno == 0 && flushed == 0 && closed == 0 ? 0 : -1;
}

}  // extern "C"
