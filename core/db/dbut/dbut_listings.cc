// Calendars found by owner, category, domain or id pattern: listings, visits, domain
// operations, and creating, disabling and deleting calendars.

#include <stdio.h>

#include "caldb.h"
#include "calprops.h"
#include "dbutlistings.h"

namespace {

// Calendar search: on the calendar id (field bit 1), which begins with the pattern
// without regard to case (search type 1), no result limit.
constexpr uint32_t kFieldCalid = 1;
constexpr uint32_t kBeginsWith = 1;
// Passed when dbut_CreateCalendar stores its new record; dbut_SetDisableCalendar rewrites an
// existing one with 0 instead.
constexpr uint32_t kWriteNew = 22;

// The calendars of a calendar query, released when it goes.
class Found {
 public:
  // Frees the list on every return path of the functions below. Pointers obtained from at() and
  // calid() must not be kept beyond the Found they came from.
  ~Found() {
    if (list_ != nullptr) caldb_FreeCalPropsList(&list_);
  }
  // The caldb queries store their list through this address, and Found owns it from then on.
  array_t** out() { return &list_; }
  unsigned size() const { return array_count(list_); }
  CALDB_CALPROPS* at(unsigned i) const {
    return static_cast<CALDB_CALPROPS*>(array_elementat(list_, i));
  }
  // A missing record or id becomes an empty string, so the result can go straight to a %s.
  const char* calid(unsigned i) const {
    CALDB_CALPROPS* c = at(i);
    return c != nullptr && c->calid != nullptr ? c->calid : "";
  }

 private:
  array_t* list_ = nullptr;
};

// With a null handle the flags do not matter, because dbut_OpenDB then returns without opening.
uint32_t OpenFlags(dbut_handle* handle) { return handle != nullptr ? handle->iOpenFlags : 0; }

// One of the calendar queries (owner, category, domain) between a policy open and close.
int Query(dbut_handle* handle, int id, const char* text, Found* found) {
  CALDB_CALPROPS_QUERYDATA query = {const_cast<char*>(text), 0, 0, 0};
  // Opens only in per-call mode and only if the handle is not open yet; otherwise the caller must
  // have opened the database. A failed open ends the process in OpenError, which is why there is
  // no result to check.
  dbut_OpenDB(handle, OpenFlags(handle));
  int rc = caldb_QueryCalendars(nullptr, id, &query, found->out());
  dbut_CloseDB(handle);
  return rc;
}

// Unlike Query, this neither opens nor closes the database, so the caller has to do both around
// it.
int Search(const char* pattern, Found* found) {
  return caldb_SearchCalProps(nullptr, pattern, kFieldCalid, kBeginsWith, 0, found->out());
}

// Returns 0 after listing, 1 when nothing matched and 2 when the query failed; the caldb code
// itself appears only in the printed message.
int ListBy(dbut_handle* handle, int id, const char* text, const char* heading, FILE* out) {
  Found found;
  int rc = Query(handle, id, text, &found);
  if (rc != 0) {
    fprintf(out, "caldb_QueryCalendars returned error: %d\n", rc);
    return 2;
  }
  if (found.size() == 0) {
    fputs("No calendars to list\n", out);
    return 1;
  }
  // The heading serves as the format, so it must contain exactly one %s, which takes the search
  // text.
  fprintf(out, heading, text);
  fputc('\n', out);
  for (unsigned i = 0; i < found.size(); i++) fprintf(out, "  %s\n", found.calid(i));
  return 0;
}

int Visit(const Found& found, dbut_calendar_callback calendar, int with_components,
          void* argument, dbut_range_callback events, dbut_range_callback todos, void* extra) {
  int rc = 0;
  for (unsigned i = 0; i < found.size(); i++) {
    CALDB_CALPROPS* cal = found.at(i);
    // A nonzero result from the callback skips this calendar's components, but the loop still goes
    // on to the next calendar. A null callback counts as success.
    rc = calendar != nullptr ? calendar(cal, argument, extra) : 0;
    if (rc == 0 && with_components != 0) {
      rc = dbut_ReadComponentRange(cal, 0, 0, 0, CALDB_COMP_EVENT, argument, events, extra);
      if (rc == 0) dbut_ReadComponentRange(cal, 0, 0, 0, CALDB_COMP_TODO, argument, todos, extra);
    }
  }
  return rc;
}

int DeleteBy(dbut_handle* handle, int id, const char* text, int verbose, FILE* out) {
  Found found;
  int rc = Query(handle, id, text, &found);
  if (rc != 0) {
    fprintf(out, "caldb_QueryCalendars returned error: %d\n", rc);
    return 2;
  }
  if (found.size() == 0) {
    fputs("No calendars to delete\n", out);
    return 1;
  }
  // The list was completed before the first deletion, so removing calendars does not disturb the
  // walk.
  for (unsigned i = 0; i < found.size(); i++) {
    rc = caldb_DeleteCalProps(nullptr, found.calid(i));
    // Without verbose the loop tries each calendar and prints nothing; with verbose the first
    // failed deletion is reported and ends it.
    if (!verbose) continue;
    if (rc != 0) {
      fprintf(out, "caldb_DeleteCalProps returned error: %d\n", rc);
      break;
    }
    fprintf(out, "Deleted calendar %s\n", found.calid(i));
  }
  return rc;
}

}  // namespace

