// Calendar operations: reading a calendar's property record, and creating, modifying,
// deleting, enabling, disabling and resetting one calendar or all of them.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "array.h"
#include "calacl.h"
#include "caldb.h"
#include "caldb_records.h"
#include "dbut.h"
#include "internal/context.h"
#include "dbutcalprops.h"
#include "dbutlistings.h"
#include "internal/listing.h"
#include "strarray.h"
#include "zradm_calendar.h"

namespace {

// The store's not-found code as the calendar operations report it.
constexpr int kNotFound = -30990;

// The entries of a null-terminated list of the context, for the list setters.
std::vector<const char*> Names(const array_t* list) {
  // Copying stops at the first null entry or at the array's count, and one null is then appended,
  // so the size is the number of entries plus one: {"a", "b", NULL} gives 3, a null or empty list
  // gives 1. The strings stay the list's own, so the result must not outlive it.
  std::vector<const char*> names;
  for (unsigned i = 0; list != nullptr && i < array_count(list); i++) {
    const char* s = static_cast<const char*>(array_elementat(list, i));
    if (s == nullptr) break;
    names.push_back(s);
  }
  names.push_back(nullptr);
  return names;
}

// Size 1 is the appended terminator alone, which means there is nothing to set.
bool HasEntries(const array_t* list) { return Names(list).size() > 1; }

// A record already in the handle is used as it stands, including edits not yet written; otherwise
// it is read from the store and a failure is reported there. Callers can therefore return 0
// without printing anything more.
int Held(zradm_handle* z, dbut_handle* db) {
  if (z->calprops != nullptr) return 1;
  return zradm_read_calprops(z, db, 1);
}

// A text property through the setter, which keeps the copy; 0 without a value.
int SetText(dbut_handle* db, CALDB_CALPROPS* cp, int number, const char* value) {
  // Null means "not given" and leaves the property alone, while "" does reach the setter;
  // ResetEdits relies on that to clear a text.
  if (value == nullptr) return 0;
  char* copy = strdup(value);
  if (copy == nullptr) return -1;
  return dbut_SetCalProp(db, cp, number, copy);
}

// Replaces the calendar's list by a copy of the context's, or removes it when empty.
int SetAcl(CALDB_CALPROPS* cp, const array_t* aces, bool remove) {
  // remove wins over aces. Without it, a null aces leaves the calendar's list as it is.
  if (remove) {
    if (cp->acl != nullptr) acl_misc_FreeACEList(&cp->acl);
    return 0;
  }
  if (aces == nullptr) return 0;
  // The copy is made before the old list is freed, so a failed copy leaves the record with its
  // former list. The context keeps its own entries and the record owns the copy.
  array_t* copy = nullptr;
  int rc = acl_caldb_ace_COPY_LIST(aces, &copy);
  if (rc != 0) return rc;
  if (cp->acl != nullptr) acl_misc_FreeACEList(&cp->acl);
  cp->acl = copy;
  return 0;
}

// Runs edit with the setters' writes deferred, then writes the record once.
template <class Edit>
int EditOnce(dbut_handle* db, CALDB_CALPROPS* cp, Edit edit) {
  // Deferral is switched off again whether or not edit succeeded, as it is set on the handle and
  // would otherwise affect later setters. After a failed edit nothing is written, but cp may hold
  // some of the changes, so callers that own the record free it.
  dbut_FastWrite(db, 1);
  int rc = edit();
  dbut_FastWrite(db, 0);
  if (rc == 0) rc = dbut_WriteCalProps(db, cp);
  return rc;
}

// The edits of a modification; 0 or the first failing setter's result.
int ModifyEdits(zradm_handle* z, dbut_handle* db, CALDB_CALPROPS* cp) {
  // Each step runs only while rc is 0, so the first failure skips the rest and its code is
  // returned. Fields the context leaves null are not touched. The caller must have deferred the
  // setters' writes and must write the record afterwards.
  int rc = 0;
  if (z->owner != nullptr) rc = dbut_SetPrimaryOwner(db, cp, z->owner);
  if (rc == 0) rc = SetText(db, cp, DBUT_CALPROP_CHARSET, z->charset);
  if (rc == 0) rc = SetText(db, cp, DBUT_CALPROP_LANGUAGE, z->langcode);
  if (rc == 0) rc = SetText(db, cp, DBUT_CALPROP_EMAIL, z->email);
  if (rc == 0) rc = SetText(db, cp, DBUT_CALPROP_NAME, z->name);
  if (rc == 0) rc = SetText(db, cp, DBUT_CALPROP_DESCRIPTION, z->description);
  // dbook alone cannot tell "set to 0" from "not given", hence the separate flag; any nonzero
  // dbook is passed as 1.
  if (rc == 0 && z->dbook_given == 1) rc = dbut_SetDoubleBook(db, cp, z->dbook != 0 ? 1 : 0);
  if (rc == 0 && z->aces_given == 1) rc = SetAcl(cp, z->aces, z->aces_empty == 1);
  // A list holding only its terminator removes the calendar's list; entries are added.
  if (rc == 0 && z->categories != nullptr) {
    std::vector<const char*> names = Names(z->categories);
    rc = dbut_SetCategory(db, cp, names.data(), names.size() == 1 ? 1 : 0);
  }
  if (rc == 0 && z->others != nullptr) {
    std::vector<const char*> names = Names(z->others);
    rc = dbut_SetOwners(db, cp, names.data(), names.size() == 1 ? 1 : 0);
  }
  return rc;
}

// Changes the record in memory and leaves the write to the caller. Other bits of access are
// preserved in both directions.
void SetDisabledFlag(zradm_handle* z, dbut_handle* db, CALDB_CALPROPS* cp, bool disabled) {
  if (disabled) {
    cp->access |= CALDB_CALPROPS_DISABLED;
    return;
  }
  cp->access &= ~CALDB_CALPROPS_DISABLED;
  if (z->dbook_given == 1) {
    // The setter's own write is deferred so that the caller's single write stores the
    // double-booking value and the cleared flag together.
    dbut_FastWrite(db, 1);
    dbut_SetDoubleBook(db, cp, z->dbook != 0 ? 1 : 0);
    dbut_FastWrite(db, 0);
  }
}

int SetDisabled(zradm_handle* z, dbut_handle* db, bool disabled) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  SetDisabledFlag(z, db, cp, disabled);
  int rc = dbut_WriteCalProps(db, cp);
  if (rc != 0) {
    zradm_fprintf(z, z->err, disabled ? "Error disabling calendar %s, error = %d\n"
                                      : "Error enabling calendar %s, error = %d\n",
                  z->calid, rc);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, disabled ? "Calendar %s has been disabled\n"
                                          : "Calendar %s has been enabled\n",
                      z->calid);
  if (z->verbose == 1) zradm_cal_print_calid(z, db);
  return 1;
}

