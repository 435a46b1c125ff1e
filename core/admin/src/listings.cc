// Listing what the calendar database holds: one calendar's properties, every
// calendar of the database or of a domain, the events and tasks of a calendar in the
// context's time range, the delete-log counts and the database statistics; and the
// deletion of a calendar's events or tasks in the range.
#include <prio.h>
#include <private/pprio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "calacl.h"
#include "caldb.h"
#include "caldb_records.h"
#include "dbstats.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutchores.h"
#include "dbutdumps.h"
#include "dbutlistings.h"
#include "glossa.h"
#include "internal/context.h"
#include "internal/listing.h"
#include "zradm_calendar.h"

namespace zradm_listing {

std::string Captured(const std::function<void(FILE*)>& print) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return std::string();
  print(f);
  fclose(f);
  std::string s(text != nullptr ? text : "", size);
  free(text);
  return s;
}

void ToLocal(char** field) {
  if (*field == nullptr) return;
  char* local = GLOSSA_UTF8ToLocal(*field, nullptr);
  if (local == nullptr) return;
  free(*field);
  *field = local;
}

}  // namespace zradm_listing

namespace {

using zradm_listing::Captured;

constexpr const char* kDateFormat = "%d-%b-%y %I:%M%p ";

std::string Property(const CALDB_CALPROPS* cp, int number) {
  return Captured([&](FILE* f) { dbut_PrintCalProp(cp, number, f); });
}

std::string AclText(const CALDB_CALPROPS* cp) {
  std::string text;
  for (unsigned i = 0; cp->acl != nullptr && i < array_count(cp->acl); i++) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(cp->acl, i));
    char* one = nullptr;
    if (ace == nullptr || acl_ACE_to_string(ace, &one) != 0 || one == nullptr) continue;
    if (!text.empty()) text += ";";
    text += one;
    free(one);
  }
  return text.empty() ? "\"\"" : text;
}

// The component printers write to an NSPR stream: the terminal itself, or for a
// reply stream a temporary file copied into it.
template <class Print>
void PrintToChannel(zradm_handle* z, Print print) {
  if (z->output_mode != 1) {
    print(static_cast<PRFileDesc*>(z->out));
    return;
  }
  FILE* tmp = tmpfile();
  if (tmp == nullptr) return;
  PRFileDesc* fd = PR_ImportFile(dup(fileno(tmp)));
  if (fd != nullptr) {
    print(fd);
    PR_Close(fd);
    rewind(tmp);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer - 1, tmp)) > 0) {
      buffer[n] = '\0';
      zradm_fprintf(z, z->out, "%s", buffer);
    }
  }
  fclose(tmp);
}

int32_t Start(const zradm_handle* z) { return static_cast<int32_t>(z->starttime); }
int32_t End(const zradm_handle* z) { return static_cast<int32_t>(z->endtime); }

// The range callbacks get the context as argument; extra is the kind of the list.
struct ListKind {
  bool events;
  bool count;  // add to the context's counter
  bool full;   // print every component (verbose)
};

int PrintComponents(array_t* list, void* argument, double, void* extra) {
  auto* z = static_cast<zradm_handle*>(argument);
  const auto* kind = static_cast<const ListKind*>(extra);
  long n = list != nullptr ? static_cast<long>(array_count(list)) : 0;
  zradm_quiet_fprintf(z, z->out, kind->events ? " number of events=%ld\n" : " number of tasks=%ld\n",
                      n);
  if (kind->count) {
    if (kind->events)
      z->event_count += static_cast<unsigned>(n);
    else
      z->task_count += static_cast<unsigned>(n);
  }
  if (!kind->full || n == 0 || z->quiet != 0) return 0;
  for (long i = 0; i < n; i++) {
    auto* comp = static_cast<CALDB_COMPONENT*>(array_elementat(list, static_cast<unsigned>(i)));
    if (comp == nullptr) continue;
    zradm_listing::ToLocal(&comp->summary);
    zradm_listing::ToLocal(&comp->location);
    zradm_listing::ToLocal(&comp->description);
    PrintToChannel(z, [&](PRFileDesc* fd) {
      if (kind->events)
        dbut_PrintEvent(reinterpret_cast<CALDB_VEVENT*>(comp), z->calprops, kDateFormat, 1, fd);
      else
        dbut_PrintToDo(reinterpret_cast<CALDB_VTODO*>(comp), z->calprops, 1, fd);
    });
  }
  return 0;
}

int ReadRange(zradm_handle* z, bool events, bool full) {
  if (z->calprops == nullptr) return 1;
  const ListKind kind = {events, !full, full && z->verbose == 1};
  dbut_ReadComponentRange(z->calprops, Start(z), End(z), 0,
                          events ? CALDB_COMP_EVENT : CALDB_COMP_TODO, z, PrintComponents,
                          const_cast<ListKind*>(&kind));
  return 1;
}

