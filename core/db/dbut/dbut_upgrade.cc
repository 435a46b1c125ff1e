// The Berkeley DB version check and the upgrade of database files written in an
// older on-disk version.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "dbutfiles.h"
#include "internal/dbut_internal.h"

extern "C" {
volatile int _shutdown_flag = 0;
volatile int _signal_no = 0;
}

namespace {

const int kSignals[] = {SIGINT, SIGTERM};

// Whether a file of the kind and version is one that this Berkeley DB refuses to
// open until DB->upgrade has rewritten it: B-trees before version 8, hash files
// before 7, queues before 2.
bool OldFormat(int kind, int version) {
  switch (kind) {
    case DBUT_DBFILE_BTREE: return version < 8;
    case DBUT_DBFILE_HASH: return version < 7;
    case DBUT_DBFILE_QAM: return version < 2;
    default: return false;
  }
}

// The directory of the files: see dbut_upgrade_db.
std::string FileDirectory(const char* home, const char* base) {
  if (base == nullptr) return home;
  if (strcmp(home, ".") == 0 || home[0] == ' ') return base;
  if (home[0] == '/' || home[0] == '\\') return home;
  return dbut::Join(base, home);
}

// Berkeley DB names a relative file inside the environment's home; the path the
// upgrade is given is the one the header was read from.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return dbut::Join(cwd, path);
}

// Opens an environment in home to upgrade in: the running one when there is one,
// else a private one. NULL after reporting the failure.
DB_ENV* OpenEnvironment(const char* home, const char* label, int* result) {
  for (uint32_t flags : {DB_JOINENV | DB_USE_ENVIRON,
                         DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE | DB_USE_ENVIRON}) {
    DB_ENV* env = nullptr;
    int rc = db_env_create(&env, 0);
    if (rc != 0) {
      fprintf(stderr, "%s: db_env_create: %s\n", label, db_strerror(rc));
      *result = 1;
      return nullptr;
    }
    env->set_errfile(env, stderr);
    env->set_errpfx(env, label);
    rc = env->open(env, home, flags, 0);
    if (rc == 0) return env;
    if (flags & DB_PRIVATE) env->err(env, rc, "open");
    env->close(env, 0);
  }
  *result = 1;
  return nullptr;
}

// Upgrades one file in place: 0 or 1.
int UpgradeFile(DB_ENV* env, const std::string& path, const char* file, const char* label) {
  DB* db = nullptr;
  int rc = db_create(&db, env, 0);
  if (rc != 0) {
    fprintf(stderr, "%s: db_create: %s\n", label, db_strerror(rc));
    return 1;
  }
  db->set_errfile(db, stderr);
  db->set_errpfx(db, label);
  rc = db->upgrade(db, Absolute(path).c_str(), 0);
  if (rc != 0) db->err(db, rc, "DB->upgrade: %s", file);
  int close_rc = db->close(db, 0);
  if (rc == 0 && close_rc != 0) env->err(env, close_rc, "DB->close: %s", file);
  return rc != 0 || close_rc != 0 ? 1 : 0;
}

void SetHandler(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, previous);
}

// The upgrade of one checked database directory and the deletion of its log files
// after an upgrade: 0 or the upgrade's result.
int UpgradeChecked(const std::string& dir, const char* const* files, int count,
                   const char* label, int verbose, const char* base, int32_t* delete_error) {
  int upgraded = 0;
  int rc = dbut_upgrade_db(dir.c_str(), files, count, label, verbose, base, &upgraded);
  if (rc != 0) return rc;
  if (upgraded) {
    static const char* const kNoFiles[] = {nullptr};
    dbut_delete_files(dir.c_str(), kNoFiles, "log.", label, 1, delete_error);
  }
  return 0;
}

// The check first: -1 when it fails.
int CheckAndUpgrade(const std::string& dir, const char* const* files, int count,
                    const char* label, int verbose, const char* base, int32_t* delete_error) {
  if (!dbut_check_access(dir.c_str(), files, count, "log.", label, verbose)) return -1;
  return UpgradeChecked(dir, files, count, label, verbose, base, delete_error);
}

}  // namespace

