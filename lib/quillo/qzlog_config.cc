// A log's options from the configuration keys logfile.<service>.<key>.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

// "INSTANCEDIR/..." (or "INSTANCEDIR\...") names a place below the instance directory.
char* InstanceRelative(config_cache* cache, char* value) {
  static constexpr char kWord[] = "INSTANCEDIR";
  constexpr size_t kLen = sizeof kWord - 1;
  // The word counts only with a separator right after it: a bare "INSTANCEDIR" or
  // "INSTANCEDIRX/log" comes back unchanged, as the same pointer.
  if (std::strncmp(value, kWord, kLen) != 0 || (value[kLen] != '/' && value[kLen] != '\\')) {
    return value;
  }
  char* instance = config_get_stringcopy(cache, "local.instancedir", ".");
  // The tail keeps its separator: with "/srv/a" as the instance directory, "INSTANCEDIR/logs"
  // becomes "/srv/a/logs". It points into value, so value is freed only after this copy.
  std::string path = std::string(instance != nullptr ? instance : ".") + (value + kLen);
  std::free(instance);
  std::free(value);
  return xstrdup(path.c_str());
}

}  // namespace

extern "C" {

qzlog_option* config_getlogconfig(const char* service, const char* process) {
  if (service == nullptr || service[0] == '\0') service = "default";
  config_cache* cache = config_getdefaultcache();
  std::string prefix = std::string("logfile.") + service;
  int count = 0;
  char** keys = nullptr;
  config_get_child(cache, prefix.c_str(), 0, &count, &keys);
  if (keys == nullptr || count == 0) {
    config_freearray(keys);
    qzlog(nullptr, QZLOG_ERR,
          "func=configmsg_getlogconfig; error=logfile configuration options do not exist; "
          "service=%s",
          prefix.c_str());
    return nullptr;
  }
  std::vector<qzlog_option> list;
  // These two go first because qzlog_config keeps the first servicename and processname it meets;
  // a configuration key of the same name cannot replace them.
  list.push_back({xstrdup("servicename"), xstrdup(service)});
  if (process != nullptr) list.push_back({xstrdup("processname"), xstrdup(process)});
  // Key order is kept, and it matters: qzlog_config stops at a loglevel of "Nolog" and ignores
  // what follows.
  for (int i = 0; i < count && keys[i] != nullptr; ++i) {
    std::string key = prefix + "." + keys[i];
    char* value = config_get_stringcopy(cache, key.c_str(), nullptr);
    if (value == nullptr) continue;
    if (std::strcmp(keys[i], "logdir") == 0) value = InstanceRelative(cache, value);
    list.push_back({xstrdup(keys[i]), value});
  }
  config_freearray(keys);
  // The null name ends the list for qzlog_config and qzlog_freelogconfig.
  list.push_back({nullptr, nullptr});
  auto* out = static_cast<qzlog_option*>(xmalloc(list.size() * sizeof(qzlog_option)));
  // Copies only the pointers, so the strings now belong to out.
  std::memcpy(out, list.data(), list.size() * sizeof(qzlog_option));
  return out;
}

int config_initlog(const char* service, const char* process) {
  qzlog_option* options = config_getlogconfig(service, process);
  if (options == nullptr) return -1;
  // The handle duplicates the strings it keeps, so the list can be freed at once. A logdir,
  // service or process name set by an earlier call stays.
  qzlog_config(nullptr, options);
  qzlog_freelogconfig(options);
  return 0;
}

void qzlog_freelogconfig(qzlog_option* options) {
  if (options == nullptr) return;
  for (qzlog_option* o = options; o->name != nullptr; ++o) {
    std::free(o->name);
    std::free(o->value);
  }
  std::free(options);
}

}  // extern "C"
