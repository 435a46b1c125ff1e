// Start-up, refresh and close of the library: the calendar database and the digest
// switch.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "calservice.h"
#include "config.h"
#include "confedit.h"
#include "internal/ledgerwire.h"
#include "qzlog.h"
#include "sdwp.h"

// The format-5 edition reads the 5.0 layout of its records unless a migration tool
// says its source was written by release 5.1.1; a server of a format-5 home serves
// the layout its edition writes.
OVK_EXPORT int sourceIs511 = 0;

namespace sdwp {
Format5 gFormat5;
}  // namespace sdwp

namespace {

using sdwp::gFormat5;

// The version text the format-5 edition writes into the home's version file.
constexpr const char* kFormat5Version = "2.0.0 [BerkeleyDB]";
constexpr uint32_t kFormat5NoPublisher = 0x4000;

bool IsFormat5Home(const char* home) {
  const std::string path = std::string(home) + "/ovk50caldb.conf";
  // A fresh home has no version file yet: no older store, and nothing to complain of.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  calconf_handle* h = nullptr;
  if (calconf_Open(path.c_str(), &h) != 0 || h == nullptr) return false;
  const char* version = calconf_Get(h, "caldb.version");
  const bool format5 = version != nullptr && strcmp(version, kFormat5Version) == 0;
  calconf_Close(&h, 1);
  return format5;
}

constexpr const char* kFormat5Library = "libledgerbase.so";

// libledgerbase from the instance's own library directory (local.instancedir, made
// absolute) and nowhere else: a bare name would be looked for along LD_LIBRARY_PATH
// and the system's directories.
void* LoadFormat5() {
  char* dir = calservice_instancedir(config_getdefaultcache());
  std::string path = dir != nullptr ? dir : ".";
  free(dir);
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    path = std::string(cwd) + "/" + path;
  }
  path += std::string("/") + kFormat5Library;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Loads libledgerbase and opens the home through it: 0, -1 when the library or one
// of its operations cannot be found (logged), else the open's result.
int OpenFormat5(const char* home) {
  void* library = LoadFormat5();
  if (library == nullptr) {
    const char* why = dlerror();
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL,
          "Database Server cannot load the format-5 store library: %s",
          why != nullptr ? why : "no instance directory");
    return -1;
  }
  using Open = int (*)(void**, uint32_t, uint32_t, const char*);
  auto open = reinterpret_cast<Open>(dlsym(library, "ovk5_pvt_OpenDB"));
  gFormat5.serialized = reinterpret_cast<decltype(gFormat5.serialized)>(
      dlsym(library, "ovk5_pvt_GetSerializedData"));
  gFormat5.close = reinterpret_cast<decltype(gFormat5.close)>(dlsym(library, "ovk5_pvt_CloseDB"));
  if (open == nullptr || gFormat5.serialized == nullptr || gFormat5.close == nullptr) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL,
          "Database Server cannot find the format-5 store's operations");
    dlclose(library);
    gFormat5 = {};
    return -1;
  }
  void* record = nullptr;
  int rc = open(&record, kFormat5NoPublisher, 0, home);
  if (rc != 0 || record == nullptr) {
    dlclose(library);
    gFormat5 = {};
    return rc != 0 ? rc : -1;
  }
  gFormat5.library = library;
  gFormat5.record = record;
  return 0;
}

void ReadSettings() {
  sdwp::bGenMD5 = config_get_switch(config_getdefaultcache(), "caldb.dwp.md5", 0) ? 1 : 0;
}

}  // namespace

extern "C" {

int sdwp_init(void) {
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL,
        "Database Server attempting to open Calendar Database");
  const char* home =
      config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
  const bool format5 = IsFormat5Home(home != nullptr ? home : ".");
  int rc = format5 ? OpenFormat5(home != nullptr ? home : ".") : caldb_OpenDB(0, 0, nullptr, nullptr);
  if (rc != 0) calservice_exit_store_open(rc, "Cannot open calendar database");
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL,
        "Database Server successfully opened the Calendar Database");
  if (format5)
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL,
          "Database Server serves a format-5 Calendar Database");
  else
    caldb_InitStatCounts(nullptr);
  ReadSettings();
  return 0;
}

void sdwp_refresh(void) {
  if (gFormat5.record == nullptr) caldb_ReloadPrefs(nullptr);
  ReadSettings();
}

void sdwp_close(void) {
  if (gFormat5.record == nullptr) {
    caldb_CloseDB(nullptr);
    return;
  }
  gFormat5.close(gFormat5.record);
  gFormat5 = {};
}

}  // extern "C"
