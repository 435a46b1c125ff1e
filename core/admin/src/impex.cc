// Copying one calendar's events and tasks between the calendar database and an
// iCalendar or XML file, or from the calendar database of another directory.
#include <prio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "ac_import.h"
#include "ac.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "calstore.h"
#include "config.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutchores.h"
#include "dbutfiles.h"
#include "dbutlistings.h"
#include "internal/context.h"
#include "zradm_calendar.h"
#include "zradm_path.h"
#include "zradm_vdomain.h"

namespace {

constexpr size_t kTempNameMax = 256;

// "text/xml" or "text/calendar" by the file name's extension; "text/calendar" for others.
const char* ContentType(zradm_handle* z, const char* file) {
  const char* type = zradm_get_content_type(z, file);
  return type != nullptr ? type : zradm_get_default_content_type();
}

void Counts(zradm_handle* z, dbut_handle* db) {
  if (z->verbose != 1) return;
  zradm_event_print_summary(z, db);
  zradm_todo_print_summary(z, db);
}

// The access-controlled import of a file into the context's calendar; 0 on success.
int ImportFile(zradm_handle* z, const char* file, const char* content_type) {
  CALDB_CALPROPS* cp = z->calprops;
  return ac_zrll_import(z->calid, nullptr, nullptr, file, nullptr, content_type, cp, nullptr, 3,
                        nullptr, nullptr, "ADMIN", cp != nullptr ? cp->primaryowner : nullptr);
}

// A temporary file name in the temporary directory, made from the calendar id with
// every character other than a letter, digit, "-" or "_" replaced; the file exists
// (empty) when this returns true.
bool TempFile(const char* calid, std::string* path) {
  std::string base;
  for (const char* p = calid; p != nullptr && *p != '\0' && base.size() < 64; p++) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    base += plain ? c : '_';
  }
  const char* dir = getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/" + base +
                     ".XXXXXX";
  if (name.size() >= kTempNameMax) return false;
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  *path = name;
  return true;
}

