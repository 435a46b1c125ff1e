// LDAP server objects: connecting with retries, searching, adding and modifying.

#include "ovk_ldapserver.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/dirlink_internal.h"
#include "ovk_vdom.h"
#include "torvo.h"

using namespace dirlink;

namespace dirlink {
namespace {

// A process-wide pool of one group of settings, shared by every server object that
// connected with them; deleted when the last of them is cleared, or at exit.
struct PoolSlot {
  LdPoolCtx* pool = nullptr;
  int users = 0;
};

PoolSlot sAuth_ldap_pool;
PoolSlot sPref_ldap_pool;
bool sAtExitFuncSet = false;

PoolSlot* SlotOf(const ovkLdapServer* s) {
  if (!s || !s->poolSlot) return nullptr;
  if (s->poolSlot == &sAuth_ldap_pool.pool) return &sAuth_ldap_pool;
  if (s->poolSlot == &sPref_ldap_pool.pool) return &sPref_ldap_pool;
  return nullptr;
}

struct Settings {
  std::string host;
  int port = 0;
  int poolSize = 0;
  int maxPool = 0;
  const char* baseDn = nullptr;
  const char* bindDn = nullptr;
  const char* bindCred = nullptr;
  PoolSlot* slot = nullptr;
};

void Read(Settings* st, const char* prefix, PoolSlot* slot) {
  std::string p = std::string("local.") + prefix;
  const char* host = CfgStr((p + "host").c_str());
  st->host = host ? host : "";
  st->port = CfgInt((p + "port").c_str(), 389);
  st->poolSize = CfgInt((p + "poolsize").c_str(), 1);
  st->maxPool = CfgInt((p + "maxpool").c_str(), 1024);
  st->baseDn = CfgStr((p + "basedn").c_str());
  st->bindDn = CfgStr((p + "binddn").c_str());
  st->bindCred = CfgStr((p + "bindcred").c_str());
  st->slot = slot;
}

}  // namespace
}  // namespace dirlink

