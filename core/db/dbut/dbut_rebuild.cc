// Copying the calendar database into a second database while changing it: renaming
// calendar ids, the calendar-lookup and virtual-domain migration, the rebuilds of
// calendar properties and of components, and the consistency check.

#include <dirent.h>
#include <errno.h>
#include <prio.h>
#include <prprf.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "calfile.h"
#include "dbutrebuild.h"
#include "internal/dbut_internal.h"

namespace {

// Store open flags: checkpoint and deadlock-detection threads; circular logging.
constexpr uint32_t kThreads = 0x3;
constexpr uint32_t kCircular = 0x20;
constexpr uint32_t kRebuildScheduling = 0x100000;
// Directories of the chores when the caller names none.
constexpr const char* kMigratedDir = "MigratedDB";
constexpr const char* kTempDir = "temp";
constexpr const char* kPurgeDir = "purge";

PRFileDesc* Console() { return PR_GetSpecialFD(PR_StandardOutput); }

// Creates a directory for a database, owner-only; 0 or the error (an existing one is
// fine; *made, when given, tells whether it was made now).
int MakeDir(const char* dir, bool* made = nullptr) {
  if (made != nullptr) *made = false;
  if (mkdir(dir, 0700) == 0) {
    if (made != nullptr) *made = true;
    return 0;
  }
  if (errno == EEXIST) return 0;
  return errno;
}

// Removes the database of a scratch directory (its data, version, log and region
// files) and the directory when this run made it and nothing else is left in it.
void RemoveScratch(const std::string& dir, bool made) {
  caldb_DeleteDB(dir.c_str());
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> regions;
    while (struct dirent* e = readdir(d))
      if (strncmp(e->d_name, "__db.", 5) == 0) regions.emplace_back(e->d_name);
    closedir(d);
    for (const std::string& name : regions) unlink(dbut::Join(dir, name).c_str());
  }
  if (made) rmdir(dir.c_str());
}

// Opens the default database into a new record for a rename or migration; an old
// on-disk version or a version mismatch ends the process with the open-error report.
void* OpenSource(dbut_handle* handle, const char* other_error, PRFileDesc* out) {
  void* source = nullptr;
  int rc = caldb_OpenDB(0, 0, nullptr, &source);
  if (rc == 0) return source;
  if (dbut::OpenErrorLines(rc) != nullptr) dbut::OpenError(handle, rc);
  PR_fprintf(out, other_error, rc);
  return nullptr;
}

// Closes the source of a rename or migration: false (reported) when that fails.
bool CloseSource(dbut_handle* handle, void* source, PRFileDesc* out) {
  int rc = caldb_CloseDB(source);
  if (rc != 0) {
    PR_fprintf(out, "Error closing database: %d\n", rc);
    return false;
  }
  handle->bOpen = 0;
  return true;
}

// The lines of an open that failed: the upgrade or version lines, else other_error.
void OpenFailure(PRFileDesc* out, int rc, const char* other_error) {
  if (const char* const* lines = dbut::OpenErrorLines(rc)) {
    for (; *lines != nullptr; lines++) PR_fprintf(out, "%s\n", *lines);
  } else {
    PR_fprintf(out, other_error, rc);
  }
}

enum class Chore { kCalProps, kComponents, kCheck };

