// The hosted domain a request's Host header names, and the attachment area.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calservice.h"
#include "domainmap.h"
#include "torvo.h"
#include "verifypass.h"
#include "wireshared.h"

// Finds a request's hosted domain by trying the Host name and then ever shorter suffixes against
// the domain map, and builds the path of the attachment area. Both functions return text kept in a
// thread_local string of their own.
const char* access_hosted_domain(http_request* request) {
  if (config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0) != 1)
    return nullptr;
  const char* host = header_value(request, "Host");
  if (host == nullptr || *host == '\0' || isdigit(static_cast<unsigned char>(*host)))
    return nullptr;
  // The port is no part of the name.
  const std::string name(host, strcspn(host, ":"));
  DomainMap* map = verifypass_get_dmap();
  thread_local std::string found;
  for (size_t at = 0; at != std::string::npos;) {
    const std::string candidate = name.substr(at);
    const size_t dot = candidate.find('.');
    // A candidate without a dot ends the search: "cal.example.test:80" tries "cal.example.test",
    // then "example.test", but not "test".
    if (dot == std::string::npos) break;
    int err = 0;
    char* dn = verifypass_dmap_get_base_dn(map, DMAP_LOOKUP_NAME, candidate.c_str(), nullptr,
                                           DMAP_BASEDN_USERS, &err);
    if (dn != nullptr) {
      free(dn);
      found = candidate;
      return found.c_str();
    }
    // dot counts from the start of candidate, so it is added to at: for "cal.example.test" 0 + 3 +
    // 1 gives 4, the start of "example.test".
    at += dot + 1;
  }
  return nullptr;
}

const char* access_attachment_base(void) {
  config_cache* cfg = config_getdefaultcache();
  thread_local std::string base;
  // As the HTTP engine places it: under the resolved instance directory.
  base = config_get_string(cfg, "service.http.sessiondir.path", "http");
  if (base.empty()) base = "http";
  // A relative path such as "http" becomes "<instance directory>/http"; an absolute one is
  // returned as configured.
  if (base[0] != '/') {
    char* instance = calservice_instancedir(cfg);
    base = std::string(instance != nullptr ? instance : ".") + "/" + base;
    free(instance);
  }
  return base.c_str();
}
