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

// RFC 4515: an assertion value with "*", "(", ")", "\" and NUL escaped.
std::string EscapeFilterValue(const char* value);

// The canonical form of a login text (the runtime's auth_canonifyid), or false when it
// has none.
bool CanonicalLogin(const char* login, std::string* out);

// 100 while the admin-tool switch is on, else 101.
int AdminToolSwitch();

}  // namespace dirlink
