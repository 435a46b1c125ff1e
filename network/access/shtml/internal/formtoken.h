// The form token of a session: a value that the pages put into their forms and that a
// form command changing data must carry, so that another site cannot make a signed-in
// browser run one.
#ifndef PAGECMDS_INTERNAL_FORMTOKEN_H
#define PAGECMDS_INTERNAL_FORMTOKEN_H

#include <string>

#include "visitstate.h"

namespace pagecmds {

// 32 lowercase hexadecimal digits, the same in every process of the instance for one
// session; empty for no session or the anonymous one (key 0).
std::string FormToken(const session_context* session);

// Compares in time independent of where the texts differ; false for an empty token.
bool SameToken(const std::string& token, const char* given);

}  // namespace pagecmds

#endif
