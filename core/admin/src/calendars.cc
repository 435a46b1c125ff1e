// The calendar operations of resource administration: reading a calendar's property
// record, and creating, writing, deleting, enabling and disabling a calendar.
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "calacl.h"
#include "caldb.h"
#include "caldb_records.h"
#include "dbut.h"
#include "internal/context.h"
#include "strarray.h"
#include "zradm_calendar.h"

namespace {

// The store's not-found code as the calendar operations report it.
constexpr int kNotFound = -30990;

void Replace(char** field, const char* value) {
  char* copy = value != nullptr ? strdup(value) : nullptr;
  free(*field);
  *field = copy;
}

// A list of the context (null-terminated array) holds entries.
bool HasEntries(const array_t* list) {
  return list != nullptr && array_count(list) > 0 && array_elementat(list, 0) != nullptr;
}

void ReplaceList(array_t** field, const array_t* list) {
  if (*field != nullptr) array_free_and_destroy(field);
  *field = array_new();
  for (unsigned i = 0; i < array_count(list); i++) {
    const char* s = static_cast<const char*>(array_elementat(list, i));
    if (s != nullptr) array_append(*field, strdup(s));
  }
}

int Held(zradm_handle* z, dbut_handle* db) {
  if (z->calprops != nullptr) return 1;
  return zradm_read_calprops(z, db, 1);
}

int SetDisabled(zradm_handle* z, dbut_handle* db, bool disabled) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  if (disabled) {
    cp->access |= CALDB_CALPROPS_DISABLED;
  } else {
    cp->access &= ~CALDB_CALPROPS_DISABLED;
    if (z->dbook_given == 1) {
      if (z->dbook != 0)
        cp->access &= ~CALDB_CALPROPS_NOOVERLAP;
      else
        cp->access |= CALDB_CALPROPS_NOOVERLAP;
    }
  }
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
  return 1;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_read_calprops(zradm_handle* z, dbut_handle* db, int report) {
  zradm_free_calprops(z);
  CALDB_CALPROPS* cp = nullptr;
  int rc = z->calid != nullptr ? dbut_ReadCalProps(db, z->calid, &cp) : kNotFound;
  if (rc == 0 && cp != nullptr) {
    z->calprops = cp;
    return 1;
  }
  if (cp != nullptr) caldb_FreeCalProps(&cp);
  if (report == 1) {
    if (rc == kNotFound)
      zradm_fprintf(z, z->err, "Unable to access calendar %s\n", z->calid);
    else
      zradm_fprintf(z, z->err, "Error accessing calendar %s, error = %d\n", z->calid, rc);
  }
  return 0;
}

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

OVK_EXPORT int zradm_cal_create_calid(zradm_handle* z, dbut_handle* db, int resource) {
  if (zradm_read_calprops(z, db, 0) == 1) {
    zradm_fprintf(z, z->err, "Calendar %s already exists\n", z->calid);
    return 0;
  }
  CALDB_CALPROPS* cp = nullptr;
  int rc = caldb_NewCalProps(nullptr, z->calid, &cp);
  if (rc == 0 && cp != nullptr) {
    if (resource != 0) cp->access |= CALDB_CALPROPS_RESOURCE;
    rc = dbut_WriteCalProps(db, cp);
  } else if (rc == 0) {
    rc = -1;
  }
  if (rc != 0) {
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    zradm_fprintf(z, z->err, "Error creating calendar %s, error = %d\n", z->calid, rc);
    return 0;
  }
  zradm_set_calprops(z, cp);
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been created\n", z->calid);
  return 1;
}

OVK_EXPORT int zradm_cal_modify_after_create(zradm_handle* z, dbut_handle* db,
                                             const char* default_owner) {
  if (Held(z, db) == 0) return 0;
  CALDB_CALPROPS* cp = z->calprops;
  Replace(&cp->primaryowner, z->owner_full_name != nullptr ? z->owner_full_name : default_owner);
  if (z->charset != nullptr) Replace(&cp->charset, z->charset);
  if (z->langcode != nullptr) Replace(&cp->language, z->langcode);
  if (z->name != nullptr) Replace(&cp->name, z->name);
  if (z->description != nullptr) Replace(&cp->description, z->description);
  if (z->dbook != 0)
    cp->access &= ~CALDB_CALPROPS_NOOVERLAP;
  else
    cp->access |= CALDB_CALPROPS_NOOVERLAP;
  int rc = 0;
  if (z->aces_empty == 1) {
    if (cp->acl != nullptr) acl_misc_FreeACEList(&cp->acl);
  } else if (z->aces != nullptr) {
    array_t* copy = nullptr;
    rc = acl_caldb_ace_COPY_LIST(z->aces, &copy);
    if (rc == 0) {
      if (cp->acl != nullptr) acl_misc_FreeACEList(&cp->acl);
      cp->acl = copy;
    }
  }
  if (HasEntries(z->categories)) ReplaceList(&cp->categories, z->categories);
  if (HasEntries(z->others)) ReplaceList(&cp->owners, z->others);
  if (rc == 0) rc = dbut_WriteCalProps(db, cp);
  if (rc != 0) {
    zradm_free_calprops(z);
    zradm_fprintf(z, z->err, "Error modifying calendar properties, error = %d\n", rc);
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_cal_delete_calid(zradm_handle* z, dbut_handle*) {
  int rc = caldb_DeleteCalProps(nullptr, z->calid);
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

OVK_EXPORT int zradm_cal_enable_calid(zradm_handle* z, dbut_handle* db) {
  return SetDisabled(z, db, false);
}

OVK_EXPORT int zradm_cal_disable_calid(zradm_handle* z, dbut_handle* db) {
  return SetDisabled(z, db, true);
}

}  // extern "C"