int CountDeleted(array_t* list, void* argument, double, void* extra) {
  auto* z = static_cast<zradm_handle*>(argument);
  long n = list != nullptr ? static_cast<long>(array_count(list)) : 0;
  zradm_quiet_fprintf(z, z->out, static_cast<const char*>(extra), n);
  return 0;
}

// The walkers' callback: the walked record is held for the duration of its print.
int PrintWalked(CALDB_CALPROPS* cp, void* argument, void*) {
  auto* z = static_cast<zradm_handle*>(argument);
  CALDB_CALPROPS* held = z->calprops;
  z->calprops = cp;
  z->calendar_count++;
  int printed = zradm_cal_print_calid(z, nullptr);
  z->calprops = held;
  return printed == 1 ? 0 : 1;
}

int EventSummary(array_t* list, void* argument, double elapsed, void*) {
  static const ListKind kind = {true, true, false};
  return PrintComponents(list, argument, elapsed, const_cast<ListKind*>(&kind));
}

int TodoSummary(array_t* list, void* argument, double elapsed, void*) {
  static const ListKind kind = {false, true, false};
  return PrintComponents(list, argument, elapsed, const_cast<ListKind*>(&kind));
}

int Walk(zradm_handle* z, dbut_handle* db, const char* domain) {
  zradm_reset_counts(z);
  const int components = z->verbose == 1 ? 1 : 0;
  if (domain != nullptr)
    dbut_Domain_Calendars(db, domain, PrintWalked, components, z, EventSummary, TodoSummary,
                          nullptr);
  else
    dbut_Calendars(db, nullptr, PrintWalked, components, z, EventSummary, TodoSummary, nullptr);
  if (z->verbose == 1) {
    zradm_quiet_fprintf(z, z->out, "\n");
    zradm_print_counts(z, 1);
  }
  return 1;
}

