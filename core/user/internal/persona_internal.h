// Helpers and process-wide state shared by libpersona's files.
#pragma once

#include <ldap.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "config.h"
#include "ldappool.h"
#include "qzlog.h"
#include "userattr.h"
#include "zrapi_functable.h"

namespace persona {

// ---- Process-wide state (written during start-up) ----------------------------

extern LdPoolCtx* admin_ldpool;
extern LdPoolCtx* lookup_ldpool;
extern LdPoolCtx* maillookup_ldpool;
extern UserFuncs* user_funcs;
extern QCLFuncs* qcl_funcs;

// The standard attribute names in table order, USERATTR_NUM_STD of them and a NULL
// end, so the table is also a NULL-terminated attribute list.
extern const char* const kStdAttrs[USERATTR_NUM_STD + 1];

// ---- Configuration ---------------------------------------------------------------

inline config_cache* Cfg() { return config_getdefaultcache(); }
// A copy, so that a refresh cannot pull the text away.
inline std::string CfgStr(const char* name, const char* def = "") {
  const char* v = config_get_string(Cfg(), name, def);
  return v ? v : "";
}
inline int CfgInt(const char* name, int def) { return config_get_int(Cfg(), name, def); }
inline bool CfgSwitch(const char* name, bool def) {
  return config_get_switch(Cfg(), name, def ? 1 : 0) != 0;
}

// ---- Logging (the service's default log, facility General) --------------------------

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Texts ---------------------------------------------------------------------------

// A new copy of text for an error result (NULL when memory runs out).
char* Err(const char* text);
char* ErrF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A new copy, NULL for NULL.
char* Dup(const char* text);
std::string Lower(std::string s);

// RFC 4515: "*", "(", ")", "\" and NUL become \2a, \28, \29, \5c and \00.
std::string EscapeFilterValue(const std::string& value);

// The filter of a user's entry: uid equal to the escaped uid part, status not deleted.
std::string UserEntryFilter(const std::string& uid_part);

// The uid part of a login text as the directory layer parses it (the whole text when
// it does not parse).
std::string UidPart(const char* login);

// ---- Value lists -----------------------------------------------------------------------

// A NULL-terminated list of new copies; NULL when memory runs out.
char** CopyList(const std::vector<std::string>& values);
std::vector<std::string> ToVector(char* const* list);
void FreeList(char** list);
// Frees a NULL-terminated array of NULL-terminated lists.
void FreeMulti(char*** multi);

}  // namespace persona