extern "C" {

ovkLdapServer* ovk_ldap_server_new(int kind) {
  auto* s = static_cast<ovkLdapServer*>(calloc(1, sizeof(ovkLdapServer)));
  if (!s) ovk_vdom_fatal(108, nullptr);
  if (ovk_ldap_server_init(s, kind) != 0) {
    free(s);
    return nullptr;
  }
  return s;
}

int ovk_ldap_server_init(ovkLdapServer* s, int kind) {
  if (!s) return 101;
  if (!sAtExitFuncSet) {
    sAtExitFuncSet = true;
    atexit(ovk_ldap_server_ldappool_Exit);
  }
  memset(s, 0, sizeof *s);
  s->kind = kind;
  if (kind == OVK_LDAP_AUTH || kind == OVK_LDAP_USERGROUP) return 0;
  return kind == 3 ? 104 : 107;
}

void ovk_ldap_server_clear(ovkLdapServer* s) {
  if (!s) return;
  PoolSlot* slot = SlotOf(s);
  if (s->connected && slot && --slot->users <= 0) {
    LdPoolCtx_Delete(slot->pool);
    slot->pool = nullptr;
    slot->users = 0;
  }
  memset(s, 0, sizeof *s);
}

void ovk_ldap_server_free(ovkLdapServer** s) {
  if (!s || !*s) return;
  ovk_ldap_server_clear(*s);
  free(*s);
  *s = nullptr;
}

void ovk_ldap_server_ldappool_Exit(void) {
  for (PoolSlot* slot : {&sAuth_ldap_pool, &sPref_ldap_pool}) {
    if (slot->pool) LdPoolCtx_Delete(slot->pool);
    slot->pool = nullptr;
    slot->users = 0;
  }
}

int ovk_ldap_server_connect(ovkLdapServer* s, int mode) {
  if (!s) return 101;
  int max_wait = CfgInt("service.ldapmaxretryinterval", 60);
  int interval = CfgInt("service.ldapretryinterval", 2);
  int waited = 0;
  int rc = ovk_ldap_server_internal_connect(s, waited);
  // An interval of 0 or less would never end the loop: it means no retries.
  while (rc != 0 && interval > 0 && waited <= max_wait) {
    torvo_sleep(static_cast<unsigned int>(interval));
    waited += interval;
    rc = ovk_ldap_server_internal_connect(s, waited);
  }
  if (rc != 0 && mode == OVK_LDAP_CONNECT_FATAL) {
    const char* host = CfgStr("local.authldaphost");
    if (!host || s->kind == OVK_LDAP_USERGROUP) host = CfgStr("local.ugldaphost");
    ovk_vdom_fatal(106, host);
  }
  return rc;
}

int ovk_ldap_server_internal_connect(ovkLdapServer* s, int waited) {
  if (!s) return 101;
  if (s->kind != OVK_LDAP_AUTH && s->kind != OVK_LDAP_USERGROUP) return 104;
  Settings st;
  if (s->kind == OVK_LDAP_AUTH) Read(&st, "authldap", &sAuth_ldap_pool);
  if (s->kind == OVK_LDAP_USERGROUP || st.host.empty() || st.port == 0)
    Read(&st, "ugldap", &sPref_ldap_pool);
  s->poolSlot = &st.slot->pool;
  if (st.host.empty() || st.port == 0) return s->kind == OVK_LDAP_USERGROUP ? 137 : 102;
  if (!st.bindDn || !st.bindCred) {
    st.bindDn = CfgStr("local.enduseradmindn");
    st.bindCred = CfgStr("local.enduseradmincred");
    if (!st.bindDn || !st.bindCred) return 103;
  }
  if (st.maxPool == 0 || st.poolSize == 0) return 105;

  if (s->connected) return 0;
  int rc = 0;
  // A second object of the same settings shares the slot's pool.
  if (!st.slot->pool)
    rc = LdPoolCtx_New(st.bindDn, st.bindCred, st.host.c_str(), st.baseDn, nullptr, st.port,
                       st.poolSize, st.maxPool, -1, -1, -1, 3, 3, 1, &st.slot->pool);
  if (rc == 0) {
    s->connected = 1;
    ++st.slot->users;
    return 0;
  }
  const char* err = ldap_err2string(rc);
  ovk_vdom_log_msg_2(109, st.host.c_str(), err);
  if (waited == 0) ovk_vdom_log_msg_2(110, st.host.c_str(), CfgInt("service.ldapmaxretryinterval", 60));
  return 106;
}

LdPoolCtx* ovk_ldap_server_get_ldpool(const ovkLdapServer* s) {
  return s && s->poolSlot ? *s->poolSlot : nullptr;
}

int ovk_ldap_server_search(ovkLdapServer* s, const ovkLdapSearchInfo* search, array_t** list) {
  if (!s || !search || !list) return 101;
  LdPoolCtx* pool = ovk_ldap_server_get_ldpool(s);
  if (!pool) return 105;
  LDAPMessage* result = nullptr;
  int rc = LdPool_Search_Ext_S(pool, ovkLdapSearchInfo_getSBase(search), search->scope,
                               ovkLdapSearchInfo_getFilter(search), search->returnAttributes, 0,
                               nullptr, nullptr, nullptr, search->sizeLimit, &result);
  int code;
  if (rc == LDAP_SUCCESS)
    *list = ovk_ldap_server_getEntryList(result, &code);
  else
    code = ovk_ldap_server_ldapReturnToVDomReturn(rc);
  ldap_msgfree(result);
  return code;
}

int ovk_ldap_server_addEntry(ovkLdapServer* s, ovkEntry* entry) {
  if (!s || !entry) return 101;
  LdPoolCtx* pool = ovk_ldap_server_get_ldpool(s);
  ovkEntry_setMode(entry, OVK_ATTR_MODE_ADD);
  LDAPMod** mods = ovkEntry_getLdapMods(entry);
  if (!pool || !mods || !ovkEntry_getDn(entry)) return -1;
  return LdPool_Add_S(pool, ovkEntry_getDn(entry), mods) == LDAP_SUCCESS ? 0 : -1;
}

int ovk_ldap_server_modEntry(ovkLdapServer* s, ovkEntry* entry) {
  if (!s || !entry) return 101;
  LdPoolCtx* pool = ovk_ldap_server_get_ldpool(s);
  LDAPMod** mods = ovkEntry_getLdapMods(entry);
  if (!pool || !mods || !ovkEntry_getDn(entry)) return -1;
  return LdPool_Modify_S(pool, ovkEntry_getDn(entry), mods) == LDAP_SUCCESS ? 0 : -1;
}

int ovk_ldap_server_addEntryList(ovkLdapServer* s, array_t* list) { return s && list ? 0 : 101; }

void ovk_ldap_server_freeEntryListProc(void* entry) {
  auto* e = static_cast<ovkEntry*>(entry);
  ovkEntry_free(&e);
}

void ovkLdapServer_freeEntryList(array_t** list) {
  if (!list || !*list) return;
  array_delete_all(*list, ovk_ldap_server_freeEntryListProc);
  *list = nullptr;
}

array_t* ovk_ldap_server_getEntryList(LDAPMessage* result, int* rc) {
  if (!rc) return nullptr;
  if (!result) {
    *rc = 101;
    return nullptr;
  }
  *rc = 0;
  array_t* list = array_new();
  if (!list) {
    *rc = -1;
    return nullptr;
  }
  int count = 0;
  LDAPMessage* entry = nullptr;
  int step = LdPool_First_Entry(result, &entry);
  while (step == LDAP_SUCCESS && *rc == 0 && entry) {
    ovkEntry* e = ovkEntry_new(0, rc);
    if (e) {
      *rc = ovkEntry_setFromRead(e, entry);
      if (*rc == 0)
        array_append(list, e);
      else
        ovkEntry_free(&e);
    }
    ++count;
    step = LdPool_Next_Entry(entry, &entry);
  }
  if (step != LDAP_SUCCESS) *rc = 155;
  // A list is handed out only whole.
  if (count == 0 || *rc != 0) ovkLdapServer_freeEntryList(&list);
  return list;
}

int ovk_ldap_server_ldapReturnToVDomReturn(int ldapCode) {
  return ldapCode == LDAP_SUCCESS || ldapCode == LDAP_NO_SUCH_OBJECT ? 0 : 155;
}

}  // extern "C"
