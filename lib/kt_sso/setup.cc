// Start-up of the identity provider's client from the configuration.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "qzlog.h"
#include "signon.h"

extern "C" {
session_table* kt_sso_sessioninst = nullptr;
char* wj_cookiename = nullptr;
int wj_sso_enabled = 0;
int singlesignoff = 1;
}

namespace {

std::string Value(config_cache* cfg, const char* name, const char* def) {
  const char* v = config_get_string(cfg, name, def);
  return v != nullptr ? v : "";
}

std::string Under(const std::string& dir, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return dir + "/" + path;
}

std::string InstanceDir(config_cache* cfg) {
  std::string dir = Value(cfg, "local.instancedir", ".");
  if (dir == "." || dir.empty() || dir[0] == ' ') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) dir = cwd;
  }
  return dir;
}

wj_status StartClient(config_cache* cfg, const std::string& naming) {
  std::string instance = InstanceDir(cfg);
  bool ssl = config_get_switch(cfg, "service.http.ssl.usessl", 0) == 1;
  std::string certdir = Under(instance, Value(cfg, "service.http.ssl.certdb.path", "alias"));
  std::string logfile = Value(cfg, "logfile.logdir", instance.c_str()) + "/" +
                        Value(cfg, "local.calendar.sso.logname", "wjsso.log");
  std::string levels = "all:" + std::to_string(config_get_int(cfg, "local.calendar.sso.wjloglevel", 3));
  std::string host = Value(cfg, "local.hostname", "localhost");
  std::string notify =
      ssl ? "https://" + host + ":" + Value(cfg, "service.http.ssl.port", "443") + "/wj_listener"
          : "http://" + host + ":" + Value(cfg, "service.http.port", "80") + "/wj_listener";
  notify = Value(cfg, "com.vorn.wj.notificationURL", notify.c_str());
  std::string key_file = Under(instance, Value(cfg, "local.calendar.sso.wjkeyfile", ""));
  // Every worker of the instance registers its tokens here, so that a notice reaching
  // any of them ends the session another one made.
  std::string token_dir = instance + "/wjsso";

  wj_properties* props = nullptr;
  wj_status rc = wj_properties_create(&props);
  if (rc != WJ_SUCCESS) return rc;
  const std::pair<const char*, std::string> rows[] = {
      {"com.vorn.wj.namingURL", naming},
      {"com.vorn.wj.notificationEnabled", "true"},
      {"com.vorn.wj.notificationURL", notify},
      {"com.vorn.wj.cookieEncoded", "true"},
      {"com.vorn.wj.logLevels", levels},
      {"com.vorn.wj.logFile", logfile},
      {"com.vorn.wj.keyFile", key_file},
      {"com.vorn.wj.tokenDir", token_dir},
  };
  for (const auto& [name, value] : rows)
    if (rc == WJ_SUCCESS) rc = wj_properties_set(props, name, value.c_str());
  if (rc == WJ_SUCCESS && ssl) rc = wj_properties_set(props, "com.vorn.wj.sslCertDir", certdir.c_str());
  if (rc == WJ_SUCCESS) rc = wj_sso_init(props);
  wj_properties_destroy(props);
  return rc;
}

}  // namespace

extern "C" void wj_sso_setup(session_table* table) {
  kt_sso_sessioninst = table;
  config_cache* cfg = config_getdefaultcache();
  const char* naming = config_get_string(cfg, "local.calendar.sso.wjnamingurl", nullptr);
  if (naming == nullptr) return;
  wj_status rc = StartClient(cfg, naming);
  if (rc != WJ_SUCCESS) {
    qzlog(nullptr, QZLOG_ERR, "Keystead SSO initialization failed: %s", wj_status_to_string(rc));
  } else {
    free(wj_cookiename);
    wj_cookiename = strdup(Value(cfg, "local.calendar.sso.wjcookiename", "OrvalenDirectoryPro").c_str());
    rc = wj_sso_add_listener(wj_event_listener, nullptr, 0);
    if (rc != WJ_SUCCESS)
      qzlog(nullptr, QZLOG_ERR, "wj_sso_add_listener failed: %s(%d)", wj_status_to_string(rc), rc);
    else
      wj_sso_enabled = 1;
  }
  singlesignoff = config_get_switch(cfg, "local.calendar.sso.singlesignoff", 1);
}
