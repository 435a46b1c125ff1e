// Helpers shared by the files of libdirlink; not part of its interface.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"

namespace dirlink {

// The configuration cache of the process (the directory layer reads the default one).
inline config_cache* Cfg() { return config_getdefaultcache(); }

// Borrowed from the cache: copy before keeping it.
inline const char* CfgStr(const char* name, const char* def = nullptr) {
  return config_get_string(Cfg(), name, def);
}
// A malloc'ed copy, or NULL when unset.
inline char* CfgCopy(const char* name) {
  const char* v = CfgStr(name);
  return v ? strdup(v) : nullptr;
}
inline int CfgInt(const char* name, int def) { return config_get_int(Cfg(), name, def); }
inline bool CfgSwitch(const char* name, bool def) {
  return config_get_switch(Cfg(), name, def ? 1 : 0) != 0;
}

inline char* Dup(const char* s) { return s ? strdup(s) : nullptr; }
inline char* Dup(const std::string& s) { return strdup(s.c_str()); }
inline bool Empty(const char* s) { return !s || !*s; }

// Replaces *p with a malloc'ed copy of v (or NULL).
inline void Assign(char** p, const char* v) {
  free(*p);
  *p = Dup(v);
}

// The one-time set-up of the login-id and calendar-id layers: reads the hosted-domain
// switch and the layer's settings (refresh). Hosted domains without a default domain
// turn the switch off again and give 132, and the next call tries anew; else *done is
// set and later calls give 0 at once.
inline int PrimeIdLayer(bool* done, bool* virtual_domains, void (*refresh)(),
                        char* const* default_domain) {
  if (*done) return 0;
  *virtual_domains = CfgSwitch("service.virtualdomain.support", false);
  refresh();
  if (*virtual_domains && !*default_domain) {
    *virtual_domains = false;
    return 132;
  }
  *done = true;
  return 0;
}

// RFC 4515: an assertion value with "*", "(", ")", "\" and NUL escaped.
std::string EscapeFilterValue(const char* value);

// The canonical form of a login text (the runtime's auth_canonifyid), or false when it
// has none.
bool CanonicalLogin(const char* login, std::string* out);

// 100 while the admin-tool switch is on, else 101.
int AdminToolSwitch();

}  // namespace dirlink
