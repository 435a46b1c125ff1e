// The format-5 Berkeley DB environment.

#include <string.h>

#include "caldb.h"
#include "ovk5db.h"

namespace {

constexpr uint32_t kMegabyte = 1048576u;
// Region and log files hold every calendar's data: owner-only, as the store's.
constexpr int kEnvMode = 0600;

// The log line names the store already; the prefix is for Berkeley DB's own output.
void ErrCall(const DB_ENV*, const char*, const char* message) { caldb_Log(3, "%s\n", message); }

}  // namespace

extern "C" DB_ENV* caldb_InitializeEnvironment(DB_SUBSYSTEM* r, uint32_t /*recovery*/,
                                               uint32_t flags, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  DB_ENV* env = nullptr;
  int rc = r != nullptr ? db_env_create(&env, 0) : 12;
  if (rc != 0) {
    caldb_Log(3, "caldb_InitializeEnvironment: %d %s\n", rc, db_strerror(rc));
    *error = 1;
    return nullptr;
  }
  env->set_errcall(env, ErrCall);
  env->set_errpfx(env, "caldb");
  env->set_cachesize(env, 0, static_cast<uint32_t>(r->iCacheSizeMB) * kMegabyte, 1);
  env->set_lg_max(env, static_cast<uint32_t>(r->iLogFileSizeMB) * kMegabyte);
  env->set_tx_max(env, static_cast<uint32_t>(r->iMaxTransactions));
  env->set_flags(env, DB_TXN_NOSYNC, 1);
  if ((flags & OVK5_OPEN_HANDLES_ONLY) != 0) return env;
  rc = env->open(env, r->psHomeDir,
                 DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN,
                 kEnvMode);
  if (rc != 0) {
    caldb_Log(3, "caldb_InitializeEnvironment: dbenv->open returned %d\n", caldb_MapBerkeleyCode(rc));
    env->close(env, 0);
    *error = 2;
    return nullptr;
  }
  return env;
}
