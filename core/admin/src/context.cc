// The administration context: creation, release, accessors and argument parsers.
#include <plhash.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "ac_calprops.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb_records.h"
#include "calparser_time.h"
#include "config.h"
#include "internal/context.h"
#include "internal/zradm_internal.h"
#include "ovk_loginid.h"
#include "zradm_vdomain.h"

namespace {

constexpr int kMappingBuckets = 5003;
// Zone of a time given without "Z": the times of the tools are UTC.
constexpr const char* kDefaultZone = "UTC";

config_cache* Cache() { return config_getdefaultcache(); }

char* CopyOrNull(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

char* ConfigCopy(const char* key) {
  return CopyOrNull(config_get_string(Cache(), key, nullptr));
}

void Replace(char** field, const char* text) {
  char* copy = CopyOrNull(text);
  free(*field);
  *field = copy;
}

void FreeArray(array_t** array) {
  if (*array != nullptr) array_free_and_destroy(array);
}

// An empty array holding only its null terminator.
array_t* TerminatedArray() {
  array_t* a = array_new();
  if (a != nullptr) array_append(a, nullptr);
  return a;
}

void FreeAces(zradm_handle* z) {
  if (z->aces != nullptr) acl_misc_FreeACEList(&z->aces);
  z->aces = nullptr;
}

void CloseFile(PRFileDesc** fd) {
  if (*fd != nullptr) PR_Close(*fd);
  *fd = nullptr;
}

// An other owner as a login id of the context's virtual domain, when one is set.
char* QualifiedOther(const zradm_handle* z, const char* piece) {
  if (z->vd_domain == nullptr) return strdup(piece);
  ovkLoginId lid;
  memset(&lid, 0, sizeof lid);
  const char* login = nullptr;
  if (ovk_loginid_init(&lid, piece, nullptr, z->vd_domain, nullptr) == 0)
    login = ovk_loginid_get_loginid(&lid);
  char* out = strdup(login != nullptr && login[0] != '\0' ? login : piece);
  ovk_loginid_clear(&lid);
  return out;
}

PRIntn FreeMappingEntry(PLHashEntry* he, PRIntn, void*) {
  free(const_cast<void*>(he->key));
  free(he->value);
  return HT_ENUMERATE_REMOVE;
}

// Appends copies of the pieces of text cut at every blank, empty pieces included.
void AppendPieces(array_t* array, const char* text) {
  const char* start = text;
  for (const char* p = text;; p++) {
    if (*p == ' ' || *p == '\0') {
      array_append(array, strndup(start, static_cast<size_t>(p - start)));
      if (*p == '\0') break;
      start = p + 1;
    }
  }
}

}  // namespace

namespace zradm {

// A time without "Z" is taken as UTC: the parser's default zone.
int SetTime(const char* text, time_t* out) {
  if (text == nullptr || strcmp(text, "0") == 0) return 1;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, kDefaultZone) != 0) return 0;
  *out = t;
  return 1;
}

}  // namespace zradm