// The edits of a reset; 0 or the first failing setter's result.
int ResetEdits(zradm_handle* z, dbut_handle* db, CALDB_CALPROPS* cp) {
  // Texts and time zone are cleared only where the record has one. Unlike a modification, double
  // booking is set without asking dbook_given, so a context with dbook 0 resets it to 0. Owner,
  // name and description are not touched here.
  int rc = 0;
  if (cp->charset != nullptr) rc = SetText(db, cp, DBUT_CALPROP_CHARSET, "");
  if (rc == 0 && cp->language != nullptr) rc = SetText(db, cp, DBUT_CALPROP_LANGUAGE, "");
  if (rc == 0 && cp->calmaster != nullptr) rc = SetText(db, cp, DBUT_CALPROP_EMAIL, "");
  if (rc == 0) rc = dbut_SetDoubleBook(db, cp, z->dbook != 0 ? 1 : 0);
  if (rc == 0 && cp->tzid != nullptr) rc = dbut_SetCalPropsTZID(db, cp, "");
  // zradm_reset_aces must run first, as z->aces is read only after it has returned 1. With remove
  // false, a null list would leave the record's entries in place.
  if (rc == 0 && zradm_reset_aces(z) == 1) rc = SetAcl(cp, z->aces, false);
  // A list of just the terminator, passed with flag 1, removes the existing entries, as in
  // ModifyEdits when Names returns size 1.
  const char* const none[] = {nullptr};
  if (rc == 0) rc = dbut_SetCategory(db, cp, none, 1);
  if (rc == 0) rc = dbut_SetOwners(db, cp, none, 1);
  return rc;
}

