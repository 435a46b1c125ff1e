// Backup and restore of the calendar database as files, deleting and creating the
// database, and its statistics.
//
// A backup may be taken while another process writes: the data files are copied
// first and the log files, listed only afterwards, last, so that the logs cover every
// change the copied data files may lack or hold in part. A restore recovers the copy
// catastrophically (every log file replayed) in a staging directory before it touches
// the home.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "caldb.h"
#include "calfile.h"
#include "dbutchores.h"
#include "dbutfiles.h"
#include "internal/dbut_internal.h"
#include "qzlog.h"

namespace {

constexpr const char* kSavedPrefix = "saved_";
constexpr const char* kLogPrefix = "log.";
constexpr const char* kVersionFile = "ovk50caldb.conf";
// The staging directory of a restore, in the home; its name keeps it out of every
// listing of database files.
constexpr const char* kStagingDir = "saved_restore";

void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "%s", text);
}

bool IsSaved(const std::string& name) { return dbut::HasPrefix(name.c_str(), kSavedPrefix); }

bool IsDataFile(const std::string& name) {
  return !IsSaved(name) && name.size() >= 4 &&
         strcasecmp(name.c_str() + name.size() - 3, ".db") == 0;
}

bool IsLogFile(const std::string& name) {
  return !IsSaved(name) && dbut::HasPrefix(name.c_str(), kLogPrefix);
}

bool IsVersionFile(const std::string& name) { return strcasecmp(name.c_str(), kVersionFile) == 0; }

// The entries of a directory in directory order; false when it cannot be read.
bool List(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

// The data files and the version file of a listing, then its log files in log order
// (their numbers have a fixed width).
std::vector<std::string> DataFiles(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (IsDataFile(n) || IsVersionFile(n)) out.push_back(n);
  }
  return out;
}

