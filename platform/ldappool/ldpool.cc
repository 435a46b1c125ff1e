// The LDAP connection pool: bound connections handed out one operation at a time.

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ldappool.h"

struct LdPoolCtx {
  std::string uris;
  std::string binddn;
  std::string bindcred;
  int maximum = 1;
  int timelimit = 0;
  int nettimeout = 0;
  int waitlimit = 0;
  int retries = 1;
  int version = LDAP_VERSION3;
  bool referrals = false;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<LDAP*> idle;
  int open = 0;  // connections open or being opened
};

namespace ldpool {
namespace {

// Pools in creation order; the first is the default pool.
std::mutex g_registry_mu;
std::list<LdPoolCtx*> g_registry;

LdPoolCtx* Resolve(LdPoolCtx* pool) {
  if (pool) return pool;
  std::lock_guard<std::mutex> lk(g_registry_mu);
  return g_registry.empty() ? nullptr : g_registry.front();
}

std::string BuildUris(const char* host, int port) {
  std::istringstream in(host);
  std::string word, uris;
  while (in >> word) {
    if (!uris.empty()) uris += ' ';
    if (word.find("://") != std::string::npos) {
      uris += word;
    } else if (word.find(':') != std::string::npos) {
      uris += "ldap://" + word;
    } else {
      char port_text[16];
      snprintf(port_text, sizeof port_text, ":%d", port > 0 ? port : LDAP_PORT);
      uris += "ldap://" + word + port_text;
    }
  }
  return uris;
}

// Connects and binds one connection; nullptr with *rc set on failure.
LDAP* Connect(LdPoolCtx* p, int* rc) {
  LDAP* ld = nullptr;
  *rc = ldap_initialize(&ld, p->uris.c_str());
  if (*rc != LDAP_SUCCESS) return nullptr;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &p->version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, p->referrals ? LDAP_OPT_ON : LDAP_OPT_OFF);
  ldap_set_option(ld, LDAP_OPT_RESTART, LDAP_OPT_ON);
  if (p->nettimeout > 0) {
    struct timeval tv = {p->nettimeout, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  }
  if (p->timelimit > 0) ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &p->timelimit);
  struct berval cred;
  cred.bv_val = const_cast<char*>(p->bindcred.c_str());
  cred.bv_len = p->bindcred.size();
  // An anonymous bind when no DN is configured still proves the server answers.
  *rc = ldap_sasl_bind_s(ld, p->binddn.empty() ? "" : p->binddn.c_str(), LDAP_SASL_SIMPLE,
                         &cred, nullptr, nullptr, nullptr);
  if (*rc != LDAP_SUCCESS) {
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  }
  return ld;
}

LDAP* Checkout(LdPoolCtx* p, int* rc) {
  std::unique_lock<std::mutex> lk(p->mu);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(p->waitlimit);
  for (;;) {
    if (!p->idle.empty()) {
      LDAP* ld = p->idle.back();
      p->idle.pop_back();
      return ld;
    }
    if (p->open < p->maximum) {
      ++p->open;
      lk.unlock();
      LDAP* ld = Connect(p, rc);
      lk.lock();
      if (!ld) {
        --p->open;
        p->cv.notify_one();
      }
      return ld;
    }
    if (p->waitlimit > 0) {
      if (p->cv.wait_until(lk, deadline) == std::cv_status::timeout && p->idle.empty() &&
          p->open >= p->maximum) {
        *rc = LDAP_TIMEOUT;
        return nullptr;
      }
    } else {
      p->cv.wait(lk);
    }
  }
}

void Checkin(LdPoolCtx* p, LDAP* ld) {
  std::lock_guard<std::mutex> lk(p->mu);
  p->idle.push_back(ld);
  p->cv.notify_one();
}

// Closes a connection that failed, and the idle ones: they went to the same server.
void DiscardWithIdle(LdPoolCtx* p, LDAP* ld) {
  std::vector<LDAP*> stale;
  {
    std::lock_guard<std::mutex> lk(p->mu);
    stale.swap(p->idle);
    p->open -= static_cast<int>(stale.size()) + (ld ? 1 : 0);
    p->cv.notify_all();
  }
  if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
  for (LDAP* s : stale) ldap_unbind_ext_s(s, nullptr, nullptr);
}

bool ConnectionLost(int rc) { return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR; }

// Runs op on a pooled connection, replacing a lost connection and retrying.
template <class Op>
int Run(LdPoolCtx* pool, Op op) {
  LdPoolCtx* p = Resolve(pool);
  if (!p) return LDAP_PARAM_ERROR;
  int rc = LDAP_SERVER_DOWN;
  for (int attempt = 0; attempt < p->retries; ++attempt) {
    LDAP* ld = Checkout(p, &rc);
    if (!ld) return rc;
    rc = op(ld);
    if (ConnectionLost(rc)) {
      DiscardWithIdle(p, ld);
      continue;
    }
    if (rc == LDAP_TIMEOUT) {
      // The connection may still carry the abandoned request.
      std::lock_guard<std::mutex> lk(p->mu);
      --p->open;
      p->cv.notify_one();
      ldap_unbind_ext_s(ld, nullptr, nullptr);
      return rc;
    }
    Checkin(p, ld);
    return rc;
  }
  return rc;
}

}  // namespace
}  // namespace ldpool