// The common steps of the rebuilds and the check around their scan.
int Rebuild(Chore chore, const char* source_home, const char* target_dir, PRFileDesc* out,
            bool with_scheduling) {
  if (out == nullptr) out = Console();
  void* source = nullptr;
  int rc = caldb_OpenDB(chore == Chore::kCheck ? 0 : kCircular, 0, source_home, &source);
  if (rc != 0) {
    OpenFailure(out, rc, "error opening database: %d\n");
    return -2;
  }
  std::string dir = chore == Chore::kCheck ? kPurgeDir
                    : target_dir != nullptr ? target_dir
                                            : kTempDir;
  bool made = false;
  if (int err = MakeDir(dir.c_str(), &made)) {
    PR_fprintf(out, "error creating %s:  %d\n", dir.c_str(), err);
    caldb_CloseDB(source);
    return -1;
  }
  if (chore != Chore::kComponents) caldb_DeleteDB(dir.c_str());
  void* target = nullptr;
  rc = caldb_OpenDB(chore == Chore::kCheck ? kThreads : (kThreads | kCircular), 0, dir.c_str(),
                    &target);
  if (rc != 0) {
    OpenFailure(out, rc, "error opening new database: %d\n");
    caldb_CloseDB(source);
    return -2;
  }

  switch (chore) {
    case Chore::kCalProps:
      PR_fprintf(out, "Building calprops based on component information.\n");
      PR_fprintf(out, "Please be patient, this may take a while...\n");
      PR_fprintf(out, "%s", caldb_RecoverScanComponents(source, target,
                                                  with_scheduling ? kRebuildScheduling : 0) == 0
                          ? "Successful components db scan\n"
                          : "Error in scanning components db to help rebuild calprops db\n");
      break;
    case Chore::kComponents:
      PR_fprintf(out, "Building components based on calprops information.\n");
      PR_fprintf(out, "Please be patient, this may take a while...\n");
      PR_fprintf(out, "%s", caldb_RecoverScanCalProps(source, target, 0) == 0
                          ? "Successful calprops db scan\n"
                          : "Error in scanning calprops db to help rebuild components db\n");
      break;
    case Chore::kCheck:
      PR_fprintf(out, "Checking the database health condition.\n");
      PR_fprintf(out, "Please be patient, this may take a while...\n");
      PR_fprintf(out, "Start by scanning components db...\n");
      if (caldb_RecoverScanComponents(source, target, 1) != 0) {
        PR_fprintf(out, "Error in scanning components db\n");
        break;
      }
      PR_fprintf(out, "Successful components db scan\n");
      PR_fprintf(out, "Now starting calprops db scan...\n");
      PR_fprintf(out, "%s", caldb_RecoverScanCalProps(source, target, 1) == 0
                          ? "finished...\n"
                          : "Error in scanning calprops db\n");
      break;
  }

  int result = 0;
  rc = caldb_CloseDB(source);
  if (rc != 0) {
    PR_fprintf(out, "error closing database: %d\n", rc);
    result = -3;
  }
  caldb_CloseDB(target);
  if (chore == Chore::kCheck) RemoveScratch(dir, made);
  return result;
}

}  // namespace

extern "C" {

OVK_EXPORT int dbut_cldvd_migrate_open_target(dbut_handle* handle, const char* directory) {
  if (handle == nullptr) return 0;
  const char* dir = directory != nullptr ? directory : kMigratedDir;
  if (int err = MakeDir(dir)) {
    printf("Error creating %s:  %d\n", dir, err);
    fflush(stdout);
    return 0;
  }
  caldb_DeleteDB(dir);
  void* target = nullptr;
  int rc = caldb_OpenDB(kThreads, 0, dir, &target);
  if (rc != 0) {
    printf("Error opening new database: %d\n", rc);
    fflush(stdout);
    return 0;
  }
  handle->pSecondaryDB = target;
  return 1;
}

OVK_EXPORT int dbut_rename(dbut_handle* handle, struct hashtable_s* map, int renaming) {
  if (handle == nullptr) return 0;
  PRFileDesc* out = Console();
  void* source = OpenSource(handle, "Error opening database: %d\n", out);
  if (source == nullptr) return 0;
  handle->bOpen = 1;
  int rc = caldb_Rename(source, handle->pSecondaryDB, map);
  if (rc != 0) {
    PR_fprintf(out, "Error renaming: %d\n", rc);
  } else {
    PR_fprintf(out, "%s", renaming != 0 ? "Successful renaming\n" : "Successful migrating\n");
  }
  if (!CloseSource(handle, source, out)) return 0;
  return rc == 0 ? 1 : 0;
}

OVK_EXPORT int dbut_cldvd_migrate_update_db(dbut_handle* handle, struct hashtable_s* map,
                                            PRFileDesc* output) {
  if (handle == nullptr) return 0;
  PRFileDesc* console = Console();
  void* source = OpenSource(handle, "error opening database: %d\n", console);
  if (source == nullptr) return 0;
  handle->bOpen = 1;
  int rc = caldb_CldvdMigrate(source, handle->pSecondaryDB, map, output);
  if (rc != 0) {
    if (output != nullptr) {
      PR_fprintf(output, "Error migrating\n");
    } else {
      PR_fprintf(console, "Error migrating: %d\n", rc);
    }
  } else {
    PR_fprintf(output != nullptr ? output : console, "Successful migrating\n");
  }
  return CloseSource(handle, source, console) ? 1 : 0;
}

OVK_EXPORT int dbut_RecoverCalProps(const char* source_home, const char* target_dir,
                                    PRFileDesc* output, int with_scheduling) {
  return Rebuild(Chore::kCalProps, source_home, target_dir, output, with_scheduling != 0);
}

OVK_EXPORT int dbut_RecoverComponents(const char* source_home, const char* target_dir,
                                      PRFileDesc* output) {
  return Rebuild(Chore::kComponents, source_home, target_dir, output, false);
}

OVK_EXPORT int dbut_RecoverConsistencyCheck(const char* source_home, PRFileDesc* output) {
  return Rebuild(Chore::kCheck, source_home, nullptr, output, false);
}

}  // extern "C"