// Resets the held record; owned says whether a failure frees it.
int ResetHeld(zradm_handle* z, dbut_handle* db, bool owned) {
  // Expects z->calprops to be set and z->calid to name the same calendar, since the messages print
  // the latter. With owned false the record belongs to the caller, who still needs it after a
  // failure.
  CALDB_CALPROPS* cp = z->calprops;
  int rc = EditOnce(db, cp, [&] { return ResetEdits(z, db, cp); });
  if (rc != 0) {
    if (owned) zradm_free_calprops(z);
    zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been reset\n", z->calid);
  if (z->verbose == 1) zradm_cal_print_calid(z, db);
  return 1;
}

enum class Bulk { kEnable, kDisable, kReset };

// Carried through the calendar walk as its untyped argument and cast back in BulkOne. It lives on
// RunBulk's stack, for the duration of the walk.
struct BulkRun {
  zradm_handle* z;
  dbut_handle* db;
  Bulk what;
};

// Callback for one calendar of a walk. It returns 0 on success, the reverse of the zradm
// functions, and does not free cp.
int BulkOne(CALDB_CALPROPS* cp, void* argument, void*) {
  auto* run = static_cast<BulkRun*>(argument);
  zradm_handle* z = run->z;
  int rc;
  if (run->what == Bulk::kReset) {
    // ResetHeld works on the handle, so the walk's record and id are put in its place for one call
    // and the former ones restored afterwards. The old id is copied because zradm_set_calid
    // replaces it, and had_calid keeps a null id distinct from an empty one.
    CALDB_CALPROPS* held = z->calprops;
    std::string calid = z->calid != nullptr ? z->calid : "";
    bool had_calid = z->calid != nullptr;
    z->calprops = cp;
    zradm_set_calid(z, cp->calid);
    // Turns ResetHeld's 1 for success into the 0 used here; owned is false because the record came
    // from the walk.
    rc = ResetHeld(z, run->db, false) == 1 ? 0 : 1;
    z->calprops = held;
    zradm_set_calid(z, had_calid ? calid.c_str() : nullptr);
  } else {
    SetDisabledFlag(z, run->db, cp, run->what == Bulk::kDisable);
    rc = dbut_WriteCalProps(run->db, cp);
  }
  // Calendars whose write or reset failed are left out of the total that RunBulk prints.
  if (rc == 0) z->calendar_count++;
  return rc;
}

// The counters are reset first because BulkOne adds to calendar_count in the handle, which would
// otherwise still include an earlier run. by_domain, not a null domain, decides which walk is
// used.
int RunBulk(zradm_handle* z, dbut_handle* db, const char* domain, bool by_domain, Bulk what) {
  zradm_reset_counts(z);
  BulkRun run = {z, db, what};
  if (by_domain)
    dbut_Domain_Calendars(db, domain, BulkOne, 0, &run, nullptr, nullptr, nullptr);
  else
    dbut_Calendars(db, nullptr, BulkOne, 0, &run, nullptr, nullptr, nullptr);
  zradm_quiet_fprintf(z, z->out,
                      what == Bulk::kEnable    ? "All calendars have been enabled\n"
                      : what == Bulk::kDisable ? "All calendars have been disabled\n"
                                               : "All calendars have been reset\n");
  zradm_verbose_fprintf(z, z->out, "Total number of calendars:    %lu\n",
                        static_cast<unsigned long>(z->calendar_count));
  return 1;
}

}  // namespace

