// The database handles, the version file, opening and closing the eight database
// files and removing a database directory.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "caldb.h"
#include "confedit.h"
#include "config.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "qzlog.h"
#include "rangeindex.h"

namespace {

constexpr size_t kPathLimit = 1024;

// home + "/" + name, or false when that exceeds the path limit.
bool JoinPath(const char* home, const char* name, std::string* out) {
  *out = std::string(home) + "/" + name;
  return out->size() < kPathLimit;
}

// Creates the version file with its single line; never replaces an existing file.
// The line is written to a file of its own first and linked into place whole: the
// processes of a service open a new home together, and one that found the file while
// another was still writing it would read no version.
bool CreateVersionFile(const std::string& path) {
  char line[128];
  int n = snprintf(line, sizeof line, "%s.version= \"%s\"\n", "caldb", CALDB_VERSION_TEXT);
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write(fd, line, static_cast<size_t>(n)) == n;
  if (fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  // Another process that linked its file first has written the same line.
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return ok;
}

bool Refused(int err) { return err == EACCES || err == EPERM; }

}  // namespace

extern "C" int caldb_pvt_InitDB(DB_SUBSYSTEM* r, DB** out, uint32_t page_size,
                                int (*compare)(DB*, const DBT*, const DBT*)) {
  if (r == nullptr || out == nullptr) return 1;
  DB* db = nullptr;
  int rc = db_create(&db, r->pEnv, 0);
  if (rc == 0) rc = db->set_pagesize(db, page_size);
  if (rc == 0 && compare != nullptr) rc = db->set_bt_compare(db, compare);
  if (rc != 0) {
    if (db != nullptr) db->close(db, 0);
    return caldb_pvt_DbCode(rc);
  }
  *out = db;
  return 0;
}

extern "C" int caldb_pvt_OpenDBCore(DB_ENV*, DB* db, uint32_t flags, const char* name) {
  if (db == nullptr || name == nullptr) return 1;
  // Owner-only: the files hold every calendar's data.
  int rc = caldb_pvt_DbCode(db->open(db, nullptr, name, nullptr, DB_BTREE, flags, 0600));
  if (rc == 0) return 0;
  if (rc == CALDB_DB_OLD_VERSION) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_STORE,
          "The calendar database requires a upgrade.  Please run tkuplift and then restart the service.");
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_STORE,
          "Sites must backup their calendar database before upgrading them to the new version.");
  }
  caldb_Log(3, "%s: %s: %d", __func__, name, rc);
  return rc;
}

extern "C" int caldb_CloseAllDBFiles(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 0;
  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    DB* db = r->*file.handle;
    if (db == nullptr) continue;
    if (int rc = db->close(db, 0)) caldb_Log(3, "db->close: %d\n", caldb_pvt_DbCode(rc));
    r->*file.handle = nullptr;
  }
  return 0;
}

extern "C" int caldb_OpenAllDBFiles(DB_SUBSYSTEM* r, uint32_t db_flags) {
  std::string path;
  if (!JoinPath(r->psHomeDir, CALDB_VERSION_FILE, &path)) return 1;
  FILE* f = fopen(path.c_str(), "r");
  if (f != nullptr) {
    fclose(f);
  } else if (!CreateVersionFile(path)) {
    fprintf(stderr, "Could not create %s : %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  calconf_handle* handle = nullptr;
  if (calconf_Open(path.c_str(), &handle) != 0) return 2;
  char* version = calconf_GetCopy(handle, "caldb.version");
  calconf_Close(&handle, 1);
  bool same = version != nullptr && strcmp(version, CALDB_VERSION_TEXT) == 0;
  free(version);
  if (!same) {
    caldb_Log(3, "Failed dbversion check. Version numbers are mismatched.\n");
    caldb_Log(3, "Please migrate the DB using tktransfer tool.\n");
    return CALDB_ERR_VERSION;
  }

  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    caldb_Log(7, "Opening database: %s\n", file.label);
    if (int rc = caldb_pvt_OpenDBCore(r->pEnv, r->*file.handle, db_flags, file.name)) {
      caldb_CloseAllDBFiles(r);
      return rc;
    }
  }
  return 0;
}

extern "C" int caldb_pvt_GetDBVersion(DB_SUBSYSTEM* r, char* buffer, unsigned int size) {
  if (r == nullptr) r = gpCalDB;
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("GetDBVersion"));
  if (r == nullptr || r->psHomeDir == nullptr) return 1;
  std::string path;
  if (!JoinPath(r->psHomeDir, CALDB_VERSION_FILE, &path)) return 2;
  calconf_handle* handle = nullptr;
  if (calconf_Open(path.c_str(), &handle) != 0) return 2;
  char* version = calconf_GetCopy(handle, "caldb.version");
  calconf_Close(&handle, 1);
  if (buffer != nullptr && size > 0) snprintf(buffer, size, "%s", version ? version : "");
  free(version);
  return 0;
}

extern "C" int caldb_pvt_GetDBPluginVersion(DB_SUBSYSTEM* r, char* buffer, unsigned int size) {
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("GetDBPluginVersion"));
  if (buffer != nullptr && size > 0) snprintf(buffer, size, "%s", CALDB_PLUGIN_VERSION);
  return 0;
}

extern "C" int caldb_pvt_DeleteDB(DB_SUBSYSTEM* r, const char* directory) {
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteDB"));
  if (directory == nullptr) {
    directory = config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
  }
  bool removed = false;
  std::string path;
  std::vector<const char*> files(std::begin(asDBFiles), std::end(asDBFiles));
  files.push_back(CALDB_RANGEINDEX_FILE);
  files.push_back(CALDB_REGISTER_FILE);
  for (const char* name : files) {
    if (name == nullptr || !JoinPath(directory, name, &path)) continue;
    if (unlink(path.c_str()) == 0) {
      removed = true;
    } else if (Refused(errno)) {
      return 1;
    }
  }
  bool refused = false;
  DIR* dir = opendir(directory);
  if (dir != nullptr) {
    while (struct dirent* e = readdir(dir)) {
      if (strncasecmp(e->d_name, "log.", 4) != 0) continue;
      if (!JoinPath(directory, e->d_name, &path)) continue;
      if (unlink(path.c_str()) == 0) {
        removed = true;
      } else if (Refused(errno)) {
        refused = true;
      }
    }
    closedir(dir);
  }
  if (refused) return 1;
  return removed ? 0 : 2;
}
