// The administration (user-group) LDAP pool of the front end.
#include <atomic>

#include "wireshared.h"

namespace {

std::atomic<LdPoolCtx*> g_admin_pool{nullptr};

}  // namespace

extern "C" {

LdPoolCtx* Get_Access_admin_ldpool(void) { return g_admin_pool.load(); }

void Access_set_ldpool(void*, LdPoolCtx* pool) { g_admin_pool.store(pool); }

}  // extern "C"