using namespace ldpool;

extern "C" {

int LdPoolCtx_New(const char* binddn, const char* bindcred, const char* host, const char* /*basedn*/,
                  const char* reserved, int port, int initial, int maximum, int timelimit,
                  int nettimeout, int waitlimit, int retries, int version, int referrals,
                  LdPoolCtx** out) {
  if (!out || !host || reserved || maximum <= 0 || initial < 0 || initial > maximum)
    return LDAP_PARAM_ERROR;
  if (version != LDAP_VERSION2 && version != LDAP_VERSION3) return LDAP_PARAM_ERROR;
  try {
    auto* p = new LdPoolCtx;
    p->uris = BuildUris(host, port);
    if (p->uris.empty()) {
      delete p;
      return LDAP_PARAM_ERROR;
    }
    p->binddn = binddn ? binddn : "";
    p->bindcred = bindcred ? bindcred : "";
    p->maximum = maximum;
    p->timelimit = timelimit > 0 ? timelimit : 0;
    p->nettimeout = nettimeout > 0 ? nettimeout : 0;
    p->waitlimit = waitlimit > 0 ? waitlimit : 0;
    p->retries = retries > 0 ? retries : 1;
    p->version = version;
    p->referrals = referrals != 0;
    // At least one connection proves the settings, also when initial is 0.
    int want = initial > 0 ? initial : 1;
    for (int i = 0; i < want; ++i) {
      int rc;
      LDAP* ld = Connect(p, &rc);
      if (!ld) {
        for (LDAP* c : p->idle) ldap_unbind_ext_s(c, nullptr, nullptr);
        delete p;
        return rc;
      }
      p->idle.push_back(ld);
      ++p->open;
    }
    {
      std::lock_guard<std::mutex> lk(g_registry_mu);
      g_registry.push_back(p);
    }
    *out = p;
    return LDAP_SUCCESS;
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

void LdPoolCtx_Delete(LdPoolCtx* pool) {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lk(g_registry_mu);
    g_registry.remove(pool);
  }
  for (LDAP* ld : pool->idle) ldap_unbind_ext_s(ld, nullptr, nullptr);
  delete pool;
}

int LdPool_Search_Ext_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                        char** attrs, int attrsonly, LDAPControl** serverctrls,
                        LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                        LDAPMessage** result) {
  if (!result) return LDAP_PARAM_ERROR;
  *result = nullptr;
  try {
    return Run(pool, [&](LDAP* ld) {
      LDAPMessage* res = nullptr;
      int rc = ldap_search_ext_s(ld, base, scope, filter, attrs, attrsonly, serverctrls,
                                 clientctrls, timeout, sizelimit, &res);
      if (rc == LDAP_SUCCESS) {
        *result = res;
      } else if (res) {
        ldap_msgfree(res);
      }
      return rc;
    });
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int LdPool_Search_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                    char** attrs, int attrsonly, LDAPMessage** result) {
  return LdPool_Search_Ext_S(pool, base, scope, filter, attrs, attrsonly, nullptr, nullptr,
                             nullptr, 0, result);
}

int LdPool_Add_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods) {
  if (!dn || !mods) return LDAP_PARAM_ERROR;
  try {
    return Run(pool, [&](LDAP* ld) { return ldap_add_ext_s(ld, dn, mods, nullptr, nullptr); });
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int LdPool_Modify_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods) {
  if (!dn || !mods) return LDAP_PARAM_ERROR;
  try {
    return Run(pool,
               [&](LDAP* ld) { return ldap_modify_ext_s(ld, dn, mods, nullptr, nullptr); });
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int LdPool_Delete_S(LdPoolCtx* pool, const char* dn) {
  if (!dn) return LDAP_PARAM_ERROR;
  try {
    return Run(pool, [&](LDAP* ld) { return ldap_delete_ext_s(ld, dn, nullptr, nullptr); });
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int LdPool_Compare_S(LdPoolCtx* pool, const char* dn, const char* attr, const char* value) {
  if (!dn || !attr || !value) return LDAP_PARAM_ERROR;
  try {
    return Run(pool, [&](LDAP* ld) {
      struct berval bv;
      bv.bv_val = const_cast<char*>(value);
      bv.bv_len = strlen(value);
      return ldap_compare_ext_s(ld, dn, attr, &bv, nullptr, nullptr);
    });
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

}  // extern "C"
