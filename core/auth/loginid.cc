// Login ids: uid and, with virtual domains, domain.

#include "ovk_loginid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal/dirlink_internal.h"
#include "ovk_vdom.h"
#include "verifypass.h"

namespace dirlink {
namespace {

bool sVirtualDomainSupport = false;
char* ovkLoginDefaultDomain = nullptr;
char* ovkLoginSeparators = nullptr;
bool sInitOnce = false;

constexpr size_t kMax = OVK_LOGINID_MAX;
constexpr size_t kSeparatorsMax = 127;

void CopyPassword(ovkLoginId* lid, const char* password) {
  if (password && *password && strlen(password) <= kMax) {
    strcpy(lid->password, password);
    lid->pPassword = lid->password;
  }
}

int ParseLegacy(ovkLoginId* lid, const char* login, const char* password) {
  if (strlen(login) > kMax) return OVK_VDOM_FAILURE;
  strcpy(lid->fullLogin, login);
  strcpy(lid->uidBuffer, login);
  lid->pFullLogin = lid->fullLogin;
  lid->pUid = lid->uidBuffer;
  lid->pDomain = nullptr;
  CopyPassword(lid, password);
  lid->defaultDomainFlag = OVK_VDOM_YES;
  return 0;
}

int ParseVirtual(ovkLoginId* lid, const char* login, const char* password, const char* domain,
                 const char* separators) {
  std::string seps = separators ? separators : (ovkLoginSeparators ? ovkLoginSeparators : "");
  if (seps.size() >= kSeparatorsMax) seps.resize(kSeparatorsMax - 1);
  seps += '@';
  if (!domain) domain = ovkLoginDefaultDomain ? ovkLoginDefaultDomain : "";

  std::string canon;
  if (!CanonicalLogin(login, &canon)) return 134;

  std::string full;
  size_t at = std::string::npos;
  for (char sep : seps) {
    at = canon.find(sep);
    if (at != std::string::npos) break;
  }
  if (at != std::string::npos)
    full = canon.substr(0, at) + "@" + canon.substr(at + 1);
  else
    full = canon + "@" + domain;
  // Never cut: two long logins must not become one.
  if (full.size() > kMax) return OVK_VDOM_FAILURE;

  strcpy(lid->fullLogin, full.c_str());
  strcpy(lid->uidBuffer, full.c_str());
  lid->pFullLogin = lid->fullLogin;
  lid->pUid = lid->uidBuffer;
  char* sep = strchr(lid->uidBuffer, '@');
  *sep = '\0';
  lid->pDomain = sep + 1;
  lid->defaultDomainFlag = ovk_vdom_strcasecmp(lid->pDomain, ovkLoginDefaultDomain) == OVK_VDOM_EQUAL
                               ? OVK_VDOM_YES
                               : OVK_VDOM_NO;
  CopyPassword(lid, password);
  return 0;
}

int CompareTexts(const char* a, const char* b) { return ovk_vdom_strcasecmp(a, b); }

}  // namespace

bool CanonicalLogin(const char* login, std::string* out) {
  if (!login) return false;
  const char* canonical = auth_canonifyid(login, 0);
  if (!canonical) return false;
  out->assign(canonical);
  return true;
}

}  // namespace dirlink

using namespace dirlink;

