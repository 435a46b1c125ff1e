// Finding the local configuration file and the administration server's directory
// settings.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ldap.h>

#include "consoleutil.h"
#include "internal/state.h"

namespace {

constexpr const char* kServerRootList = "/etc/qzserver.cfg";
constexpr size_t kLineMax = 1023;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

char* Dup(const std::string& s) { return strdup(s.c_str()); }

// Lines of a list file, trailing CR/LF cut, empty lines passed over, kept when
// keep(line) holds. 0, 1 when the file cannot be opened, 2 out of memory.
template <class Keep>
int ReadList(const std::string& file, Keep keep, char*** out_list, int* out_count) {
  if (out_list != nullptr) *out_list = nullptr;
  if (out_count != nullptr) *out_count = 0;
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return 1;
  std::vector<std::string> items;
  char line[kLineMax + 2];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (!whole) {
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (n == 0) continue;
    if (keep(std::string(line))) items.push_back(line);
  }
  std::fclose(f);
  char** list = static_cast<char**>(std::calloc(items.size() + 1, sizeof(char*)));
  if (list == nullptr) return 2;
  for (size_t i = 0; i < items.size(); ++i) {
    list[i] = Dup(items[i]);
    if (list[i] == nullptr) {
      config_freearray(list);
      return 2;
    }
  }
  if (out_count != nullptr) *out_count = static_cast<int>(items.size());
  if (out_list != nullptr)
    *out_list = list;
  else
    config_freearray(list);
  return 0;
}

std::string AdminConfigDir(const char* serverroot) {
  return std::string(serverroot) + "/admin-serv/config";
}

}  // namespace

extern "C" int configmsg_getserverroots(char*** out_list, int* out_count) {
  return ReadList(
      kServerRootList,
      [](const std::string& root) { return Exists(root + "/bin/msg/admin/Instances.conf"); },
      out_list, out_count);
}

extern "C" int configmsg_getserverinstances(const char* serverroot, char*** out_list,
                                            int* out_count) {
  if (serverroot == nullptr) return 1;
  std::string root = serverroot;
  return ReadList(
      root + "/bin/msg/admin/Instances.conf",
      [&](const std::string& inst) { return Exists(root + "/msg-" + inst + "/config"); },
      out_list, out_count);
}

extern "C" char* configmsg_getlocalconfig(const char* instance) {
  std::string dir;
  char** roots = nullptr;
  int nroots = 0;
  if (instance != nullptr) {
    if (configmsg_getserverroots(&roots, &nroots) == 0 && nroots == 1)
      dir = std::string(roots[0]) + "/msg-" + instance + "/config";
  } else {
    const char* env = std::getenv("CONFIGROOT");
    if (env != nullptr && env[0] != '\0') {
      dir = env;
      if (dir.back() == '/' || dir.back() == '\\') dir.pop_back();
    }
    if (dir.empty() && configmsg_getserverroots(&roots, &nroots) == 0 && nroots == 1) {
      char** insts = nullptr;
      int ninsts = 0;
      if (configmsg_getserverinstances(roots[0], &insts, &ninsts) == 0 && ninsts == 1 &&
          insts[0][0] != '\0')
        dir = std::string(roots[0]) + "/msg-" + insts[0] + "/config";
      config_freearray(insts);
    }
  }
  config_freearray(roots);
  if (dir.empty()) return nullptr;
  return Dup(dir + "/msg.conf");
}

extern "C" int configmsg_getldapinfo(const char* serverroot, char** out_host, int* out_port,
                                     char** out_basedn) {
  if (serverroot == nullptr) return 1;
  AdmldapInfo* info = admldapBuildInfo(AdminConfigDir(serverroot).c_str(), nullptr);
  if (info == nullptr) return 1;
  char* host = admldapGetHost(info);
  char* basedn = admldapGetBaseDN(info);
  int port = admldapGetPort(info);
  destroyAdmldap(info);
  if (host == nullptr || basedn == nullptr) {
    std::free(host);
    std::free(basedn);
    return 1;
  }
  if (out_host != nullptr) *out_host = host; else std::free(host);
  if (out_basedn != nullptr) *out_basedn = basedn; else std::free(basedn);
  if (out_port != nullptr) *out_port = port;
  return 0;
}

