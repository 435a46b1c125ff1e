// Paths, logging and the configured directories shared by the file chores.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "compfmt.h"
#include "config.h"
#include "internal/dbut_internal.h"
#include "qzlog.h"

namespace dbut {

std::string GmtText(int32_t t) {
  if (t == 0) return std::string();
  char text[10000];
  cal_strgmtime(text, sizeof text, "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p GMT]",
                static_cast<time_t>(t));
  return text;
}

DB_ENV* EnvOf(void* record) {
  return record != nullptr ? static_cast<StoreRecordHead*>(record)->pEnv : nullptr;
}

std::string Join(const std::string& a, const std::string& b) { return a + "/" + b; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasPrefix(const char* name, const char* prefix) {
  size_t n = strlen(prefix);
  return strncasecmp(name, prefix, n) == 0;
}

void Notice(const char* format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL, "%s", text);
}

namespace {

std::string Setting(const char* key, const char* fallback) {
  const char* value = config_get_string(config_getdefaultcache(), key, fallback);
  return value != nullptr ? value : fallback;
}

}  // namespace

std::string CalendarHome() { return Setting("caldb.berkeleydb.homedir.path", "."); }

std::string HttpSessionDir() {
  return Join(Setting("service.http.sessiondir.path", "http"), "session");
}

std::string AdminSessionDir() {
  return Join(Setting("service.admin.sessiondir.path", "admin"), "session");
}

std::string CacheHome() { return Setting("caldb.cld.cache.homedir.path", "cld_cache"); }

bool AdminPortEnabled(int default_value) {
  return config_get_switch(config_getdefaultcache(), "service.admin.port.enable",
                           default_value) != 0;
}

}  // namespace dbut