extern "C" {

int ovk_loginid_prime(void) {
  return PrimeIdLayer(&sInitOnce, &sVirtualDomainSupport, vko_loginid_config_refresh, &ovkLoginDefaultDomain);
}

void vko_loginid_config_refresh(void) {
  Assign(&ovkLoginDefaultDomain, CfgStr("service.defaultdomain"));
  Assign(&ovkLoginSeparators, CfgStr("service.loginseparator", "@"));
}

int ovk_loginid_parse_legacy_login(ovkLoginId* lid, const char* login, const char* password) {
  if (lid) ovk_loginid_clear(lid);
  if (!lid || !login) return 101;
  int rc = ParseLegacy(lid, login, password);
  if (rc != 0) ovk_loginid_clear(lid);
  return rc;
}

int ovk_loginid_parse_vd_login(ovkLoginId* lid, const char* login, const char* password,
                               const char* domain, const char* separators) {
  if (lid) ovk_loginid_clear(lid);
  if (!lid || !login) return 101;
  int rc;
  try {
    rc = ParseVirtual(lid, login, password, domain, separators);
  } catch (...) {
    rc = 108;
  }
  if (rc != 0) ovk_loginid_clear(lid);
  return rc;
}

int ovk_loginid_init(ovkLoginId* lid, const char* login, const char* password,
                     const char* domain, const char* separators) {
  return sInitOnce && sVirtualDomainSupport
             ? ovk_loginid_parse_vd_login(lid, login, password, domain, separators)
             : ovk_loginid_parse_legacy_login(lid, login, password);
}

ovkLoginId* ovk_loginid_new(const char* login, const char* password, const char* domain,
                            const char* separators, int* err) {
  auto* lid = static_cast<ovkLoginId*>(calloc(1, sizeof(ovkLoginId)));
  if (!lid) {
    if (err) *err = 108;
    return nullptr;
  }
  int rc = ovk_loginid_init(lid, login, password, domain, separators);
  if (err) *err = rc;
  if (rc != 0) ovk_loginid_free(&lid);
  return lid;
}

void ovk_loginid_clear(ovkLoginId* lid) {
  if (!lid) return;
  memset(lid, 0, sizeof *lid);
  lid->defaultDomainFlag = OVK_VDOM_NO;
}

void ovk_loginid_free(ovkLoginId** lid) {
  if (!lid || !*lid) return;
  ovk_loginid_clear(*lid);
  free(*lid);
  *lid = nullptr;
}

const char* ovk_loginid_get_loginid(const ovkLoginId* lid) { return lid ? lid->pFullLogin : nullptr; }
const char* ovk_loginid_get_uid(const ovkLoginId* lid) { return lid ? lid->pUid : nullptr; }
const char* ovk_loginid_get_domain(const ovkLoginId* lid) { return lid ? lid->pDomain : nullptr; }
const char* ovk_loginid_get_password(const ovkLoginId* lid) {
  return lid ? lid->pPassword : nullptr;
}

char* ovk_loginid_get_allocated_loginid(const char* text) {
  ovkLoginId lid;
  if (ovk_loginid_init(&lid, text, nullptr, nullptr, nullptr) != 0) return nullptr;
  return Dup(lid.pFullLogin);
}

int ovk_loginid_fully_qualified(const char* text) {
  if (!text || Empty(ovkLoginSeparators)) return OVK_VDOM_NO;
  return strpbrk(text, ovkLoginSeparators) ? OVK_VDOM_YES : OVK_VDOM_NO;
}

int ovk_loginid_cmp_login_full(const ovkLoginId* a, const ovkLoginId* b) {
  return a && b ? CompareTexts(a->pFullLogin, b->pFullLogin) : OVK_VDOM_DIFFERENT;
}
int ovk_loginid_cmp_login_uid(const ovkLoginId* a, const ovkLoginId* b) {
  return a && b ? CompareTexts(a->pUid, b->pUid) : OVK_VDOM_DIFFERENT;
}
int ovk_loginid_cmp_login_domain(const ovkLoginId* a, const ovkLoginId* b) {
  return a && b ? CompareTexts(a->pDomain, b->pDomain) : OVK_VDOM_DIFFERENT;
}
int ovk_loginid_cmp_lid_full(const ovkLoginId* lid, const char* text) {
  return lid ? CompareTexts(lid->pFullLogin, text) : OVK_VDOM_DIFFERENT;
}
int ovk_loginid_cmp_lid_uid(const ovkLoginId* lid, const char* text) {
  return lid ? CompareTexts(lid->pUid, text) : OVK_VDOM_DIFFERENT;
}
int ovk_loginid_cmp_lid_domain(const ovkLoginId* lid, const char* text) {
  return lid ? CompareTexts(lid->pDomain, text) : OVK_VDOM_DIFFERENT;
}

int ovkCalid_copySeparators(char* dst, size_t size, const char* format, const char* text,
                            char ch) {
  if (!dst || !format || !text || size < 2) return -1;
  memset(dst, 0, size);
  if (strlen(text) + 2 < size) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(dst, size, format, text, ch);
#pragma GCC diagnostic pop
  } else {
    dst[0] = ch;
    strncpy(dst + 1, text, size - 2);
  }
  return 0;
}

}  // extern "C"
