// A second process on a cache home: opens the calendar-lookup or the LDAP-entry cache
// without threads and runs commands against it.
//   cachepeer cld|ldap HOME [set:KEY=VALUE]... COMMAND...
// Commands:
//   add:USER:HOST:STATE    addn:PREFIX:COUNT    get:USER    del:USER
//   lput:USER:ATTR=V1|V2   lputn:PREFIX:COUNT   lget:USER:ATTR
//   sleepms:N
// Every get prints one line. Exit code: 0 when every command succeeded, 1 when one
// failed, 2 when the cache did not open.
#include <prinrval.h>
#include <prthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cldcache.h"
#include "config.h"
#include "ldapcache.h"

namespace {

void Set(config_cache* cache, const std::string& key, const std::string& value) {
  char* values[] = {const_cast<char*>(value.c_str()), nullptr};
  config_set_values(cache, key.c_str(), values, 0, 0);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

bool LdapPut(const std::string& user, const std::string& attr, const std::string& vals) {
  std::vector<std::string> values = Split(vals, '|');
  std::vector<char*> v;
  for (auto& s : values) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  char* names[] = {const_cast<char*>(attr.c_str()), nullptr};
  char** rows[] = {v.data(), nullptr};
  return LdapCacheReplaceEntry(user.c_str(), names, rows, 0) == 0;
}

bool Run(bool ldap, const std::string& cmd) {
  std::vector<std::string> f = Split(cmd, ':');
  const std::string& op = f[0];
  int error = 0;
  if (op == "sleepms" && f.size() == 2) {
    PR_Sleep(PR_MillisecondsToInterval(static_cast<PRUint32>(atoi(f[1].c_str()))));
    return true;
  }
  if (!ldap && op == "add" && f.size() == 4) {
    CldCacheAddData(f[1].c_str(), f[2].c_str(), atoi(f[3].c_str()), &error);
    return error == 0;
  }
  if (!ldap && op == "addn" && f.size() == 3) {
    for (int i = 0; i < atoi(f[2].c_str()); i++) {
      std::string user = f[1] + std::to_string(i);
      CldCacheAddData(user.c_str(), ("host-" + user).c_str(), i, &error);
      if (error != 0) return false;
    }
    return true;
  }
  if (!ldap && op == "get" && f.size() == 2) {
    char* host = nullptr;
    int state = 0;
    CldCacheGetData(f[1].c_str(), &host, &state, &error);
    printf("get %s host=%s state=%d error=%d\n", f[1].c_str(), host ? host : "NULL", state, error);
    free(host);
    return true;
  }
  if (!ldap && op == "del" && f.size() == 2) {
    CldCacheDelData(f[1].c_str(), &error);
    return error == 0;
  }
  if (ldap && op == "lput" && f.size() == 3) {
    size_t eq = f[2].find('=');
    return eq != std::string::npos && LdapPut(f[1], f[2].substr(0, eq), f[2].substr(eq + 1));
  }
  if (ldap && op == "lputn" && f.size() == 3) {
    for (int i = 0; i < atoi(f[2].c_str()); i++) {
      std::string user = f[1] + std::to_string(i);
      if (!LdapPut(user, "mail", user + "@x")) return false;
    }
    return true;
  }
  if (ldap && op == "lget" && f.size() == 3) {
    char* names[] = {const_cast<char*>(f[2].c_str()), nullptr};
    char*** values = nullptr;
    int state = 0;
    int rc = LdapCacheGetValues(f[1].c_str(), names, &values, &state);
    std::string vals;
    for (char** v = values && values[0] ? values[0] : nullptr; v && *v; v++)
      vals += (vals.empty() ? "" : "|") + std::string(*v);
    printf("lget %s %s=%s rc=%d\n", f[1].c_str(), f[2].c_str(), vals.c_str(), rc);
    LdPool_AttrVals_Free(values);
    return true;
  }
  fprintf(stderr, "bad command %s\n", cmd.c_str());
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  if (argc < 3) return 2;
  bool ldap = strcmp(argv[1], "ldap") == 0;
  config_cache* cache = config_newcache();
  config_setdefaultcache(cache);
  if (ldap) {
    Set(cache, "local.ldap.cache.enable", "yes");
    Set(cache, "local.ldap.cache.homedir.path", argv[2]);
  } else {
    Set(cache, "caldb.cld.type", "directory");
    Set(cache, "caldb.cld.cache.enable", "yes");
    Set(cache, "caldb.cld.cache.homedir.path", argv[2]);
  }
  int i = 3;
  for (; i < argc && strncmp(argv[i], "set:", 4) == 0; i++) {
    std::string kv = argv[i] + 4;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) Set(cache, kv.substr(0, eq), kv.substr(eq + 1));
  }
  int error = 0;
  int rc = ldap ? LdapCacheInit(0, &error, nullptr) : CldCacheInit(0, &error, nullptr);
  if (rc != 0) {
    printf("init rc=%d error=%d\n", rc, error);
    return 2;
  }
  bool ok = true;
  for (; i < argc; i++) ok = Run(ldap, argv[i]) && ok;
  fflush(stdout);
  if (ldap)
    LdapCacheUninit(0, &error);
  else
    CldCacheUninit(0, &error);
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return ok && error == 0 ? 0 : 1;
}
