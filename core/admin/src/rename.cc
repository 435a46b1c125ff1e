// Renaming the property records of a database after the mapping table, the
// calendar-lookup migration walk and the delete-log purge.
#include <plhash.h>
#include <prio.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "array.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "caldb_records.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutchores.h"
#include "dbutlistings.h"
#include "internal/context.h"
#include "zradm_calendar.h"
#include "zradm_migrate.h"
#include "zradm_rename.h"

namespace {

// The new id the mapping table holds for id (the value before its "$"), or false.
bool Mapped(const zradm_handle* z, const char* id, std::string* out) {
  // The table is optional: without one, or for a record field that is null, nothing counts as
  // renamed and out keeps its old content.
  if (z->mapping == nullptr || id == nullptr) return false;
  auto* value = static_cast<const char*>(PL_HashTableLookup(z->mapping, id));
  if (value == nullptr) return false;
  const char* dollar = strchr(value, '$');
  // A table value "bert$Bert B" gives "bert"; a value without "$" is taken whole.
  out->assign(value, dollar != nullptr ? static_cast<size_t>(dollar - value) : strlen(value));
  return true;
}

void Replace(char** field, const std::string& text) {
  // The copy is made before the old text is freed, so a failed allocation leaves the field as it
  // was. The field must hold malloc memory or null, because it is released with free.
  char* copy = strdup(text.c_str());
  if (copy == nullptr) return;
  free(*field);
  *field = copy;
}

// A record that could not be written: on the error channel and in the error file.
void WriteFailed(zradm_handle* z, const std::string& id, int rc) {
  zradm_fprintf(z, z->err, "%s, ", id.c_str());
  zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
  zradm_fprintf(z, z->err, ".... continuing...\n");
  if (z->error_fd != nullptr)
    PR_fprintf(z->error_fd, "%s, Error modifying calendar properties, error = %d\n",
               id.c_str(), rc);
}

// The access-control list printed, each entry's "who" mapped, and parsed again; the
// old list stays when the new text does not parse entry for entry.
void RenameAcl(zradm_handle* z, CALDB_CALPROPS* cp) {
  if (cp->acl == nullptr || array_count(cp->acl) == 0) return;
  std::string text;
  unsigned int entries = 0;
  for (unsigned int i = 0; i < array_count(cp->acl); i++) {
    char* printed = nullptr;
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(cp->acl, i));
    if (acl_ACE_to_string(ace, &printed) != 0 || printed == nullptr) continue;
    char* mapped = zradm_acl_getAllocated_QualifiedAcl(z, printed);
    // The entries are joined with ";" because the text is split at semicolons again below.
    if (!text.empty()) text += ';';
    // A null result means that the "who" is not in the table, and the entry goes back in as
    // printed.
    text += mapped != nullptr ? mapped : printed;
    entries++;
    free(mapped);
    free(printed);
  }
  array_t* pieces = nullptr;
  if (cal_parseutil_get_semicolon_array(text.c_str(), &pieces) != 0 || pieces == nullptr) return;
  array_t* list = nullptr;
  acl_create_ace_list(pieces, &list);
  // Printed entries, split pieces and parsed entries must agree in number: with three printed,
  // four pieces or two parsed entries leave cp->acl untouched.
  bool whole = list != nullptr && array_count(list) == entries && array_count(pieces) == entries;
  array_free_and_destroy(&pieces);
  if (!whole) {
    if (list != nullptr) acl_misc_FreeACEList(&list);
    return;
  }
  // The old list is released only once its replacement is known to be complete; from here the
  // record owns the new one.
  acl_misc_FreeACEList(&cp->acl);
  cp->acl = list;
}

// The held record, read with reporting when none is held.
CALDB_CALPROPS* Held(zradm_handle* z, dbut_handle* db) {
  // During a walk VisitCalendar has already set z->calprops, so nothing is read here; the read
  // serves an operation called for a single calendar.
  if (z->calprops == nullptr && zradm_read_calprops(z, db, 1) == 0) return nullptr;
  return z->calprops;
}

struct Walk {
  zradm_handle* z;
  int (*operation)(zradm_handle*, dbut_handle*);
};

// Each record of the walker becomes the held record for the operation; the previous
// one is held again afterwards. The record stays the walker's.
int VisitCalendar(CALDB_CALPROPS* record, void* argument, void* db) {
  auto* walk = static_cast<Walk*>(argument);
  zradm_handle* z = walk->z;
  // Operations find their record through z->calprops, so it is swapped in for one call. Without
  // the restore, the handle would go on pointing at a record that the walker owns.
  CALDB_CALPROPS* previous = z->calprops;
  z->calprops = record;
  z->calendar_count++;
  // The operation's result is dropped and 0 is returned in every case, so a calendar that fails is
  // not made known to the walker.
  walk->operation(z, static_cast<dbut_handle*>(db));
  z->calprops = previous;
  return 0;
}

void RunWalk(zradm_handle* z, dbut_handle* db, int (*operation)(zradm_handle*, dbut_handle*)) {
  z->calendar_count = 0;
  z->event_count = 0;
  z->task_count = 0;
  // The pair travels as the walker's untyped argument and is cast back in VisitCalendar; the
  // database handle goes along separately as the last argument.
  Walk walk{z, operation};
  dbut_Calendars_LdapMig(db, nullptr, VisitCalendar, &walk, db);
}

}  // namespace