extern "C" {

OVK_EXPORT void version_check(void) {
  int major = 0, minor = 0, patch = 0;
  db_version(&major, &minor, &patch);
  if (major == DB_VERSION_MAJOR && minor == DB_VERSION_MINOR) return;
  fprintf(stderr, "version %d.%d.%d doesn't match library version %d.%d.%d\n", DB_VERSION_MAJOR,
          DB_VERSION_MINOR, DB_VERSION_PATCH, major, minor, patch);
  exit(1);
}

OVK_EXPORT void sig_handler(int sig) {
  _signal_no = sig;
  _shutdown_flag = 1;
  SetHandler(sig, sig_handler, nullptr);
}

OVK_EXPORT int dbut_upgrade_db(const char* home, const char* const* files, int count,
                               const char* label, int, const char* base, int* upgraded) {
  if (label == nullptr) label = "";
  if (home == nullptr) home = ".";
  version_check();
  struct sigaction previous[2];
  for (int i = 0; i < 2; i++) SetHandler(kSignals[i], sig_handler, &previous[i]);
  int done_flag = 0;
  if (upgraded == nullptr) upgraded = &done_flag;
  *upgraded = 0;

  int result = 0;
  DB_ENV* env = OpenEnvironment(home, label, &result);
  if (env != nullptr) {
    std::string dir = FileDirectory(home, base);
    for (int i = 0; !_shutdown_flag && files != nullptr && i < count && files[i] != nullptr;
         i++) {
      std::string path = dbut::Join(dir, files[i]);
      if (!dbut::Exists(path)) {
        dbut::Notice("%s database file %s was not found or was not accessible", label,
                     path.c_str());
        break;
      }
      dbut::Notice("%s database upgrading dbfile %s", label, path.c_str());
      int kind = 0, version = 0;
      if (get_dbfile_info(path.c_str(), &kind, &version) != 0) break;
      if (OldFormat(kind, version)) {
        dbut::Notice("Dbfile %s is in old format - version %d", path.c_str(), version);
        *upgraded = 1;
        if (UpgradeFile(env, path, files[i], label) != 0) {
          result = 1;
          break;
        }
      } else {
        dbut::Notice("Dbfile %s is in new format - version %d", path.c_str(), version);
      }
    }
    int rc = env->close(env, 0);
    if (rc != 0) {
      fprintf(stderr, "%s: dbenv->close: %s\n", label, db_strerror(rc));
      result = 1;
    }
  }

  if (_shutdown_flag) {
    int sig = _signal_no;
    // Logged here rather than in the handler, where the logger's locks are unsafe.
    dbut::Notice("Received signal %d - shutting down...", sig);
    dbut::Notice("shutting down - done");
    signal(sig, SIG_DFL);
    raise(sig);
  }
  // No signal came: the caller's own handling of the signals comes back.
  for (int i = 0; i < 2; i++) sigaction(kSignals[i], &previous[i], nullptr);
  return result;
}

OVK_EXPORT int dbut_check_and_upgrade_db(const char* directory, int kind, int verbose,
                                         int32_t* delete_error) {
  char* base = config_get_stringcopy(config_getdefaultcache(), "local.instancedir", ".");
  if (base == nullptr || strcmp(base, ".") == 0 || base[0] == ' ') {
    free(base);
    base = getcwd(nullptr, 0);
  }
  int rc = 0;
  switch (kind) {
    case DBUT_KIND_CALENDAR: {
      std::string dir = directory != nullptr ? directory : dbut::CalendarHome();
      rc = CheckAndUpgrade(dir, oldcalDBFiles, 6, "Calendar", verbose, base, delete_error);
      break;
    }
    case DBUT_KIND_SESSION: {
      if (directory != nullptr) {
        rc = CheckAndUpgrade(directory, sessionDBFiles, 1, "Session", verbose, base,
                             delete_error);
        break;
      }
      std::string http = dbut::HttpSessionDir();
      std::string admin = dbut::AdminSessionDir();
      bool with_admin = dbut::AdminPortEnabled(0);
      if (!dbut_check_access(http.c_str(), sessionDBFiles, 1, "log.", "Session", verbose) ||
          (with_admin &&
           !dbut_check_access(admin.c_str(), sessionDBFiles, 1, "log.", "Session", verbose))) {
        rc = -1;
        break;
      }
      rc = UpgradeChecked(http, sessionDBFiles, 1, "Session", verbose, base, delete_error);
      if (rc == 0 && with_admin) {
        rc = UpgradeChecked(admin, sessionDBFiles, 1, "Session", verbose, base, delete_error);
      }
      break;
    }
    case DBUT_KIND_CACHE: {
      std::string dir = directory != nullptr ? directory : dbut::CacheHome();
      rc = CheckAndUpgrade(dir, cacheDBFiles, 1, "Cache", verbose, base, delete_error);
      if (rc == -1) {
        config_cache* c = config_getdefaultcache();
        const char* type = config_get_string(c, "caldb.cld.type", "local");
        bool required = type != nullptr && strcmp(type, "directory") == 0 &&
                        config_get_switch(c, "caldb.cld.cache.enable", 0);
        if (!required) rc = 0;
      }
      break;
    }
    default:
      break;
  }
  free(base);
  return rc;
}

}  // extern "C"
