// The administration server's directory settings, held as a private configuration
// cache of adm.conf.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "consoleutil.h"

struct AdmldapInfo {
  config_cache* cache;
};

namespace {

std::string g_serverroot;

char* Copy(AdmldapInfo* info, const char* name) {
  if (info == nullptr) return nullptr;
  char* v = config_get_stringcopy(info->cache, name, nullptr);
  if (v != nullptr && v[0] == '\0') {
    std::free(v);
    return nullptr;
  }
  return v;
}

}  // namespace

extern "C" int ADMUTIL_InitSimple(const char* serverroot) {
  if (serverroot == nullptr || serverroot[0] == '\0') return -1;
  g_serverroot = serverroot;
  return 0;
}

extern "C" AdmldapInfo* admldapBuildInfo(const char* configdir, int* out_error) {
  if (out_error != nullptr) *out_error = 0;
  if (configdir == nullptr) {
    if (out_error != nullptr) *out_error = EINVAL;
    return nullptr;
  }
  std::string path = std::string(configdir) + "/adm.conf";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (out_error != nullptr) *out_error = errno != 0 ? errno : EINVAL;
    return nullptr;
  }
  config_cache* cache = config_newcache_fromfile(path.c_str(), nullptr);
  if (cache == nullptr) {
    if (out_error != nullptr) *out_error = EIO;
    return nullptr;
  }
  return new AdmldapInfo{cache};
}

extern "C" char* admldapGetHost(AdmldapInfo* info) { return Copy(info, "ldaphost"); }

extern "C" int admldapGetPort(AdmldapInfo* info) {
  return info != nullptr ? config_get_int(info->cache, "ldapport", 389) : 389;
}

extern "C" char* admldapGetBaseDN(AdmldapInfo* info) { return Copy(info, "ldapbasedn"); }

extern "C" int admldapGetAdmGrpUserDirectory(AdmldapInfo* info, char** out_url,
                                             char** out_binddn, char** out_bindcred) {
  char* url = Copy(info, "ugldapurl");
  int rc = url != nullptr ? 0 : -1;
  if (out_url != nullptr)
    *out_url = url;
  else
    std::free(url);
  if (out_binddn != nullptr) *out_binddn = rc == 0 ? Copy(info, "ugldapbinddn") : nullptr;
  if (out_bindcred != nullptr) *out_bindcred = rc == 0 ? Copy(info, "ugldapbindcred") : nullptr;
  return rc;
}

extern "C" void destroyAdmldap(AdmldapInfo* info) {
  if (info == nullptr) return;
  config_freecache(info->cache);
  delete info;
}