extern "C" {

// Rewrites the part before the first "^" and returns malloc text that the caller frees. Null means
// "leave the entry alone": no caret, no mapping or no memory. With "anna" mapped to "bert$", the
// entry "anna^c^r^g" becomes "bert^c^r^g", since caret still points at the "^" itself.
OVK_EXPORT char* zradm_acl_getAllocated_QualifiedAcl(zradm_handle* z, const char* entry) {
  if (z == nullptr || entry == nullptr) return nullptr;
  const char* caret = strchr(entry, '^');
  if (caret == nullptr) return nullptr;
  std::string renamed;
  if (!Mapped(z, std::string(entry, static_cast<size_t>(caret - entry)).c_str(), &renamed))
    return nullptr;
  return strdup((renamed + caret).c_str());
}

OVK_EXPORT int zradm_rename(zradm_handle* z, dbut_handle* db) {
  CALDB_CALPROPS* cp = Held(z, db);
  if (cp == nullptr || cp->calid == nullptr) return 0;
  // A copy is needed because Replace frees cp->calid while the old id is still used for the suffix
  // and the error report.
  const std::string calid = cp->calid;
  const size_t colon = calid.find(':');
  const std::string base = calid.substr(0, colon);
  std::string renamed;
  // Only the part before the first ":" is looked up. With "anna" mapped to "bert", "anna:work"
  // becomes "bert:work" and plain "anna" becomes "bert". The primary owner is set from the same
  // mapping, without a lookup of its own.
  if (Mapped(z, base.c_str(), &renamed)) {
    Replace(&cp->calid, colon != std::string::npos ? renamed + calid.substr(colon) : renamed);
    Replace(&cp->primaryowner, renamed);
  }
  for (unsigned int i = 0; cp->owners != nullptr && i < array_count(cp->owners); i++) {
    auto* owner = static_cast<char*>(array_elementat(cp->owners, i));
    std::string now;
    if (!Mapped(z, owner, &now)) continue;
    char* copy = strdup(now.c_str());
    if (copy == nullptr) continue;
    // The new string takes the slot before the old one is freed, so the array does not hold a
    // freed pointer.
    array_modifyat(cp->owners, copy, i);
    free(owner);
  }
  RenameAcl(z, cp);
  memset(cp->calidhash, 0, sizeof cp->calidhash);
  int rc = dbut_WriteCalPropsOld(db, cp);
  if (rc != 0) WriteFailed(z, base, rc);
  // A failed write is reported but still gives 1; 0 means that there was no record or no calendar
  // id to work on.
  return 1;
}

OVK_EXPORT int zradm_rename_all(zradm_handle* z, dbut_handle* db) {
  RunWalk(z, db, zradm_rename);
  return 1;
}

OVK_EXPORT int zradm_cldvd_migrate(zradm_handle* z, dbut_handle* db) {
  CALDB_CALPROPS* cp = Held(z, db);
  if (cp == nullptr || cp->calid == nullptr) return 0;
  // Taken before the migration call, so that an error report names the id as it was read.
  const std::string calid = cp->calid;
  int result = zradm_ldap_cld_migration(z);
  int rc = 0;
  // The migration result picks the writer: 1 clears the hash and uses the old-style write, 2 the
  // new-style write. Any other result writes only when ovksubscribed is set, and then says so on
  // the output; otherwise the record is left unwritten and rc stays 0.
  if (result == 1) {
    memset(cp->calidhash, 0, sizeof cp->calidhash);
    rc = dbut_WriteCalPropsOld(db, cp);
  } else if (result == 2) {
    rc = dbut_WriteCalPropsNew(db, cp);
  } else if (z->ovksubscribed != 0) {
    zradm_fprintf(z, z->out, "Not processing calid %s, owner %s, rc = %d\n", cp->calid,
                  cp->primaryowner != nullptr ? cp->primaryowner : "", result);
    rc = dbut_WriteCalPropsNew(db, cp);
  }
  if (rc != 0) WriteFailed(z, calid, rc);
  return 1;
}

OVK_EXPORT int zradm_cldvd_migrate_all(zradm_handle* z, dbut_handle* db) {
  RunWalk(z, db, zradm_cldvd_migrate);
  return 1;
}

OVK_EXPORT int zradm_purge_deletelog(zradm_handle* z, dbut_handle*) {
  // The store's range ends before its end: up to now includes the current second.
  if (z->endtime == 0) z->endtime = time(nullptr) + 1;
  // An end time of 0 has been replaced by now plus one: at second 1000 the range ends at 1001, so
  // an entry stamped 1000 is still inside.
  uint32_t count = 0;
  double elapsed = 0;
  int rc = dbut_purgeDeleteLog(static_cast<int32_t>(z->starttime),
                               static_cast<int32_t>(z->endtime), &count, &elapsed);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Error purging deletelog entries, %d\n", rc);
    return 0;
  }
  // An empty range is a success, not an error.
  if (count == 0)
    zradm_verbose_fprintf(z, z->out, "\nNo entries to purge\n");
  else
    zradm_verbose_fprintf(z, z->out, "\n%d entries purged in %f seconds\n",
                          static_cast<int>(count), elapsed);
  return 1;
}

}  // extern "C"
