// The utility handle, its settings and the open/close policy over the
// calendar-database layer, with the open-error report.

#include <stdio.h>
#include <stdlib.h>

#include "caldb.h"
#include "dbut.h"

#include <atomic>
#include "internal/dbut_internal.h"

namespace {

// Berkeley DB's result for a file of an older on-disk version, and the store's
// version-file mismatch, as the store reports them.
constexpr int kOldVersion = -30989;
constexpr int kVersionMismatch = 10012;

// Set by the bulk-writing tools (dbut_CommitWithoutSync).
std::atomic<bool> gCommitWithoutSync{false};

// Opens the default environment in home (NULL: the configured one); an open that
// fails does not return. A bulk-writing tool's handle that keeps the database open
// across its calls commits without waiting for the disk: its log reaches the disk
// once, when it closes the database, instead of once per component it writes.
void Open(dbut_handle* handle, uint32_t flags, const char* home) {
  int rc = caldb_OpenDB(flags, 0, home, nullptr);
  if (rc != 0) dbut::OpenError(handle, rc);
  handle->bOpen = 1;
  DB_ENV* env = dbut::EnvOf(caldb_GetCalDB());
  if (env != nullptr && handle->iOpenClosePerCall == 0 && gCommitWithoutSync.load())
    env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1);
}

void CloseDefault(dbut_handle* handle) {
  if (DB_ENV* env = dbut::EnvOf(caldb_GetCalDB())) env->log_flush(env, nullptr);
  caldb_CloseDB(nullptr);
  handle->bOpen = 0;
}

}  // namespace

namespace dbut {

const char* const* OpenErrorLines(int result) {
  static const char* const kUpgrade[] = {
      "The calendar database requires a upgrade.",
      "Please run tkuplift and then restart the service.",
      "Sites must backup their calendar database before upgrading them to the new version.",
      nullptr};
  static const char* const kMismatch[] = {
      "Failed dbversion check. Version numbers are mismatched.",
      "Please migrate the DB using tktransfer tool.", nullptr};
  if (result == kOldVersion) return kUpgrade;
  if (result == kVersionMismatch) return kMismatch;
  return nullptr;
}

void OpenError(dbut_handle* handle, int result) {
  if (const char* const* lines = OpenErrorLines(result)) {
    for (; *lines != nullptr; lines++) printf("%s\n", *lines);
  } else {
    fputs("Cannot open calendar database", stdout);
  }
  if (handle != nullptr) handle->bOpen = 0;
  fflush(stdout);
  exit(-1);
}

}  // namespace dbut

extern "C" {

OVK_EXPORT int dbut_Init(dbut_handle** out) {
  if (out == nullptr) return -1;
  auto* h = static_cast<dbut_handle*>(calloc(1, sizeof(dbut_handle)));
  *out = h;
  if (h == nullptr) return -1;
  h->iOpenClosePerCall = 1;
  return 0;
}

OVK_EXPORT void dbut_Exit(dbut_handle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  free(*handle);
  *handle = nullptr;
}

OVK_EXPORT void dbut_SetDWPflag(dbut_handle* handle) {
  if (handle != nullptr) handle->iOpenFlags |= DBUT_OPEN_DWP;
}

OVK_EXPORT void dbut_SetOpenFlag(dbut_handle* handle) {
  if (handle != nullptr) handle->bOpen = 1;
}

OVK_EXPORT void dbut_FastDB(dbut_handle* handle, int on) {
  if (handle != nullptr) handle->iOpenClosePerCall = on != 0 ? 0 : 1;
}

OVK_EXPORT void dbut_FastWrite(dbut_handle* handle, int on) {
  if (handle != nullptr) handle->bDeferWrites = on != 0;
}

OVK_EXPORT int dbut_SafeOpenClose(dbut_handle* handle) {
  return handle != nullptr ? handle->iOpenClosePerCall : 0;
}

OVK_EXPORT int dbut_DBIsOpen(dbut_handle* handle) {
  return handle != nullptr ? handle->bOpen : 0;
}

OVK_EXPORT void dbut_OpenDB(dbut_handle* handle, uint32_t flags) {
  if (handle == nullptr || handle->iOpenClosePerCall == 0 || handle->bOpen == 1) return;
  Open(handle, handle->iOpenFlags | flags, nullptr);
}

OVK_EXPORT void dbut_CloseDB(dbut_handle* handle) {
  if (handle == nullptr || handle->iOpenClosePerCall != 1 || handle->bOpen != 1) return;
  CloseDefault(handle);
}

OVK_EXPORT int dbut_OpenCloseDB(dbut_handle* handle) {
  if (handle == nullptr) return -1;
  dbut_OpenDB(handle, handle->iOpenFlags);
  dbut_CloseDB(handle);
  return 0;
}

OVK_EXPORT void dbut_CmdOpenDB(dbut_handle* handle, uint32_t flags) {
  if (handle == nullptr || handle->bOpen != 0) return;
  Open(handle, handle->iOpenFlags | flags, nullptr);
}

OVK_EXPORT int dbut_CmdOpenDBNew(dbut_handle* handle, uint32_t flags) {
  if (handle == nullptr) return -1;
  dbut_CmdOpenDB(handle, flags);
  return 0;
}

OVK_EXPORT void dbut_CmdCloseDB(dbut_handle* handle) {
  if (handle == nullptr) return;
  if (handle->bOpen) CloseDefault(handle);
  if (handle->pSecondaryDB != nullptr) caldb_CloseDB(handle->pSecondaryDB);
}

OVK_EXPORT int dbut_OpenDBdir(dbut_handle* handle, uint32_t flags, const char* home) {
  if (handle == nullptr) return -1;
  if (handle->bOpen) dbut_CmdCloseDB(handle);
  Open(handle, flags | handle->iOpenFlags, home);
  return 0;
}

OVK_EXPORT int dbut_WriteCalProps(dbut_handle* handle, CALDB_CALPROPS* calprops) {
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_WriteCalProps(nullptr, calprops, 0);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_ReadCalProps(dbut_handle* handle, const char* calid, CALDB_CALPROPS** out) {
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_ReadCalProps(nullptr, calid, out);
  dbut_CloseDB(handle);
  return rc;
}

}  // extern "C"

extern "C" OVK_EXPORT void dbut_CommitWithoutSync(int on) { gCommitWithoutSync.store(on != 0); }