std::vector<std::string> LogFilesOf(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (IsLogFile(n)) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Copies names from one directory into another; 0 or the first failed copy's result.
int CopyAll(const std::vector<std::string>& names, const std::string& from, const std::string& to,
            const char* chore) {
  for (const std::string& n : names) {
    int rc = calfile_CopySourceFile(n.c_str(), from.c_str(), to.c_str());
    if (rc != 0) {
      Error("%s: copying %s from %s to %s failed", chore, n.c_str(), from.c_str(), to.c_str());
      return rc;
    }
  }
  return 0;
}

// Flushes a file or directory to the disk; false (logged) when that fails.
bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    Error("dbut_RestoreDB: flushing %s to disk failed: %s", path.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

// Files set aside under the "saved_" prefix, to be put back when the restore fails.
class SetAside {
 public:
  explicit SetAside(std::string home) : home_(std::move(home)) {}

  bool Move(const std::string& name) {
    std::string saved = std::string(kSavedPrefix) + name;
    // An older "saved_" file of that name is replaced.
    if (rename(dbut::Join(home_, name).c_str(), dbut::Join(home_, saved).c_str()) != 0) {
      Error("dbut_RestoreDB: setting %s aside failed: %s", name.c_str(), strerror(errno));
      return false;
    }
    names_.push_back(name);
    return true;
  }

  void PutBack() {
    for (const std::string& name : names_) {
      std::string saved = std::string(kSavedPrefix) + name;
      if (rename(dbut::Join(home_, saved).c_str(), dbut::Join(home_, name).c_str()) != 0)
        Error("dbut_RestoreDB: putting %s back failed: %s", name.c_str(), strerror(errno));
    }
    names_.clear();
  }

 private:
  std::string home_;
  std::vector<std::string> names_;
};

// Whether every database file of the store (the "ovk50" names) in the directory passes
// Berkeley DB's structure check (key order is the store's comparators', which the check
// does not know). Other ".db" files travel with the backup unchecked.
bool VerifyAll(const std::string& dir, const std::vector<std::string>& data) {
  for (const std::string& n : data) {
    if (IsVersionFile(n) || strncasecmp(n.c_str(), "ovk50", 5) != 0) continue;
    DB* db = nullptr;
    int rc = db_create(&db, nullptr, 0);
    if (rc == 0)
      rc = db->verify(db, dbut::Join(dir, n).c_str(), nullptr, nullptr, DB_NOORDERCHK);
    if (rc != 0) {
      Error("dbut_RestoreDB: %s of the backup does not verify: %s", n.c_str(), db_strerror(rc));
      return false;
    }
  }
  return true;
}

// The backup copied into staging, recovered and verified there: false (logged) when it
// cannot be read, lacks a data file, does not recover or does not verify. *files are
// what the recovered copy holds (its data, version and log files; recovery may have
// begun a new log).
bool Stage(const std::string& backup, const std::string& staging, std::vector<std::string>* files) {
  std::vector<std::string> names;
  if (!List(backup, &names)) {
    Error("dbut_RestoreDB: the backup directory %s cannot be read: %s", backup.c_str(),
          strerror(errno));
    return false;
  }
  if (dbut_recover_check_files(backup.c_str(), DBUT_KIND_CALENDAR, 1) != 0) {
    Error("dbut_RestoreDB: the backup in %s is not complete", backup.c_str());
    return false;
  }
  calfile_delete_dir(staging.c_str());
  if (mkdir(staging.c_str(), 0700) != 0) {
    Error("dbut_RestoreDB: creating %s failed: %s", staging.c_str(), strerror(errno));
    return false;
  }
  std::vector<std::string> data = DataFiles(names), logs = LogFilesOf(names);
  if (CopyAll(data, backup, staging, "dbut_RestoreDB") != 0 ||
      CopyAll(logs, backup, staging, "dbut_RestoreDB") != 0) {
    return false;
  }
  int rc = dbut::RecoverEnvironment(staging, true);
  if (rc != 0) {
    Error("dbut_RestoreDB: recovery of the backup of %s failed: %s", backup.c_str(),
          db_strerror(rc));
    return false;
  }
  std::vector<std::string> recovered;
  if (!List(staging, &recovered)) {
    Error("dbut_RestoreDB: the staging directory %s cannot be read: %s", staging.c_str(),
          strerror(errno));
    return false;
  }
  data = DataFiles(recovered);
  logs = LogFilesOf(recovered);
  if (!VerifyAll(staging, data)) return false;
  *files = data;
  files->insert(files->end(), logs.begin(), logs.end());
  return true;
}

}  // namespace

extern "C" {

OVK_EXPORT int dbut_BackupDB(dbut_handle* handle, const char* backup_dir) {
  if (handle == nullptr || backup_dir == nullptr) return -1;
  std::string home = dbut::CalendarHome();
  dbut_OpenDB(handle, handle->iOpenFlags);
  if (DB_ENV* env = dbut::EnvOf(caldb_GetCalDB())) {
    for (int i = 0; i < 2; i++) {
      int rc = env->txn_checkpoint(env, 0, 0, 0);
      if (rc != 0) Error("dbut_BackupDB: checkpoint failed: %s", db_strerror(rc));
    }
  }
  dbut_CmdCloseDB(handle);

  std::vector<std::string> names;
  if (!List(home, &names)) return 0;
  int rc = CopyAll(DataFiles(names), home, backup_dir, "dbut_BackupDB");
  if (rc != 0) return rc;
  // Listed again: a writer may have begun new log files while the data was copied.
  names.clear();
  if (!List(home, &names)) return 0;
  return CopyAll(LogFilesOf(names), home, backup_dir, "dbut_BackupDB");
}

OVK_EXPORT int dbut_RestoreDB(dbut_handle* handle, const char* backup_dir) {
  if (handle == nullptr || backup_dir == nullptr) return -1;
  std::string home = dbut::CalendarHome();
  dbut_CmdCloseDB(handle);
  std::string staging = dbut::Join(home, kStagingDir);
  std::vector<std::string> files;
  if (!Stage(backup_dir, staging, &files)) {
    calfile_delete_dir(staging.c_str());
    return -1;
  }

  std::vector<std::string> names;
  List(home, &names);
  SetAside aside(home);
  bool ok = true;
  // The version file too, so that a failed move can put the whole database back.
  for (const std::string& n : names) {
    if (IsDataFile(n) || IsVersionFile(n)) ok = ok && aside.Move(n);
  }
  for (const std::string& n : names) {
    if (IsLogFile(n)) ok = ok && aside.Move(n);
  }
  if (ok) {
    int rc = caldb_DeleteDB(home.c_str());
    ok = rc == 0 || rc == 2;
    if (!ok) Error("dbut_RestoreDB: deleting the database in %s failed: %d", home.c_str(), rc);
  }
  std::vector<std::string> moved;
  for (const std::string& n : files) {
    if (!ok) break;
    std::string to = dbut::Join(home, n);
    if (rename(dbut::Join(staging, n).c_str(), to.c_str()) != 0) {
      Error("dbut_RestoreDB: moving %s into %s failed: %s", n.c_str(), home.c_str(),
            strerror(errno));
      ok = false;
    } else {
      moved.push_back(to);
    }
  }
  // On the disk before the restore is reported done: the files and their names.
  for (const std::string& path : moved) {
    if (!ok) break;
    ok = SyncPath(path, O_RDONLY);
  }
  if (ok) ok = SyncPath(home, O_RDONLY | O_DIRECTORY);
  if (!ok) {
    for (const std::string& path : moved) unlink(path.c_str());
    aside.PutBack();
  }
  calfile_delete_dir(staging.c_str());
  return ok ? 0 : -1;
}

OVK_EXPORT int dbut_DeleteDB(dbut_handle* handle, const char* home) {
  dbut_CmdCloseDB(handle);
  return caldb_DeleteDB(home);
}

OVK_EXPORT int dbut_CreateDB(dbut_handle* handle, const char* home) {
  if (handle == nullptr) return -1;
  int rc = dbut_DeleteDB(handle, home);
  if (rc != 0 && rc != 2) return rc;
  dbut_OpenDBdir(handle, handle->iOpenFlags, home);
  dbut_CmdCloseDB(handle);
  return 0;
}

OVK_EXPORT int dbut_DBStats(dbut_handle* handle, DB_STATISTICS* stats, uint32_t flags,
                            const char* home) {
  if (handle == nullptr) return -1;
  if (int opened = dbut_OpenDBdir(handle, handle->iOpenFlags, home); opened != 0) return opened;
  int rc = caldb_GetStats(nullptr, stats, flags);
  dbut_CloseDB(handle);
  return rc;
}

}  // extern "C"