extern "C" {

OVK_EXPORT int zradm_init(zradm_handle** handle, void* out, void* err, int mode) {
  if (handle == nullptr) return 0;
  auto* z = static_cast<zradm_handle*>(calloc(1, sizeof(zradm_handle)));
  if (z == nullptr) return 0;
  z->out = out;
  z->err = err;
  z->output_mode = mode;
  z->ovksubscribed = -1;

  // Server host: local.hostname, else the system's name, else "localhost".
  std::string system_name;
  const char* local = config_get_string(Cache(), "local.hostname", "");
  if (local != nullptr && local[0] != '\0') {
    z->server_host = strdup(local);
  } else {
    char name[256];
    if (gethostname(name, sizeof name) == 0) {
      name[sizeof name - 1] = '\0';
      system_name = name;
    }
    z->server_host = strdup(system_name.empty() ? "localhost" : system_name.c_str());
  }
  z->server_admin = ConfigCopy("service.admin.calmaster.userid");
  z->server_passwd = ConfigCopy("service.admin.calmaster.cred");
  z->server_port = config_get_int(Cache(), "service.http.port", 80);
  z->host = CopyOrNull(z->server_host);
  z->admin_port = config_get_int(Cache(), "service.admin.port", 20080);

  const char* ldap_host = config_get_string(Cache(), "local.ugldaphost", "");
  if (ldap_host != nullptr && ldap_host[0] != '\0') {
    z->ldap_host = strdup(ldap_host);
  } else {
    z->ldap_host = strdup(system_name.empty() ? "localhost" : system_name.c_str());
  }
  z->ldap_port = config_get_int(Cache(), "local.ugldapport", 389);
  z->ldap_binddn = ConfigCopy("local.enduseradmindn");
  z->ldap_passwd = ConfigCopy("local.enduseradmincred");
  z->ldap_basedn = ConfigCopy("local.ugldapbasedn");
  z->dcroot = ConfigCopy("service.dcroot");
  z->dwp_hosttable_basedn = ConfigCopy("service.dwp.hosttable.ldapbasedn");

  z->dbook = 1;
  zradm_reset_aces(z);
  z->categories = TerminatedArray();
  z->others = TerminatedArray();

  z->dwp_mode = 0;
  if (config_get_switch(Cache(), "service.dwp.enable", 0)) {
    z->dwp_enabled = 1;
    z->dwp_mode = 2;
  }
  const char* cld = config_get_string(Cache(), "caldb.cld.type", "local");
  if (cld != nullptr && strcasecmp(cld, "directory") == 0) {
    z->ldap_cld = 1;
    z->dwp_mode = z->dwp_enabled ? 3 : 1;
  }
  if (z->server_host == nullptr || z->categories == nullptr || z->others == nullptr) {
    zradm_uninit(&z);
    return 0;
  }
  *handle = z;
  return 1;
}

OVK_EXPORT void zradm_uninit(zradm_handle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  zradm_handle* z = *handle;
  zradm_exit_ldap(z);
  zradm_vdomain_uninit(z);
  for (char** f : {&z->host, &z->selector2, &z->service, &z->rada_domain, &z->ldap_host,
                   &z->ldap_binddn, &z->ldap_passwd, &z->server_host, &z->server_admin,
                   &z->server_passwd, &z->user_id, &z->client_address, &z->session_id,
                   &z->hosted_domain, &z->ldap_basedn, &z->dcroot, &z->dwp_hosttable_basedn,
                   &z->calid, &z->owner, &z->owner_full_name, &z->charset, &z->langcode,
                   &z->email, &z->name, &z->description, &z->ace_text, &z->resource_owner,
                   &z->calendar_owner, &z->mapping_path, &z->config_path, &z->entry_calid,
                   &z->entry_preflang, &z->entry_cn, &z->entry_mail, &z->entry_givenname,
                   &z->entry_surname, &z->entry_password, &z->entry_dwphost,
                   &z->entry_domain_names, &z->entry_partition, &z->vd_domain,
                   &z->vd_username, &z->vd_resourcename, &z->sched_uid}) {
    free(*f);
  }
  FreeAces(z);
  FreeArray(&z->categories);
  FreeArray(&z->others);
  if (z->calprops != nullptr) caldb_FreeCalProps(&z->calprops);
  if (z->mapping != nullptr) {
    PL_HashTableEnumerateEntries(z->mapping, FreeMappingEntry, nullptr);
    PL_HashTableDestroy(z->mapping);
  }
  CloseFile(&z->error_fd);
  CloseFile(&z->dryrun_fd);
  CloseFile(&z->mapping_fd);
  CloseFile(&z->config_fd);
  free(z);
  *handle = nullptr;
}

// ---- Plain accessors --------------------------------------------------------

OVK_EXPORT void zradm_set_verbose(zradm_handle* z, int v) { z->verbose = v; }
OVK_EXPORT int zradm_get_verbose(zradm_handle* z) { return z->verbose; }
OVK_EXPORT void zradm_set_quiet(zradm_handle* z, int v) { z->quiet = v; }
OVK_EXPORT int zradm_get_quiet(zradm_handle* z) { return z->quiet; }
OVK_EXPORT void zradm_set_mode(zradm_handle* z, int v) { z->mode = v; }
OVK_EXPORT void zradm_set_mode_on(zradm_handle* z, int bits) { z->mode |= bits; }
OVK_EXPORT void zradm_set_mode_off(zradm_handle* z, int bits) { z->mode &= ~bits; }
OVK_EXPORT int zradm_get_mode(zradm_handle* z) { return z->mode; }
OVK_EXPORT void zradm_set_ldapobject(zradm_handle* z, int v) { z->ldapobject = v; }
OVK_EXPORT int zradm_get_ldapobject(zradm_handle* z) { return z->ldapobject; }
OVK_EXPORT void zradm_set_object(zradm_handle* z, int v) { z->object = v; }
OVK_EXPORT void zradm_set_object_on(zradm_handle* z, int bits) { z->object |= bits; }
OVK_EXPORT void zradm_set_object_off(zradm_handle* z, int bits) { z->object &= ~bits; }
OVK_EXPORT int zradm_get_object(zradm_handle* z) { return z->object; }

OVK_EXPORT void zradm_set_ovk(zradm_handle* z, int selector, const char* text) {
  switch (selector) {
    case 1: Replace(&z->host, text); break;
    case 2: Replace(&z->selector2, text); break;
    case 3: Replace(&z->service, text); break;
    case 4: Replace(&z->rada_domain, text); break;
    case 5:
      if (text != nullptr) z->admin_port = atoi(text);
      break;
    default: break;
  }
}

OVK_EXPORT const char* zradm_get_ovk(zradm_handle* z, int selector) {
  switch (selector) {
    case 1: return z->host;
    case 2: return z->selector2;
    case 3: return z->service;
    case 4: return z->rada_domain;
    default: return nullptr;
  }
}

OVK_EXPORT int zradm_get_ovk_port(zradm_handle* z, int selector) {
  return selector == 5 ? z->admin_port : 0;
}

namespace {
struct Remote {
  char** host;
  char** admin;
  char** passwd;
  int* port;
};
bool RemoteOf(zradm_handle* z, int selector, Remote* r) {
  if (selector == 1) {
    *r = {&z->ldap_host, &z->ldap_binddn, &z->ldap_passwd, &z->ldap_port};
    return true;
  }
  if (selector == 2) {
    *r = {&z->server_host, &z->server_admin, &z->server_passwd, &z->server_port};
    return true;
  }
  return false;
}
}  // namespace

OVK_EXPORT void zradm_set_remote(zradm_handle* z, int selector, const char* host) {
  Remote r;
  if (RemoteOf(z, selector, &r)) Replace(r.host, host);
}
OVK_EXPORT const char* zradm_get_remote(zradm_handle* z, int selector) {
  Remote r;
  return RemoteOf(z, selector, &r) ? *r.host : nullptr;
}
OVK_EXPORT void zradm_set_remote_admin(zradm_handle* z, int selector, const char* user) {
  Remote r;
  if (RemoteOf(z, selector, &r)) Replace(r.admin, user);
}
OVK_EXPORT const char* zradm_get_remote_admin(zradm_handle* z, int selector) {
  Remote r;
  return RemoteOf(z, selector, &r) ? *r.admin : nullptr;
}
OVK_EXPORT void zradm_set_remote_passwd(zradm_handle* z, int selector, const char* password) {
  Remote r;
  if (RemoteOf(z, selector, &r)) Replace(r.passwd, password);
}
OVK_EXPORT const char* zradm_get_remote_passwd(zradm_handle* z, int selector) {
  Remote r;
  return RemoteOf(z, selector, &r) ? *r.passwd : nullptr;
}
OVK_EXPORT void zradm_set_remote_port(zradm_handle* z, int selector, const char* port) {
  Remote r;
  if (port != nullptr && RemoteOf(z, selector, &r)) *r.port = atoi(port);
}
OVK_EXPORT void zradm_set_remote_port_int32(zradm_handle* z, int selector, int32_t port) {
  Remote r;
  if (RemoteOf(z, selector, &r)) *r.port = port;
}
OVK_EXPORT int32_t zradm_get_remote_port(zradm_handle* z, int selector) {
  Remote r;
  return RemoteOf(z, selector, &r) ? *r.port : 0;
}

OVK_EXPORT void zradm_set_user(zradm_handle* z, int selector, const char* text) {
  if (selector == 1) Replace(&z->user_id, text);
  if (selector == 2) Replace(&z->client_address, text);
  if (selector == 3) Replace(&z->session_id, text);
}
OVK_EXPORT const char* zradm_get_user(zradm_handle* z, int selector) {
  if (selector == 1) return z->user_id;
  if (selector == 2) return z->client_address;
  if (selector == 3) return z->session_id;
  return nullptr;
}

#define ZRADM_TEXT_FIELD(setter, getter, field)                                       \
  OVK_EXPORT void setter(zradm_handle* z, const char* text) { Replace(&z->field, text); } \
  OVK_EXPORT const char* getter(zradm_handle* z) { return z->field; }

ZRADM_TEXT_FIELD(zradm_set_domain, zradm_get_domain, hosted_domain)
ZRADM_TEXT_FIELD(zradm_set_calid, zradm_get_calid, calid)
ZRADM_TEXT_FIELD(zradm_set_owner, zradm_get_owner, owner)
ZRADM_TEXT_FIELD(zradm_set_owner_full_name, zradm_get_owner_full_name, owner_full_name)
ZRADM_TEXT_FIELD(zradm_set_charset, zradm_get_charset, charset)
ZRADM_TEXT_FIELD(zradm_set_langcode, zradm_get_langcode, langcode)
ZRADM_TEXT_FIELD(zradm_set_email, zradm_get_email, email)
ZRADM_TEXT_FIELD(zradm_set_description, zradm_get_description, description)
ZRADM_TEXT_FIELD(zradm_set_name, zradm_get_name, name)
ZRADM_TEXT_FIELD(zradm_set_calname, zradm_get_calname, name)
ZRADM_TEXT_FIELD(zradm_set_resourceowner, zradm_get_resourceowner, resource_owner)
ZRADM_TEXT_FIELD(zradm_set_calendarowner, zradm_get_calendarowner, calendar_owner)

OVK_EXPORT int zradm_get_dbook(zradm_handle* z) { return z->dbook; }
OVK_EXPORT void zradm_set_allOwner(zradm_handle* z, int v) { z->all_owners = v; }
OVK_EXPORT int zradm_get_allOwner(zradm_handle* z) { return z->all_owners; }

OVK_EXPORT struct CALDB_CALPROPS* zradm_get_calprops(zradm_handle* z) { return z->calprops; }
OVK_EXPORT void zradm_set_calprops(zradm_handle* z, struct CALDB_CALPROPS* record) {
  if (z->calprops != nullptr && z->calprops != record) caldb_FreeCalProps(&z->calprops);
  z->calprops = record;
}
OVK_EXPORT void zradm_free_calprops(zradm_handle* z) {
  if (z->calprops != nullptr) caldb_FreeCalProps(&z->calprops);
  z->calprops = nullptr;
}

OVK_EXPORT int zradm_comp_get_type(zradm_handle* z) { return z->comp_type; }
OVK_EXPORT time_t zradm_comp_get_starttime(zradm_handle* z) { return z->starttime; }
OVK_EXPORT time_t zradm_comp_get_endtime(zradm_handle* z) { return z->endtime; }

OVK_EXPORT int zradm_is_ldap_cld(zradm_handle* z) { return z->ldap_cld; }
OVK_EXPORT void zradm_set_ldap_cld_migration(zradm_handle* z) { z->ldap_cld_migration = 1; }
OVK_EXPORT int zradm_is_ldap_cld_migration(zradm_handle* z) { return z->ldap_cld_migration; }

OVK_EXPORT int zradm_cldvd_create_hashtable(zradm_handle* z) {
  if (z->mapping == nullptr)
    z->mapping = PL_NewHashTable(kMappingBuckets, PL_HashString, PL_CompareStrings,
                                 PL_CompareStrings, nullptr, nullptr);
  return z->mapping != nullptr ? 1 : 0;
}
OVK_EXPORT PLHashTable* zradm_cldvd_get_hashtable(zradm_handle* z) { return z->mapping; }

OVK_EXPORT void zradm_set_ovksubscribed(zradm_handle* z, int v) { z->ovksubscribed = v; }
OVK_EXPORT int zradm_get_ovksubscribed(zradm_handle* z) { return z->ovksubscribed; }
OVK_EXPORT unsigned int zradm_get_calendar_count(zradm_handle* z) { return z->calendar_count; }

// ---- Argument parsers -------------------------------------------------------

OVK_EXPORT int zradm_set_dbook(zradm_handle* z, const char* word) {
  if (word == nullptr) return 0;
  int value;
  if (strcasecmp(word, "yes") == 0) {
    value = 1;
  } else if (strcasecmp(word, "no") == 0) {
    value = 0;
  } else {
    return 0;
  }
  z->dbook_given = 1;
  z->dbook = value;
  return 1;
}

OVK_EXPORT int zradm_set_aces(zradm_handle* z, const char* text) {
  z->aces_given = 1;
  FreeAces(z);
  if (text == nullptr || text[0] == '\0') {
    z->aces_empty = 1;
    return 1;
  }
  z->aces_empty = 0;
  array_t* pieces = nullptr;
  if (cal_parseutil_get_semicolon_array(text, &pieces) != 0 || pieces == nullptr) return 0;
  acl_create_ace_list(pieces, &z->aces);
  bool ok = z->aces != nullptr && array_count(z->aces) == array_count(pieces);
  array_free_and_destroy(&pieces);
  if (!ok) FreeAces(z);
  return ok ? 1 : 0;
}

OVK_EXPORT const char* zradm_get_aces(zradm_handle* z) {
  free(z->ace_text);
  z->ace_text = nullptr;
  if (z->aces == nullptr || array_count(z->aces) == 0) return nullptr;
  std::string joined;
  for (unsigned int i = 0; i < array_count(z->aces); i++) {
    char* text = nullptr;
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(z->aces, i));
    if (acl_ACE_to_string(ace, &text) != 0 || text == nullptr) continue;
    if (!joined.empty()) joined += ';';
    joined += text;
    free(text);
  }
  z->ace_text = strdup(joined.c_str());
  return z->ace_text;
}

