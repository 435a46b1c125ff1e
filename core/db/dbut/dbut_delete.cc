// Deleting database, region and log files of the database kinds, and adding up the
// sizes of database and log files.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dbutfiles.h"
#include "internal/dbut_internal.h"

namespace {

const char* const* const kRegionFiles = &calDBFiles[8];

bool Refused(int err) { return err == EACCES || err == EPERM; }

// Deletes the files of one daemon's session store; removes the emptied directory
// when asked. 1 when something was deleted, 0 otherwise (also a missing directory,
// which sets the delete error to 2 when missing_is_error).
int DeleteSessionStore(const std::string& dir, const char* const* files, const char* prefix,
                       bool remove_dir, bool missing_is_error, int verbose,
                       int32_t* delete_error) {
  if (!dbut::IsDirectory(dir)) {
    if (missing_is_error) *delete_error = 2;
    return 0;
  }
  if (!dbut_delete_files(dir.c_str(), files, prefix, "Session", verbose, delete_error)) return 0;
  if (remove_dir) rmdir(dir.c_str());
  return 1;
}

// The session stores of both daemons, as the delete chores take them when no
// directory is given.
int DeleteSessionStores(const char* const* files, const char* prefix, bool remove_dirs,
                        int verbose, int32_t* delete_error) {
  if (!DeleteSessionStore(dbut::HttpSessionDir(), files, prefix, remove_dirs, false, verbose,
                          delete_error)) {
    return 0;
  }
  if (!dbut::AdminPortEnabled(1)) return 1;
  return DeleteSessionStore(dbut::AdminSessionDir(), files, prefix, remove_dirs, true, verbose,
                            delete_error);
}

int DeleteShare(const char* directory, int kind, int verbose, int32_t* delete_error,
                const char* const* files) {
  int32_t local = 0;
  if (delete_error == nullptr) delete_error = &local;
  *delete_error = 2;
  switch (kind) {
    case DBUT_KIND_CALENDAR: {
      std::string dir = directory != nullptr ? directory : dbut::CalendarHome();
      return dbut_delete_files(dir.c_str(), files, nullptr, "Calendar", verbose, delete_error);
    }
    case DBUT_KIND_SESSION:
      if (directory != nullptr) {
        return dbut_delete_files(directory, files, nullptr, "Session", verbose, delete_error);
      }
      return DeleteSessionStores(files, nullptr, false, verbose, delete_error);
    default:
      return 0;
  }
}

// Size of the file: 1 measured, 0 missing, -1 unreadable.
int FileSize(const std::string& path, uint64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

}  // namespace

extern "C" {

OVK_EXPORT int dbut_delete_files(const char* directory, const char* const* files,
                                 const char* log_prefix, const char* label, int verbose,
                                 int32_t* delete_error) {
  int32_t local = 0;
  if (delete_error == nullptr) delete_error = &local;
  if (label == nullptr) label = "";
  DIR* dir = directory != nullptr ? opendir(directory) : nullptr;
  if (dir == nullptr) {
    *delete_error = 1;
    dbut::Notice("%s database was not found or was not accessible", label);
    return 0;
  }
  bool deleted = false;
  for (int i = 0; files != nullptr && files[i] != nullptr; i++) {
    std::string path = dbut::Join(directory, files[i]);
    if (unlink(path.c_str()) == 0) {
      *delete_error = 0;
      deleted = true;
    } else if (Refused(errno)) {
      *delete_error = 1;
      if (verbose) {
        dbut::Notice("%s database file %s could not be deleted or was not found", label,
                     path.c_str());
      }
      break;
    }
  }
  if (log_prefix != nullptr) {
    while (struct dirent* e = readdir(dir)) {
      if (!dbut::HasPrefix(e->d_name, log_prefix)) continue;
      std::string path = dbut::Join(directory, e->d_name);
      if (unlink(path.c_str()) == 0) {
        *delete_error = 0;
        deleted = true;
        if (verbose) dbut::Notice("Deleted log file %s", path.c_str());
      } else if (Refused(errno)) {
        *delete_error = 1;
        if (verbose) {
          dbut::Notice("%s database log file %s could not be deleted or was not found", label,
                       path.c_str());
        }
        break;
      }
    }
  }
  closedir(dir);
  return deleted ? 1 : 0;
}

OVK_EXPORT int dbut_delete_db_files(const char* directory, int kind, int verbose,
                                    int32_t* delete_error) {
  int32_t local = 0;
  if (delete_error == nullptr) delete_error = &local;
  *delete_error = 2;
  switch (kind) {
    case DBUT_KIND_SESSION:
      if (directory != nullptr) {
        return dbut_delete_files(directory, sessionDBFiles, "log.", "Session", verbose,
                                 delete_error);
      }
      return DeleteSessionStores(sessionDBFiles, "log.", true, verbose, delete_error);
    case DBUT_KIND_COUNTER:
      if (directory != nullptr) {
        return dbut_delete_files(directory, statsCounterFiles, "counter.", "Counter", verbose,
                                 delete_error);
      }
      if (!dbut_delete_files(dbut::kCounterDir, statsCounterFiles, "counter.", "Counter",
                             verbose, delete_error)) {
        return 0;
      }
      rmdir(dbut::kCounterDir);
      return 1;
    default:
      return 0;
  }
}

OVK_EXPORT int dbut_delete_share_files(const char* directory, int kind, int verbose,
                                       int32_t* delete_error) {
  return DeleteShare(directory, kind, verbose, delete_error, kRegionFiles);
}

OVK_EXPORT int dbut_delete_db26_share_files(const char* directory, int kind, int verbose,
                                            int32_t* delete_error) {
  return DeleteShare(directory, kind, verbose, delete_error, db26ShareFiles);
}

OVK_EXPORT int dbut_stat_files(const char* directory, const char* prefix, uint64_t* total) {
  if (directory == nullptr || prefix == nullptr || total == nullptr) return 0;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return 0;
  bool measured = false;
  while (struct dirent* e = readdir(dir)) {
    if (!dbut::HasPrefix(e->d_name, prefix)) continue;
    uint64_t size = 0;
    if (FileSize(dbut::Join(directory, e->d_name), &size) != 1) {
      closedir(dir);
      return 0;
    }
    *total += size;
    measured = true;
  }
  closedir(dir);
  return measured ? 1 : 0;
}

OVK_EXPORT int dbut_stat_db_files(const char* directory, int kind, uint64_t* db_size,
                                  uint64_t* log_size) {
  uint64_t local = 0;
  if (db_size == nullptr) db_size = &local;
  *db_size = 0;
  if (log_size != nullptr) *log_size = 0;
  switch (kind) {
    case DBUT_KIND_SESSION: {
      if (directory != nullptr) {
        uint64_t size = 0;
        int got = FileSize(dbut::Join(directory, "session.db"), &size);
        if (got == 0) return 1;
        if (got < 0) return 0;
        *db_size = size;
        if (log_size != nullptr) dbut_stat_files(directory, "log.", log_size);
        return 1;
      }
      std::string stores[2] = {dbut::HttpSessionDir(), dbut::AdminSessionDir()};
      int count = dbut::AdminPortEnabled(1) ? 2 : 1;
      for (int i = 0; i < count; i++) {
        uint64_t size = 0;
        int got = FileSize(dbut::Join(stores[i], "session.db"), &size);
        if (got < 0) return 0;
        *db_size += size;
        if (log_size != nullptr) dbut_stat_files(stores[i].c_str(), "log.", log_size);
      }
      return 1;
    }
    case DBUT_KIND_COUNTER:
      dbut_stat_files(directory != nullptr ? directory : dbut::kCounterDir, "counter", db_size);
      return 1;
    default:
      return 0;
  }
}

}  // extern "C"
