// Single sign-on: logins vouched for by the external identity provider or by the
// in-house single sign-on of the site's web applications.
#include <arpa/inet.h>
#include <ldap.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "domainmap.h"
#include "internal/frontend.h"
#include "internal/wcap.h"
#include "ldappool.h"
#include "ovk_loginid.h"
#include "passport_cb.h"
#include "qzlog.h"
#include "signon.h"
#include "torvo_host.h"
#include "webfrontd.h"
#include "wireshared.h"

namespace webfrontd {
namespace {

std::string Str(const char* key) {
  const char* v = config_get_string(config_getdefaultcache(), key, nullptr);
  return v != nullptr ? v : "";
}

// The text between "[" and "]" of the request's peer field.
std::string PeerAddress(const http_request* request) {
  std::string peer = request->peer;
  size_t open = peer.find('[');
  size_t close = peer.find(']', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return peer.substr(open + 1, close - open - 1);
}

// The uid of the entry dn over the user-group pool; "" when it cannot be read (logged).
std::string UidOf(const char* dn) {
  char uid_attr[] = "uid";
  char* attrs[] = {uid_attr, nullptr};
  LDAPMessage* result = nullptr;
  LdPoolCtx* pool = Get_Access_admin_ldpool();
  int rc = LdPool_Search_S(pool, dn, LDAP_SCOPE_BASE, "(objectclass=*)", attrs, 0, &result);
  std::string uid;
  int count = 0;
  LDAPMessage* entry = nullptr;
  struct berval** values = nullptr;
  if (rc != LDAP_SUCCESS) {
    qzlog(nullptr, QZLOG_ERR, "ldap_search_s(%s, %d, (objectclass=\"*\"), 0, ...) failed: %d", dn,
          LDAP_SCOPE_BASE, rc);
  } else if (LdPool_Count_Entries(result, &count), count != 1) {
    qzlog(nullptr, QZLOG_ERR, "Entry count: %d after ldap_search_s for: %s", count, dn);
  } else if (LdPool_First_Entry(result, &entry), entry == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Unable to locate first user entry after ldap_search_s for: %s", dn);
  } else if (LdPool_Get_Values_Len(entry, uid_attr, &values), values == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Error while getting the values resulting of ldap_search_s for: %s",
          dn);
  } else {
    if (values[0] == nullptr || values[0]->bv_len == 0)
      qzlog(nullptr, QZLOG_ERR, "UID resulting of ldap_search_s for: %s is null", dn);
    else
      uid.assign(values[0]->bv_val, values[0]->bv_len);
    ldap_value_free_len(values);
  }
  if (result != nullptr) ldap_msgfree(result);
  return uid;
}

// What one attempt holds, released whatever way it ends.
struct Attempt {
  wj_sso_token token = nullptr;
  DomainHandle* domain_entry = nullptr;
  ~Attempt() {
    wj_sso_destroy_sso_token_handle(token);
    if (domain_entry != nullptr) dmap_release_domain(domain_entry);
  }
};

// The login domain of the principal under virtual domains; "" when there is none
// (logged).
std::string DomainOf(Attempt* a, const char* principal) {
  config_cache* cfg = config_getdefaultcache();
  int err = 0;
  if (ovk_directory_get_domain_entry_by_userdn(ovk_directory_get_pref_global(), principal,
                                               &a->domain_entry, &err) != 1) {
    qzlog(nullptr, QZLOG_ERR, "SSO: locate domain from basedn %s failed: %d", principal, err);
    return config_get_switch(cfg, "local.calendar.sso.wjdomainhack", 0) == 1
               ? Str("service.defaultdomain")
               : "";
  }
  const char* name = dmap_get_canonical_name(a->domain_entry);
  return name != nullptr ? name : "";
}

// The identity provider's flow for a token cookie; 1 when it logged the user in.
int ProviderLogin(http_request* request, const char* cookie) {
  Attempt a;
  wj_status rc = wj_sso_create_sso_token_handle(&a.token, cookie, 1);
  if (rc != WJ_SUCCESS) {
    // The cookie is a bearer token: it stays out of the log.
    qzlog(nullptr, QZLOG_ERR, "create wj_sso_token for a cookie of %zu bytes failed: %s",
          strlen(cookie), wj_status_to_string(rc));
    return 0;
  }
  if (!wj_sso_is_valid_token(a.token)) {
    qzlog(nullptr, QZLOG_INFO, "invalid KT sso cookie from %s", request->peer);
    return 0;
  }
  const char* principal = wj_sso_get_principal(a.token);
  if (principal == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "wj_sso_get_principal failed");
    return 0;
  }
  std::string domain;
  if (config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0) == 1) {
    domain = DomainOf(&a, principal);
    if (domain.empty()) return 0;
  }
  std::string uid = UidOf(principal);
  if (uid.empty()) return 0;
  ovkLoginId lid;
  memset(&lid, 0, sizeof lid);
  std::string login;
  if (ovk_loginid_init(&lid, uid.c_str(), nullptr, domain.empty() ? nullptr : domain.c_str(),
                       nullptr) == 0 &&
      ovk_loginid_get_loginid(&lid) != nullptr)
    login = ovk_loginid_get_loginid(&lid);
  ovk_loginid_clear(&lid);
  if (login.empty()) return 0;
  // A login that succeeds takes the token into its session.
  void* handle = a.token;
  int login_rc = WcapLogin(request, 2, login.c_str(), &handle);
  a.token = static_cast<wj_sso_token>(handle);
  auto* session = static_cast<session_context*>(request->session);
  if (login_rc != 0 || session == nullptr || session == anon_session_ctx) return 0;
  char hidden[SESSION_HIDDEN_ID_SIZE];
  session_hide(session, hidden);
  auto* held = a.token != nullptr ? a.token : static_cast<wj_sso_token>(session->sso_token);
  rc = wj_sso_set_property(held, "ZRSID", hidden);
  if (rc != WJ_SUCCESS) {
    qzlog(nullptr, QZLOG_ERR, "wj_sso_set_property(ZRSID) failed: %s", wj_status_to_string(rc));
    return 0;
  }
  session->sso_time = time(nullptr);
  return 1;
}