extern "C" {

// The held record is freed before the read, so pointers taken from it are invalid afterwards, and
// a failed read leaves the handle without a record. A null calid counts as not found without
// asking the store. Messages appear only when report is 1.
OVK_EXPORT int zradm_read_calprops(zradm_handle* z, dbut_handle* db, int report) {
  zradm_free_calprops(z);
  CALDB_CALPROPS* cp = nullptr;
  int rc = z->calid != nullptr ? dbut_ReadCalProps(db, z->calid, &cp) : kNotFound;
  if (rc == 0 && cp != nullptr) {
    z->calprops = cp;
    return 1;
  }
  // A record may have been handed out along with an error code; it is released here, as the handle
  // takes it only on success.
  if (cp != nullptr) caldb_FreeCalProps(&cp);
  if (report == 1) {
    if (rc == kNotFound)
      zradm_fprintf(z, z->err, "Unable to access calendar %s\n", z->calid);
    else
      zradm_fprintf(z, z->err, "Error accessing calendar %s, error = %d\n", z->calid, rc);
  }
  return 0;
}

// *record must be null or a record the caller owns, because it is freed before anything else, even
// when calid is null. On success the caller owns the new record, to be released with
// zradm_free_calprops_local; the handle's own record is not involved.
OVK_EXPORT int zradm_read_calprops_local(zradm_handle*, dbut_handle* db, const char* calid,
                                         CALDB_CALPROPS** record) {
  if (*record != nullptr) caldb_FreeCalProps(record);
  if (calid == nullptr) return 0;
  CALDB_CALPROPS* cp = nullptr;
  if (dbut_ReadCalProps(db, calid, &cp) == 0 && cp != nullptr) {
    *record = cp;
    return 1;
  }
  if (cp != nullptr) caldb_FreeCalProps(&cp);
  return 0;
}

OVK_EXPORT void zradm_free_calprops_local(zradm_handle*, CALDB_CALPROPS** record) {
  if (record != nullptr && *record != nullptr) caldb_FreeCalProps(record);
}

// The text belongs to the record and is valid only as long as the record is. Null is returned for
// a null record, an unset property or a number not listed: 11 gives the primary owner, 5 gives
// null.
OVK_EXPORT const char* zradm_read_calprop_local(zradm_handle*, dbut_handle*,
                                                CALDB_CALPROPS* record, int number) {
  if (record == nullptr) return nullptr;
  switch (number) {
    case 4: return record->description;
    case 6: return record->calid;
    case 8: return record->name;
    case 9: return record->charset;
    case 10: return record->language;
    case 11: return record->primaryowner;
    case 21: return record->tzid;
    default: return nullptr;
  }
}

// The first read looks for an existing calendar and passes report 0, since finding none is the
// expected case and should print nothing. If one is found, it stays held in the handle although 0
// is returned.
OVK_EXPORT int zradm_cal_create_calid(zradm_handle* z, dbut_handle* db, int resource) {
  if (zradm_read_calprops(z, db, 0) == 1) {
    zradm_fprintf(z, z->err, "Calendar %s already exists\n", z->calid);
    return 0;
  }
  CALDB_CALPROPS* cp = nullptr;
  int rc = z->calid != nullptr ? dbut_CreateCalendar(db, z->calid, &cp, 1, resource != 0 ? 1 : 0)
                               : -1;
  if (rc != 0 || cp == nullptr) {
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    // A call that returned 0 but delivered no record also counts as a failure and is shown as
    // error -1.
    zradm_fprintf(z, z->err, "Error creating calendar %s, error = %d\n", z->calid,
                  rc != 0 ? rc : -1);
    return 0;
  }
  // The handle now holds the new record, so a following zradm_cal_modify_after_create edits it
  // through Held without reading it again.
  zradm_set_calprops(z, cp);
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been created\n", z->calid);
  return 1;
}

OVK_EXPORT int zradm_cal_modify_after_create(zradm_handle* z, dbut_handle* db,
                                             const char* default_owner) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  // The owner is owner_full_name, else default_owner, else the primary owner is deleted; z->owner
  // is not consulted. Double booking is set whether or not it was given. Categories and other
  // owners are passed on only if they have entries, so an empty list leaves the record's own.
  int rc = EditOnce(db, cp, [&] {
    const char* owner = z->owner_full_name != nullptr ? z->owner_full_name : default_owner;
    int r = owner != nullptr ? dbut_SetPrimaryOwner(db, cp, owner) : dbut_DeletePrimaryOwner(db, cp);
    if (r == 0) r = SetText(db, cp, DBUT_CALPROP_CHARSET, z->charset);
    if (r == 0) r = SetText(db, cp, DBUT_CALPROP_LANGUAGE, z->langcode);
    if (r == 0) r = SetText(db, cp, DBUT_CALPROP_EMAIL, z->email);
    if (r == 0) r = SetText(db, cp, DBUT_CALPROP_NAME, z->name);
    if (r == 0) r = SetText(db, cp, DBUT_CALPROP_DESCRIPTION, z->description);
    if (r == 0) r = dbut_SetDoubleBook(db, cp, z->dbook != 0 ? 1 : 0);
    if (r == 0) r = SetAcl(cp, z->aces, z->aces_empty == 1);
    if (r == 0 && HasEntries(z->categories)) {
      std::vector<const char*> names = Names(z->categories);
      r = dbut_SetCategory(db, cp, names.data(), 1);
    }
    if (r == 0 && HasEntries(z->others)) {
      std::vector<const char*> names = Names(z->others);
      r = dbut_SetOwners(db, cp, names.data(), 1);
    }
    return r;
  });
  int result = 1;
  if (rc != 0) {
    // The record may be partly edited and was not stored, or its write failed; dropping it makes
    // the next operation read the stored state.
    zradm_free_calprops(z);
    zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
    result = 0;
  }
  if (z->verbose == 1 && z->quiet == 0) zradm_cal_print_calid(z, db);
  return result;
}

OVK_EXPORT int zradm_cal_modify_calid(zradm_handle* z, dbut_handle* db) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  int rc = EditOnce(db, cp, [&] { return ModifyEdits(z, db, cp); });
  if (rc != 0) {
    zradm_free_calprops(z);
    zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been modified\n", z->calid);
  if (z->verbose == 1) zradm_cal_print_calid(z, db);
  return 1;
}

