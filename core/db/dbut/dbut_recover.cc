// Recovery of the calendar database and of the session databases.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "config.h"
#include "dbutfiles.h"
#include "internal/dbut_internal.h"
#include "qzlog.h"

namespace {

// Store open flags of the recovery: no change-notification thread; the reopen's
// normal (circular logging) and catastrophic markers.
constexpr uint32_t kNoPublisher = 0x4000;
constexpr uint32_t kReopenNormal = 0x20;
constexpr uint32_t kReopenFatal = 0x200000;

void RecoveryMessage(const DB_ENV*, const char*, const char* message) {
  qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "dbut_RecoverDB: %s", message);
}

// Recovery of one session environment: 2 when it cannot be opened, else the close
// result.
int RecoverSession(DB_ENV* env, const std::string& directory, uint32_t flags) {
  int rc = env->open(env, directory.c_str(), flags, 0600);
  if (rc != 0) {
    env->close(env, 0);
    return 2;
  }
  return env->close(env, 0);
}

}  // namespace

namespace dbut {

int RecoverEnvironment(const std::string& home, bool fatal) {
  DB_ENV* env = nullptr;
  int rc = db_env_create(&env, 0);
  if (rc != 0) return rc;
  env->set_errcall(env, RecoveryMessage);
  config_cache* c = config_getdefaultcache();
  int cache_mb = config_get_int(c, "caldb.berkeleydb.mempoolsizemb", 4);
  if (cache_mb > 0) env->set_cachesize(env, 0, static_cast<uint32_t>(cache_mb) * 1048576u, 1);
  // As many locks as the store's environment has, for the transactions replayed.
  env->set_lk_max_locks(env, 50000);
  env->set_lk_max_lockers(env, 50000);
  env->set_lk_max_objects(env, 50000);
  // The recovered environment is the store's: it keeps a table of thread control
  // blocks, which only the creation of an environment can make.
  env->set_thread_count(env, 4096);
  uint32_t flags = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN |
                   (fatal ? DB_RECOVER_FATAL : DB_RECOVER);
  rc = env->open(env, home.c_str(), flags, 0600);
  int close_rc = env->close(env, 0);
  return rc != 0 ? rc : close_rc;
}

}  // namespace dbut

extern "C" {

OVK_EXPORT int dbut_RecoverDB(dbut_handle* handle, const char* home, int fatal) {
  if (handle == nullptr) return -1;
  // Nothing of this process may hold the environment while it is recovered.
  if (handle->bOpen) dbut_CmdCloseDB(handle);
  // Recovery comes first: an environment that a process left behind when it ended
  // without closing may hold its locks and half-written pages, and checkpoints taken
  // before recovery would hide the committed transactions from it.
  std::string dir = home != nullptr ? home : dbut::CalendarHome();
  int rc = dbut::RecoverEnvironment(dir, fatal != 0);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "dbut_RecoverDB: %s recovery of %s failed: %s",
          fatal ? "catastrophic" : "normal", dir.c_str(), db_strerror(rc));
    dbut::OpenError(handle, caldb_MapBerkeleyCode(rc));
  }

  dbut_OpenDBdir(handle, kNoPublisher | handle->iOpenFlags, home);
  if (DB_ENV* env = dbut::EnvOf(caldb_GetCalDB())) {
    for (int i = 0; i < 2; i++) {
      rc = env->txn_checkpoint(env, 0, 0, 0);
      if (rc != 0) {
        qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "dbut_RecoverDB: checkpoint failed: %s",
              db_strerror(rc));
      }
    }
  }
  dbut_CmdCloseDB(handle);

  rc = caldb_OpenDB(kNoPublisher | (fatal ? kReopenFatal : kReopenNormal), 0, home, nullptr);
  if (rc != 0) dbut::OpenError(handle, rc);
  caldb_CloseDB(nullptr);
  return 0;
}

OVK_EXPORT int dbut_recover_session(const char* directory, int fatal, int verbose) {
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) return -1;
  env->set_errfile(env, stderr);
  env->set_errpfx(env, "dbut_recover_session");
  if (verbose) env->set_verbose(env, DB_VERB_RECOVERY, 1);
  uint32_t flags = DB_CREATE | DB_USE_ENVIRON | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL |
                   DB_INIT_TXN | (fatal ? DB_RECOVER_FATAL : DB_RECOVER);
  if (directory != nullptr) return RecoverSession(env, directory, flags);
  std::string http = dbut::HttpSessionDir();
  if (dbut::IsDirectory(http)) return RecoverSession(env, http, flags);
  if (!dbut::AdminPortEnabled(1)) {
    env->close(env, 0);
    return 0;
  }
  std::string admin = dbut::AdminSessionDir();
  if (dbut::IsDirectory(admin)) return RecoverSession(env, admin, flags);
  env->close(env, 0);
  return -1;
}

OVK_EXPORT int dbut_CheckDeadProcesses(void) {
  DB_ENV* env = dbut::EnvOf(caldb_GetCalDB());
  if (env == nullptr) return -1;
  int rc = env->failchk(env, 0);
  if (rc == 0) return 0;
  qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL,
        "dbut_CheckDeadProcesses: failchk: %s: the database must be recovered", db_strerror(rc));
  return 1;
}

OVK_EXPORT int dbut_LeaveEnvironment(void) {
  // The home of the open environment, else the configured one: the process may leave
  // while its open of the environment has not ended.
  DB_ENV* env = dbut::EnvOf(caldb_GetCalDB());
  const char* open_home = nullptr;
  const bool env_open = env != nullptr && env->get_home(env, &open_home) == 0 && open_home != nullptr;
  const std::string home = env_open ? std::string(open_home) : dbut::CalendarHome();
  // Berkeley DB's lines: the process id right-aligned in 24 characters and a newline.
  constexpr size_t kLine = 25;
  char own[kLine + 1];
  snprintf(own, sizeof own, "%24lu\n", static_cast<unsigned long>(getpid()));
  // A line that names no live process and is not marked free: that of a process that
  // died in the environment, so that the next open recovers it.
  char dead[kLine + 1];
  snprintf(dead, sizeof dead, "%24lu\n", 0ul);
  int fd = open(dbut::Join(home, "__db.register").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = -1;
  char line[kLine];
  for (off_t at = 0; pread(fd, line, kLine, at) == static_cast<ssize_t>(kLine); at += kLine) {
    if (memcmp(line, own, kLine) != 0) continue;
    rc = pwrite(fd, dead, kLine, at) == static_cast<ssize_t>(kLine) ? 0 : -1;
    break;
  }
  close(fd);
  return rc;
}

}  // extern "C"
