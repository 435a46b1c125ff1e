// The format-5 database files: the version check and the eight B-tree files.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "confedit.h"
#include "dbkeys.h"
#include "ovk5db.h"
#include "qzlog.h"

namespace {

// Creates Berkeley DB handles and opens the files behind them in two passes over the table from
// caldb_pvt_DBFiles, which pairs a file name and comparator with a handle field of the subsystem
// record. The handles must exist before the files are opened, and the version file must match
// before a database file is touched. A failure partway through either pass closes and nulls the
// handles made so far.
constexpr size_t kPathLimit = 1024;
// The files hold every calendar's data: owner-only, as the store's files.
constexpr int kFileMode = 0600;

bool CreateVersionFile(const std::string& path) {
  char line[128];
  int n = snprintf(line, sizeof line, "caldb.version= \"%s\"\n", OVK5_VERSION_TEXT);
  // O_EXCL makes the create fail if the file has appeared in the meantime, so existing version
  // text is never overwritten.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, kFileMode);
  if (fd < 0) return false;
  bool ok = write(fd, line, static_cast<size_t>(n)) == n;
  if (fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    // unlink can change errno, which the caller prints.
    int saved = errno;
    unlink(path.c_str());  // a half-written version file would fail every later open
    errno = saved;
  }
  return ok;
}

}  // namespace

extern "C" int ovk5_pvt_InitDB(DB_SUBSYSTEM* r, DB** out, uint32_t page_size,
                               int (*compare)(DB*, const DBT*, const DBT*)) {
  if (r == nullptr || out == nullptr) return 1;
  DB* db = nullptr;
  int rc = db_create(&db, r->pEnv, 0);
  if (rc == 0) rc = db->set_pagesize(db, page_size);
  // Page size and key order must be set before the handle is opened; a null compare keeps Berkeley
  // DB's default byte order.
  if (rc == 0 && compare != nullptr) rc = db->set_bt_compare(db, compare);
  if (rc != 0) {
    if (db != nullptr) db->close(db, 0);
    return caldb_MapBerkeleyCode(rc);
  }
  *out = db;
  return 0;
}

// Expects a handle made by ovk5_pvt_InitDB. A failed open leaves it unclosed; ovk5_OpenAllDBFiles
// then closes it with the rest.
extern "C" int ovk5_pvt_OpenDBCore(DB_ENV*, DB* db, uint32_t flags, const char* name) {
  if (db == nullptr || name == nullptr) return 1;
  int rc = caldb_MapBerkeleyCode(db->open(db, nullptr, name, nullptr, DB_BTREE, flags, kFileMode));
  if (rc == 0) return 0;
  if (rc == CALDB_DB_OLD_VERSION) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_STORE,
          "The calendar database requires a upgrade.  Please run tkuplift and then restart the service.");
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_STORE,
          "Sites must backup their calendar database before upgrading them to the new version.");
  }
  caldb_Log(3, "ovk5_pvt_OpenDBCore: %s: %d", name, rc);
  return rc;
}

extern "C" int ovk5_pvt_InitDBHandles(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 1;
  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    if (int rc = ovk5_pvt_InitDB(r, &(r->*file.handle), CALDB_PAGE_SIZE, file.compare)) {
      caldb_CloseAllDBFiles(r);
      return rc;
    }
  }
  return 0;
}

extern "C" int caldb_CloseAllDBFiles(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 0;
  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    DB* db = r->*file.handle;
    if (db == nullptr) continue;
    if (int rc = db->close(db, 0)) caldb_Log(3, "db->close: %d\n", rc);
    // Berkeley DB forbids using a handle after close, even a failed one, so the field is cleared
    // either way and a second call skips it.
    r->*file.handle = nullptr;
  }
  return 0;
}

extern "C" int ovk5_OpenAllDBFiles(DB_SUBSYSTEM* r, uint32_t flags) {
  if (r == nullptr || r->psHomeDir == nullptr) return 1;
  const std::string path = std::string(r->psHomeDir) + "/" + CALDB_VERSION_FILE;
  // A path of 1023 characters passes; one of 1024 is refused.
  if (path.size() >= kPathLimit) return 1;
  FILE* f = fopen(path.c_str(), "r");
  if (f != nullptr) {
    fclose(f);
  } else if (!CreateVersionFile(path)) {
    fprintf(stderr, "Could not create %s : %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  // A file just created is read back too, so new and existing homes pass the same check.
  calconf_handle* conf = nullptr;
  if (calconf_Open(path.c_str(), &conf) != 0) return 2;
  char* version = calconf_GetCopy(conf, "caldb.version");
  calconf_Close(&conf, 1);
  // A null version counts as a mismatch.
  const bool same = version != nullptr && strcmp(version, OVK5_VERSION_TEXT) == 0;
  free(version);
  if (!same) {
    caldb_Log(3, "Failed dbversion check. Version numbers are mismatched.\n");
    caldb_Log(3, "Please migrate the DB using tktransfer tool.\n");
    return CALDB_ERR_VERSION;
  }
  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    if (int rc = ovk5_pvt_OpenDBCore(r->pEnv, r->*file.handle, flags, file.name)) {
      caldb_CloseAllDBFiles(r);
      return rc;
    }
  }
  return 0;
}