// The in-house flow of "/default.html"; 1 when the login handler answered.
int PassportLogin(http_request* request) {
  request->sso = 1;
  sso_ctx* ctx = cal_sso_setup(request);
  if (ctx == nullptr) return 0;
  if (sso_ctx_get_session(ctx) == nullptr) {
    sso_free_ctx(ctx);
    return 0;
  }
  std::string address = PeerAddress(request);
  sso_user_info* info = sso_valid_local_session(ctx, address.c_str());
  if (info == nullptr) info = sso_valid_remote_session(ctx, address.c_str());
  if (info == nullptr) {
    sso_free_ctx(ctx);
    return 0;
  }
  std::string name = info->name != nullptr ? info->name : "";
  name = name.substr(0, name.find('@'));
  WcapLogin(request, 2, name.c_str(), nullptr);
  sso_free_user_info(info);
  sso_free_ctx(ctx);
  return 1;
}

int PassportVerify(http_request* request) {
  sso_ctx* ctx = cal_sso_setup(request);
  if (ctx == nullptr) return 0;
  const char* client = nullptr;
  if (request->nargs > 0 && request->args[0] != nullptr) {
    const char* at = strstr(request->args[0], "client=");
    if (at != nullptr) client = at + strlen("client=");
  }
  char* reply = sso_verifysso_response(ctx, client, request->protocol);
  if (reply != nullptr) prot_printf(request->out->prot, "%s", reply);
  free(reply);
  sso_free_ctx(ctx);
  return 1;
}

}  // namespace
}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

int webfrontd_get_sso(http_request* request, const char* path) {
  if (request == nullptr || path == nullptr) return 0;
  const char* action = Arg(request, "action");
  if (action != nullptr && strcmp(action, "logout") == 0) return 0;
  if (wj_sso_enabled == 1) {
    if (strcmp(path, "/default.html") != 0) return 0;
    char* cookie = get_cookie(request, wj_cookiename);
    if (cookie == nullptr) return 0;
    int rc = ProviderLogin(request, cookie);
    free(cookie);
    return rc;
  }
  if (config_get_switch(config_getdefaultcache(), "sso.enable", 0) != 1) return 0;
  if (strcmp(path, "/default.html") == 0) return PassportLogin(request);
  if (strstr(path, "/VerifySSO") != nullptr) return PassportVerify(request);
  return 0;
}

sso_ctx* cal_sso_setup(http_request* request) {
  std::string prefix = Str("sso.appprefix");
  std::string appid = Str("sso.appid");
  const char* cookie = header_value(request, "Cookie");
  if (prefix.empty() || appid.empty() || cookie == nullptr) return nullptr;
  sso_env* env = sso_new_env(prefix.c_str(), appid.c_str());
  if (env == nullptr) return nullptr;
  std::string domain = Str("sso.cookiedomain");
  if (!domain.empty()) sso_env_set_cookiedomain(env, domain.c_str());
  sso_env_set_singlesignoff(env, Str("sso.singlesignoff") == "true" ? 1 : 0);
  sso_env_set_verify_url_cb(env, cal_ssocb_get_verify_url, ssocb_free_verify_url);
  sso_env_set_query_remote_cb(env, ssocb_query_remote, ssocb_free_query_response);
  sso_env_set_check_session_cb(env, cal_ssocb_check_session);
  int status = 0;
  if (sso_init_env(env, nullptr, &status) == SSO_INCOMPLETE) {
    sso_free_env(env);
    return nullptr;
  }
  sso_ctx* ctx = sso_init_ctx(env, cookie, nullptr);
  sso_free_env(env);
  return ctx;
}

char* cal_ssocb_get_verify_url(sso_env*, void*, const char* appid) {
  if (appid == nullptr || *appid == '\0') return nullptr;
  std::string key = std::string("sso.") + appid + ".url";
  const char* url = config_get_string(config_getdefaultcache(), key.c_str(), nullptr);
  return url != nullptr ? strdup(url) : nullptr;
}

sso_user_info* cal_ssocb_check_session(sso_env*, const char* session_id, const char* address) {
  if (session_id == nullptr) return nullptr;
  session_context* session = session_get_from_key(sessioninst, session_unhide(session_id), nullptr);
  if (session == nullptr) return nullptr;
  session_user* user = session_get_user_session(session);
  if (user == nullptr || (user->ipaddr != 0 && user->ipaddr != inet_addr(address != nullptr ? address : ""))) {
    session_release(sessioninst, session);
    return nullptr;
  }
  std::string text = user->userid;
  if (text.find('@') == std::string::npos) {
    std::string domain = Str("sso.userdomain");
    if (domain.empty() && address != nullptr) {
      torvo_hostbuf buf;
      struct hostent* host = torvo_gethostbyname(address, &buf);
      // A resolver that gives the numeric address back names no domain.
      if (host != nullptr && host->h_name != nullptr && inet_addr(host->h_name) == INADDR_NONE) {
        const char* dot = strchr(host->h_name, '.');
        if (dot != nullptr) domain = dot + 1;
      }
    }
    if (!domain.empty()) text += "@" + domain;
  }
  session_release(sessioninst, session);
  return sso_new_user_info(text.c_str(), "plaintext", session_id, nullptr);
}

}  // extern "C"