// Whether path, or the directory it would be made in, is the calendar database's home
// or lies below it, or is another name of one of its files: a file there is one of the
// store's.
bool InStoreHome(const char* path) {
  const char* home =
      config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
  const int relation = zradm_path_relation(path, home);
  return relation == ZRADM_PATH_SAME || relation == ZRADM_PATH_INSIDE;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_export_calendar_to_file(zradm_handle* z, dbut_handle* db, const char* file,
                                             const char* doing, const char* done) {
  const char* content_type = ContentType(z, file);
  // Opening the target truncates it: never one of the store's own files.
  if (file != nullptr && InStoreHome(file)) {
    zradm_fprintf(z, z->err, "Cannot write %s: it is in the Calendar database directory\n", file);
    return 0;
  }
  if (zradm_read_calprops(z, db, 1) == 0) return 0;
  const char* shown = file != nullptr ? file : "(null)";
  zradm_quiet_fprintf(z, z->out, "Calendar %s: %s to %s\n", z->calid, doing, shown);
  if (file == nullptr || zrll_export(z->calid, file, content_type, z->calprops) != 0) {
    zradm_fprintf(z, z->err, "Error %s calendar %s to %s\n", doing, z->calid, shown);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been %s to %s\n", z->calid, done, file);
  Counts(z, db);
  return 1;
}

OVK_EXPORT int zradm_import_setup_calendar(zradm_handle* z, dbut_handle* db, int keep) {
  if (zradm_read_calprops(z, db, 0) == 1) {
    if (keep != 0) return 1;
    for (int kind : {CALDB_COMP_EVENT, CALDB_COMP_TODO}) {
      uint32_t count = 0;
      double elapsed = 0;
      if (dbut_DeleteComponentRange(z->calprops, 0, 0, 0, kind, &count, &elapsed) != 0) {
        zradm_fprintf(z, z->err, "Error clearing calendar %s\n", z->calid);
        return 0;
      }
    }
    return 1;
  }
  CALDB_CALPROPS* cp = nullptr;
  if (z->calid == nullptr || dbut_CreateCalendar(db, z->calid, &cp, 1, 0) != 0 || cp == nullptr) {
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    zradm_fprintf(z, z->err, "Error creating calendar %s\n", z->calid);
    return 0;
  }
  zradm_set_calprops(z, cp);
  if (zradm_get_domain_pref_user_dbbk(z, z->vd_username, 0) == 0) dbut_SetDoubleBook(db, cp, 0);
  return 1;
}

OVK_EXPORT int zradm_check_calendar_file(zradm_handle* z, const char* file) {
  const char* content_type = ContentType(z, file);
  const int format = strcasecmp(content_type, "text/xml") == 0 ? 1 : 4;
  CALDB_CALPROPS* scratch = nullptr;
  if (file == nullptr || z->calid == nullptr || ac_CreateCalProps(z->calid, &scratch) != 0)
    return 0;
  parser_set_ldpool(nullptr, z->ldap_pool);
  // Read as the import reads it, a batch at a time: memory stays bounded whatever the size.
  const int rc = ac_zrll_import_check(file, format, scratch, "ADMIN");
  caldb_FreeCalProps(&scratch);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "%s cannot be read as %s\n", file, content_type);
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_import_calendar_from_file(zradm_handle* z, dbut_handle* db,
                                               const char* file, const char* doing,
                                               const char* done) {
  parser_set_ldpool(nullptr, z->ldap_pool);
  const char* content_type = ContentType(z, file);
  zradm_quiet_fprintf(z, z->out, "Calendar %s: %s from %s\n", z->calid, doing, file);
  if (file == nullptr || ImportFile(z, file, content_type) != 0) {
    zradm_fprintf(z, z->err, "Error %s calendar %s from %s\n", doing, z->calid, file);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Calendar %s has been %s from %s\n", z->calid, done, file);
  Counts(z, db);
  return 1;
}

OVK_EXPORT int zradm_import_calendar_from_dir(zradm_handle* z, dbut_handle* db,
                                              const char* directory, const char* doing,
                                              const char* done) {
  // Opening a directory without a database would make an empty one there.
  if (dbut_recover_check_files(directory, DBUT_KIND_CALENDAR, 0) != 0) {
    zradm_fprintf(z, z->err, "%s does not hold a Calendar database\n", directory);
    return 0;
  }
  std::string temp;
  if (!TempFile(z->calid, &temp)) {
    zradm_fprintf(z, z->err, "Unable to create temporary file\n");
    return 0;
  }
  dbut_FastDB(db, 0);
  dbut_CmdCloseDB(db);
  dbut_OpenDBdir(db, 0, directory);
  zradm_quiet_fprintf(z, z->out, "Calendar %s: %s from %s\n", z->calid, doing, directory);
  bool exported = zrll_export(z->calid, temp.c_str(), "text/calendar", nullptr) == 0;
  if (!exported)
    zradm_fprintf(z, z->err, "Error %s calendar %s from %s\n", doing, z->calid, directory);
  dbut_CmdCloseDB(db);
  dbut_OpenDBdir(db, 0, nullptr);
  dbut_FastDB(db, 1);
  int result = 0;
  // The calendar is emptied only once the other database gave its copy.
  if (exported && zradm_import_setup_calendar(z, db, 0) == 1) {
    parser_set_ldpool(nullptr, z->ldap_pool);
    if (ImportFile(z, temp.c_str(), "text/calendar") != 0) {
      zradm_fprintf(z, z->err, "Error %s calendar %s from %s\n", doing, z->calid, directory);
    } else {
      zradm_quiet_fprintf(z, z->out, "Calendar %s has been %s from %s\n", z->calid, done,
                          directory);
      Counts(z, db);
      result = 1;
    }
  }
  unlink(temp.c_str());
  return result;
}

}  // extern "C"