int DeleteRange(zradm_handle* z, dbut_handle* db, bool events, long* count) {
  if (count != nullptr) *count = 0;
  if (z->calprops == nullptr && zradm_read_calprops(z, db, 1) == 0) return 0;
  uint32_t n = 0;
  double elapsed = 0;
  int rc = dbut_DeleteComponentRange(z->calprops, Start(z), End(z), 0,
                                     events ? CALDB_COMP_EVENT : CALDB_COMP_TODO, &n, &elapsed);
  if (rc != 0) {
    zradm_fprintf(z, z->err,
                  events ? "Error deleting events in calendar %s, error = %d\n"
                         : "Error deleting tasks in calendar %s, error = %d\n",
                  z->calid, rc);
    return 0;
  }
  if (count != nullptr) *count = static_cast<long>(n);
  zradm_quiet_fprintf(z, z->out, events ? "Deleted %ld events from %s\n" : "Deleted %ld tasks from %s\n",
                      static_cast<long>(n), z->calid);
  return 1;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_cal_print_calid(zradm_handle* z, dbut_handle* db) {
  if (z->calprops == nullptr && zradm_read_calprops(z, db, 1) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  // The output channel converts to the local character set.
  zradm_quiet_fprintf(z, z->out, "%s: owner=%s status=%s\n", cp->calid != nullptr ? cp->calid : "",
                      cp->primaryowner != nullptr ? cp->primaryowner : "",
                      (cp->access & CALDB_CALPROPS_DISABLED) != 0 ? "disabled" : "enabled");
  if (z->verbose != 1) return 1;
  struct Field {
    const char* label;
    int number;
  };
  static const Field kFields[] = {
      {" name=", DBUT_CALPROP_NAME},
      {"\n description=", DBUT_CALPROP_DESCRIPTION},
      {"\n other owners=", DBUT_CALPROP_OWNERS},
      {"\n double book=", DBUT_CALPROP_DOUBLEBOOK},
      {"\n aces=", -1},
      {"\n email=", DBUT_CALPROP_EMAIL},
      {"\n time zone=", DBUT_CALPROP_TZID},
      {"\n categories=", DBUT_CALPROP_CATEGORIES},
      {"\n character set=", DBUT_CALPROP_CHARSET},
      {"\n language code=", DBUT_CALPROP_LANGUAGE},
      {"\n created=", DBUT_CALPROP_CREATED},
      {"\n last modified=", DBUT_CALPROP_LASTMOD},
      {"\n events last modified=", DBUT_CALPROP_EVENTSLASTMOD},
      {"\n todos last modified=", DBUT_CALPROP_TODOSLASTMOD},
      {"\n deletelog last modified=", DBUT_CALPROP_DELETELOGMOD},
  };
  std::string text;
  for (const Field& f : kFields) text += f.label + (f.number < 0 ? AclText(cp) : Property(cp, f.number));
  text += "\n";
  zradm_verbose_fprintf(z, z->out, "%s", text.c_str());
  return 1;
}

OVK_EXPORT int zradm_cal_print(zradm_handle* z, dbut_handle* db) {
  int result = zradm_cal_print_calid(z, db);
  if (result == 1 && z->verbose == 1) {
    zradm_event_print_summary(z, db);
    zradm_todo_print_summary(z, db);
    zradm_deletelog_print_summary(z, db);
  }
  return result;
}

OVK_EXPORT int zradm_cal_print_all(zradm_handle* z, dbut_handle* db) { return Walk(z, db, nullptr); }

OVK_EXPORT int zradm_domain_print_all(zradm_handle* z, dbut_handle* db, const char* domain) {
  if (domain == nullptr) return 0;
  return Walk(z, db, domain);
}

OVK_EXPORT int zradm_cal_print_owned_by(zradm_handle* z, dbut_handle* db, const char* owner) {
  int rc = 0;
  std::string text = Captured([&](FILE* f) { rc = dbut_OwnedBy(db, owner, f); });
  zradm_fprintf(z, z->out, "%s", text.c_str());
  return rc == 0 ? 1 : 0;
}

OVK_EXPORT int zradm_domain_operation(zradm_handle* z, dbut_handle* db, const char* domain,
                                      int operation) {
  int rc = 0;
  std::string text = Captured([&](FILE* f) { rc = dbut_ByDomain_Operation(db, domain, operation, f); });
  zradm_fprintf(z, z->out, "%s", text.c_str());
  return rc == 0 ? 1 : 0;
}

OVK_EXPORT int zradm_event_print_summary(zradm_handle* z, dbut_handle*) {
  return ReadRange(z, true, false);
}

OVK_EXPORT int zradm_todo_print_summary(zradm_handle* z, dbut_handle*) {
  return ReadRange(z, false, false);
}

OVK_EXPORT int zradm_event_print_list(zradm_handle* z, dbut_handle*) {
  return ReadRange(z, true, true);
}

OVK_EXPORT int zradm_todo_print_list(zradm_handle* z, dbut_handle*) {
  return ReadRange(z, false, true);
}

OVK_EXPORT int zradm_deletelog_print_summary(zradm_handle* z, dbut_handle*) {
  if (z->calprops == nullptr) return 1;
  struct Kind {
    int type;
    const char* line;
  };
  static const Kind kKinds[] = {{0, " number of deleted events=%ld\n"},
                                {1, " number of deleted tasks=%ld\n"},
                                {10, " number of deleted recurring events=%ld\n"},
                                {11, " number of deleted recurring tasks=%ld\n"}};
  for (const Kind& k : kKinds)
    dbut_ReadDeleteLogRange(z->calprops, Start(z), End(z), 0, k.type, z, CountDeleted,
                            const_cast<char*>(k.line));
  return 1;
}

OVK_EXPORT int zradm_event_delete(zradm_handle* z, dbut_handle* db, long* count) {
  return DeleteRange(z, db, true, count);
}

OVK_EXPORT int zradm_todo_delete(zradm_handle* z, dbut_handle* db, long* count) {
  return DeleteRange(z, db, false, count);
}

OVK_EXPORT int zradm_db_print_summary(zradm_handle* z, dbut_handle* db, const char* directory) {
  DB_STATISTICS stats;
  memset(&stats, 0, sizeof stats);
  int rc = dbut_DBStats(db, &stats, z->verbose == 1 ? 65535u : 1u, directory);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "%s database list failed, error = %d\n", "Calendar", rc);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Total database size in bytes: %lu\n",
                      static_cast<unsigned long>(stats.dbsize));
  zradm_verbose_fprintf(z, z->out,
                        "Total number of calendars:    %lu\n"
                        "Total number of events:       %lu\n"
                        "Total number of tasks:        %lu\n"
                        "Total number of alarms:       %lu\n"
                        "Total number of gse entries:  %lu\n"
                        "Total number of master component entries:  %lu\n"
                        "Total number of deletelog entries:  %lu\n"
                        "Total logfile size in bytes:  %lu\n",
                        static_cast<unsigned long>(stats.calendars),
                        static_cast<unsigned long>(stats.events),
                        static_cast<unsigned long>(stats.todos),
                        static_cast<unsigned long>(stats.alarms),
                        static_cast<unsigned long>(stats.gse),
                        static_cast<unsigned long>(stats.recurring),
                        static_cast<unsigned long>(stats.deletelog),
                        static_cast<unsigned long>(stats.logsize));
  return 1;
}

OVK_EXPORT void zradm_reset_counts(zradm_handle* z) {
  z->calendar_count = 0;
  z->event_count = 0;
  z->task_count = 0;
}

OVK_EXPORT void zradm_print_counts(zradm_handle* z, int with_components) {
  zradm_quiet_fprintf(z, z->out, "Total number of calendars:    %lu\n",
                      static_cast<unsigned long>(z->calendar_count));
  if (with_components == 0) return;
  zradm_quiet_fprintf(z, z->out, "Total number of events:       %lu\n",
                      static_cast<unsigned long>(z->event_count));
  zradm_quiet_fprintf(z, z->out, "Total number of tasks:        %lu\n",
                      static_cast<unsigned long>(z->task_count));
}

}  // extern "C"