// Same edits as zradm_cal_modify_calid, but EditOnce cannot be used because it ends in
// dbut_WriteCalProps. Here calidhash is zeroed and the record goes through dbut_WriteCalPropsOld
// instead. Success prints nothing.
OVK_EXPORT int zradm_cal_modify_calidNew(zradm_handle* z, dbut_handle* db) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  dbut_FastWrite(db, 1);
  int rc = ModifyEdits(z, db, cp);
  dbut_FastWrite(db, 0);
  if (rc == 0) {
    memset(cp->calidhash, 0, sizeof cp->calidhash);
    rc = dbut_WriteCalPropsOld(db, cp);
  }
  if (rc != 0) {
    zradm_free_calprops(z);
    zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
    return 0;
  }
  return 1;
}

// Works from the id and needs no held record. One that is held is freed once the deletion succeeds
// and stays after a failure.
OVK_EXPORT int zradm_cal_delete_calid(zradm_handle* z, dbut_handle* db) {
  int rc = z->calid != nullptr ? dbut_DeleteCalendar(db, z->calid) : kNotFound;
  if (rc == 0) {
    zradm_free_calprops(z);
    zradm_quiet_fprintf(z, z->out, "Calendar %s has been deleted\n", z->calid);
    return 1;
  }
  if (rc == kNotFound)
    zradm_fprintf(z, z->err, "Unable to access calendar %s\n", z->calid);
  else
    zradm_fprintf(z, z->err, "Error deleting calendar %s, error = %d\n", z->calid, rc);
  return 0;
}

OVK_EXPORT int zradm_cal_delete_byowner(zradm_handle* z, dbut_handle* db) {
  const char* owner = z->owner != nullptr ? z->owner : "";
  int rc = 0;
  // dbut_DeleteByOwner writes its report to a FILE, so it is captured as text and then sent on
  // through the handle's output. The "%s" format keeps percent signs in the report from being read
  // as conversions.
  std::string text = zradm_listing::Captured(
      [&](FILE* f) { rc = dbut_DeleteByOwner(db, owner, z->verbose == 1 ? 1 : 0, f); });
  zradm_fprintf(z, z->out, "%s", text.c_str());
  // Result 1 ends the call without a further message; the captured report has already been
  // printed.
  if (rc == 1) return 0;
  if (rc == 0) {
    zradm_free_calprops(z);
    zradm_quiet_fprintf(z, z->out, "Calendars owned by %s has been deleted\n", owner);
    return 1;
  }
  if (rc == kNotFound)
    zradm_fprintf(z, z->err, "Unable to access calendar %s\n", owner);
  else
    zradm_fprintf(z, z->err, "Error deleting calendars owned by %s\n", owner);
  return 0;
}

OVK_EXPORT int zradm_cal_enable_calid(zradm_handle* z, dbut_handle* db) {
  return SetDisabled(z, db, false);
}

OVK_EXPORT int zradm_cal_disable_calid(zradm_handle* z, dbut_handle* db) {
  return SetDisabled(z, db, true);
}

OVK_EXPORT int zradm_cal_enable_all(zradm_handle* z, dbut_handle* db) {
  // The null domain is not used, as by_domain is false and the walk covers the calendars of all
  // domains.
  return RunBulk(z, db, nullptr, false, Bulk::kEnable);
}

OVK_EXPORT int zradm_cal_disable_all(zradm_handle* z, dbut_handle* db) {
  return RunBulk(z, db, nullptr, false, Bulk::kDisable);
}

OVK_EXPORT int zradm_cal_domain_enable_all(zradm_handle* z, dbut_handle* db, const char* domain) {
  return RunBulk(z, db, domain, true, Bulk::kEnable);
}

OVK_EXPORT int zradm_cal_domain_disable_all(zradm_handle* z, dbut_handle* db,
                                            const char* domain) {
  return RunBulk(z, db, domain, true, Bulk::kDisable);
}

OVK_EXPORT int zradm_cal_reset_calid(zradm_handle* z, dbut_handle* db) {
  if (Held(z, db) == 0) return 0;
  // owned is true: the handle holds this record, so a failed reset frees it and the next operation
  // reads it afresh.
  return ResetHeld(z, db, true);
}

OVK_EXPORT int zradm_cal_reset_all(zradm_handle* z, dbut_handle* db) {
  return RunBulk(z, db, nullptr, false, Bulk::kReset);
}

OVK_EXPORT int zradm_cal_domain_reset_all(zradm_handle* z, dbut_handle* db, const char* domain) {
  return RunBulk(z, db, domain, true, Bulk::kReset);
}

}  // extern "C"