extern "C" {

OVK_EXPORT int dbut_OwnedBy(dbut_handle* handle, const char* owner, FILE* out) {
  return ListBy(handle, CALDB_QUERY_CAL_OWNER, owner, "Calendars owned by %s", out);
}

OVK_EXPORT int dbut_CategoryBy(dbut_handle* handle, const char* category, FILE* out) {
  return ListBy(handle, CALDB_QUERY_CAL_CATEGORY, category, "Calendars with category %s", out);
}

OVK_EXPORT int dbut_Calendars(dbut_handle* handle, const char* pattern,
                              dbut_calendar_callback calendar, int with_components,
                              void* argument, dbut_range_callback events,
                              dbut_range_callback todos, void* extra) {
  Found found;
  dbut_OpenDB(handle, OpenFlags(handle));
  int rc = Search(pattern, &found);
  // Visit runs before the close, so in per-call mode the database stays open while the callbacks
  // work.
  if (rc == 0) rc = Visit(found, calendar, with_components, argument, events, todos, extra);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_Domain_Calendars(dbut_handle* handle, const char* domain,
                                     dbut_calendar_callback calendar, int with_components,
                                     void* argument, dbut_range_callback events,
                                     dbut_range_callback todos, void* extra) {
  if (domain == nullptr) return 1;
  Found found;
  CALDB_CALPROPS_QUERYDATA query = {const_cast<char*>(domain), 0, 0, 0};
  dbut_OpenDB(handle, OpenFlags(handle));
  // Calls caldb directly rather than through Query, which would close the database in per-call
  // mode before Visit reaches the calendars.
  int rc = caldb_QueryCalendars(nullptr, CALDB_QUERY_CAL_DOMAIN, &query, found.out());
  if (rc == 0) rc = Visit(found, calendar, with_components, argument, events, todos, extra);
  dbut_CloseDB(handle);
  return rc;
}

// Takes the same id search as dbut_Calendars but hands over the calendars alone, without reading
// components. A nonzero callback result does not stop the walk.
OVK_EXPORT int dbut_Calendars_LdapMig(dbut_handle* handle, const char* pattern,
                                      dbut_calendar_callback callback, void* argument,
                                      void* extra) {
  Found found;
  dbut_OpenDB(handle, OpenFlags(handle));
  int rc = Search(pattern, &found);
  if (rc == 0) {
    for (unsigned i = 0; i < found.size(); i++)
      rc = callback != nullptr ? callback(found.at(i), argument, extra) : 0;
  }
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_ByDomain_Operation(dbut_handle* handle, const char* domain, int operation,
                                       FILE* out) {
  // Checked before the query, so a null domain never reaches caldb or the %s formats below.
  if (domain == nullptr) {
    fputs("No domain given for domain operation\n", out);
    return 1;
  }
  Found found;
  int rc = Query(handle, CALDB_QUERY_CAL_DOMAIN, domain, &found);
  if (rc != 0) {
    fprintf(out, "caldb_QueryCalendars returned error: %d\n", rc);
    return 2;
  }
  if (found.size() == 0) {
    fprintf(out, "No calendars found for domain %s\n", domain);
    return 1;
  }
  switch (operation) {
    case DBUT_DOMAIN_LIST:
      fprintf(out, "Calendars found in domain %s\n", domain);
      for (unsigned i = 0; i < found.size(); i++) fprintf(out, "  %s\n", found.calid(i));
      break;
    case DBUT_DOMAIN_ENABLE:
    case DBUT_DOMAIN_DELETE:
      fputs("This operation has not been implemented\n", out);
      break;
    case DBUT_DOMAIN_DISABLE:
      fputs("The following calendars have been disabled\n", out);
      for (unsigned i = 0; i < found.size(); i++) {
        CALDB_CALPROPS* cal = found.at(i);
        fprintf(out, "  %s\tDisabled\n", found.calid(i));
        // Sets one bit and leaves the other access flags as they were read.
        cal->access |= CALDB_CALPROPS_DISABLED;
        // Query has already closed the database in per-call mode, so each write opens and closes
        // it again. The first failure ends the loop, and calendars written before it stay
        // disabled.
        if (dbut_WriteCalProps(handle, cal) != 0) {
          fprintf(out, "Bad Database operation on calid: %s\n", found.calid(i));
          fprintf(out, "No further calendar's disabled: %s\n", found.calid(i));
          break;
        }
      }
      break;
    default:
      fputs("Invalid Operation\n", out);
      break;
  }
  return 0;
}

// A nonzero keep_open skips both the open and the close, so the caller must already hold the
// database open; this suits creating many calendars in a row. The new record is left in *out and
// is not freed here.
OVK_EXPORT int dbut_CreateCalendar(dbut_handle* handle, const char* calid, CALDB_CALPROPS** out,
                                   int keep_open, int resource) {
  if (!keep_open) dbut_OpenDB(handle, OpenFlags(handle));
  int rc = caldb_NewCalProps(nullptr, calid, out);
  if (rc == 0 && *out != nullptr) {
    if (resource != 0) {
      (*out)->access |= CALDB_CALPROPS_RESOURCE;
    } else {
      (*out)->access &= ~CALDB_CALPROPS_RESOURCE;
    }
    // Written after the resource bit has been set or cleared, so the stored record agrees with the
    // one handed back.
    caldb_WriteCalProps(nullptr, *out, kWriteNew);
  }
  if (!keep_open) dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_DeleteCalendar(dbut_handle* handle, const char* calid) {
  dbut_OpenDB(handle, OpenFlags(handle));
  int rc = caldb_DeleteCalProps(nullptr, calid);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_SetDisableCalendar(dbut_handle* handle, const char* calid, int on) {
  dbut_OpenDB(handle, OpenFlags(handle));
  // Starts null because the free below also runs after a failed read.
  CALDB_CALPROPS* cal = nullptr;
  int rc = caldb_ReadCalProps(nullptr, calid, &cal);
  if (rc == 0) {
    if (on != 0) {
      cal->access |= CALDB_CALPROPS_DISABLED;
    } else {
      cal->access &= ~CALDB_CALPROPS_DISABLED;
    }
    // The record just read is written back whole, with only the disabled bit changed. Read and
    // write share one open.
    rc = caldb_WriteCalProps(nullptr, cal, 0);
  }
  caldb_FreeCalProps(&cal);
  dbut_CloseDB(handle);
  return rc;
}

// Returns 1 when the owner has no calendars and 2 when the query fails; otherwise the result comes
// from the deletions.
OVK_EXPORT int dbut_DeleteByOwner(dbut_handle* handle, const char* owner, int verbose, FILE* out) {
  return DeleteBy(handle, CALDB_QUERY_CAL_OWNER, owner, verbose, out);
}

OVK_EXPORT int dbut_DeleteByCategory(dbut_handle* handle, const char* category, int verbose,
                                     FILE* out) {
  // Differs from deletion by owner only in the query id, so verbose has the same effect on where
  // the loop stops.
  return DeleteBy(handle, CALDB_QUERY_CAL_CATEGORY, category, verbose, out);
}

}  // extern "C"
