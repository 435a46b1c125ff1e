// Helpers shared by the attribute-context files of libpersona.
#pragma once

#include <string>
#include <vector>

#include "ldappool.h"
#include "uyattrs.h"

namespace persona {

using Rows = std::vector<std::vector<std::string>>;

// The current values of names (NULL-terminated), one row per name in order, through the
// user-preference plug-in when one is bound, else from the directory through the
// LDAP-entry cache. caller names the operation in the Warning on a missing base DN.
char* ReadRows(LdPoolCtx* pool, const char* uid, char** names, Rows* rows, const char* caller);

// Whether the name part (before the first "=") of an extended-preference item equals
// name (n 0) or agrees with it in the first n characters.
bool NamePartEquals(const char* item, const char* name, int n);

// The authentication directory's host list and port for a connection of its own.
std::string AuthLdapUri();

// Opens a connection to uri that follows no referrals, protocol version 3, with
// time limits; NULL when it cannot be made.
LDAP* OpenOwnConnection(const std::string& uri);

}  // namespace persona
