// The DWP port of a back-end server.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config.h"
#include "dwpport.h"
#include "qzlog.h"

namespace {

// Finds the port text of a back-end server in the default configuration cache, trying a per-host
// setting, then the service-wide one, then a built-in constant. Both lookups hand out a strdup
// copy, which cal_free_dwp_ppstring releases.
constexpr const char* kTag = "dwp_info";
constexpr int kDebug = QZLOG_DEBUG | QZLOG_FAC_GENERAL;

const char* Setting(const char* name) {
  return config_get_string(config_getdefaultcache(), name, nullptr);
}

}  // namespace

extern "C" {

int cal_get_default_dwp_port(char** port) {
  qzlog(nullptr, kDebug, "%s: cal_get_default_dwp_port - Enter", kTag);
  if (port == nullptr) return CAL_DWP_E_INVALIDARG;
  const char* value = Setting("service.dwp.port");
  if (value != nullptr && *value != '\0') {
    qzlog(nullptr, kDebug, "%s: Default DWP port entry in ovk.conf = %s", kTag, value);
  } else {
    value = CAL_DWP_WELLKNOWN_PORT;
    qzlog(nullptr, kDebug, "%s: No default DWP port entry in ovk.conf, using well-known port = %s.",
          kTag, value);
  }
  *port = strdup(value);
  return *port != nullptr ? 0 : CAL_DWP_E_OUTOFMEMORY;
}

int cal_get_dwp_port_number(const char* host, char** port) {
  qzlog(nullptr, kDebug, "%s: cal_get_dwp_port_number - Enter", kTag);
  // A *port that still holds a text is refused, so a caller reusing its variable must free it
  // first; cal_free_dwp_ppstring leaves the NULL needed here.
  if (host == nullptr || port == nullptr || *port != nullptr) return CAL_DWP_E_INVALIDARG;
  // For host "be1" the key is caldb.dwp.server.be1.port. An empty value counts as unset and leads
  // to the default port.
  std::string key = std::string("caldb.dwp.server.") + host + ".port";
  const char* value = Setting(key.c_str());
  if (value != nullptr && *value != '\0') {
    qzlog(nullptr, kDebug, "%s: DWP port override setting for %s in ovk.conf = %s", kTag, host,
          value);
    *port = strdup(value);
    return *port != nullptr ? 0 : CAL_DWP_E_OUTOFMEMORY;
  }
  int rc = cal_get_default_dwp_port(port);
  if (rc == CAL_DWP_E_OUTOFMEMORY) return rc;
  return rc == 0 ? 0 : CAL_DWP_E_FAIL;
}

int cal_free_dwp_ppstring(char** port) {
  qzlog(nullptr, kDebug, "%s: cal_free_dwp_ppstring - Enter", kTag);
  if (port != nullptr) {
    // free accepts NULL, so a second call on the same variable does nothing.
    free(*port);
    *port = nullptr;
  }
  return 0;
}

}  // extern "C"