extern "C" int configmsg_getugldapinfo(const char* serverroot, char** out_host, int* out_port,
                                       char** out_basedn, char** out_binddn, char** out_cred) {
  if (serverroot == nullptr) return 1;
  AdmldapInfo* info = admldapBuildInfo(AdminConfigDir(serverroot).c_str(), nullptr);
  if (info == nullptr) return 1;
  char *url = nullptr, *binddn = nullptr, *cred = nullptr;
  int rc = admldapGetAdmGrpUserDirectory(info, &url, &binddn, &cred);
  destroyAdmldap(info);
  if (rc != 0) return 2;
  LDAPURLDesc* desc = nullptr;
  int result = 0;
  if (url == nullptr || ldap_url_parse(url, &desc) != LDAP_URL_SUCCESS) {
    result = 3;
  } else if (desc->lud_host == nullptr || desc->lud_host[0] == '\0' || desc->lud_dn == nullptr ||
             desc->lud_dn[0] == '\0') {
    result = 4;
  } else {
    if (out_host != nullptr) *out_host = strdup(desc->lud_host);
    if (out_basedn != nullptr) *out_basedn = strdup(desc->lud_dn);
    if (out_port != nullptr) *out_port = desc->lud_port != 0 ? desc->lud_port : LDAP_PORT;
    if (out_binddn != nullptr) *out_binddn = binddn != nullptr ? strdup(binddn) : nullptr;
    if (out_cred != nullptr) *out_cred = cred != nullptr ? strdup(cred) : nullptr;
  }
  if (desc != nullptr) ldap_free_urldesc(desc);
  std::free(url);
  std::free(binddn);
  std::free(cred);
  return result;
}

extern "C" CONFIGMSG_PSET_PARAMS* configmsg_getpsetparam(config_cache* cache) {
  if (!confnotes::Has(cache, "local.ldaphost") || !confnotes::Has(cache, "local.ldapsiedn"))
    return nullptr;
  auto* p = static_cast<CONFIGMSG_PSET_PARAMS*>(std::calloc(1, sizeof(CONFIGMSG_PSET_PARAMS)));
  if (p == nullptr) return nullptr;
  p->host = config_get_stringcopy(cache, "local.ldaphost", nullptr);
  p->port = config_get_int(cache, "local.ldapport", 0);
  p->siedn = config_get_stringcopy(cache, "local.ldapsiedn", nullptr);
  p->cred = config_get_stringcopy(cache, "local.ldapsiecred", nullptr);
  std::string def = std::string("cn=configuration, ") + p->siedn;
  p->configdn = config_get_stringcopy(cache, "local.ldapconfigdn", def.c_str());
  p->cachefile = config_get_stringcopy(cache, "local.ldapcachefile", nullptr);
  return p;
}

extern "C" void configmsg_freepsetparam(CONFIGMSG_PSET_PARAMS* p) {
  if (p == nullptr) return;
  std::free(p->host);
  std::free(p->siedn);
  std::free(p->cred);
  std::free(p->configdn);
  std::free(p->cachefile);
  std::free(p);
}

extern "C" config_cache* configmsg_newcache_fromfile(const char* path) {
  config_cache* cache = config_newcache_fromfile(path, nullptr);
  if (cache == nullptr) return nullptr;
  CONFIGMSG_PSET_PARAMS* params = configmsg_getpsetparam(cache);
  config_driver* driver = params != nullptr ? config_readdriver_psetinit(0, params) : nullptr;
  configmsg_freepsetparam(params);
  if (driver == nullptr) {
    config_freecache(cache);
    return nullptr;
  }
  config_adddriver(cache, nullptr, driver);
  if (config_fetch(cache) != 0) {
    config_freecache(cache);
    return nullptr;
  }
  return cache;
}