OVK_EXPORT int zradm_reset_aces(zradm_handle* z) {
  FreeAces(z);
  return ac_getDefaultACL(&z->aces, z->user_id) == 0 ? 1 : 0;
}

OVK_EXPORT int zradm_set_categories(zradm_handle* z, const char* text) {
  FreeArray(&z->categories);
  z->categories = array_new();
  if (z->categories == nullptr) return 0;
  if (text != nullptr && text[0] != '\0') AppendPieces(z->categories, text);
  array_append(z->categories, nullptr);
  return 1;
}

OVK_EXPORT int zradm_set_other(zradm_handle* z, char* text) {
  FreeArray(&z->others);
  z->others = array_new();
  if (z->others == nullptr) return 0;
  if (text != nullptr && text[0] != '\0') {
    char* start = text;
    for (char* p = text;; p++) {
      bool end = *p == '\0';
      if (*p == ' ' || end) {
        *p = '\0';
        array_append(z->others, QualifiedOther(z, start));
        if (end) break;
        start = p + 1;
      }
    }
  }
  array_append(z->others, nullptr);
  return 1;
}

OVK_EXPORT int zradm_comp_set_type(zradm_handle* z, const char* word) {
  if (word == nullptr) return 0;
  if (strcasecmp(word, "event") == 0) {
    z->comp_type = 1;
  } else if (strcasecmp(word, "task") == 0) {
    z->comp_type = 2;
  } else {
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_comp_set_starttime(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->starttime);
}
OVK_EXPORT int zradm_comp_set_endtime(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->endtime);
}

}  // extern "C"
