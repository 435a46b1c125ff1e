// Calendar ids: user, domain, local name and display name.

#include "ovk_calid.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calargs.h"
#include "internal/dirlink_internal.h"
#include "ovk_loginid.h"
#include "ovk_vdom.h"

namespace dirlink {
namespace {

// Splits calendar ids of the form user@domain:local$display into parts and rebuilds them in a
// normal form. Parse serves the init calls in two passes: the first finds the parts and may add a
// domain, the second splits the completed text again so that the part pointers lie in the object
// itself. The process-wide settings below, handed out by ovkCalid_prime, decide whether a missing
// domain is filled in. The check and create calls use the same parser and compare the result with
// an owner's login.
bool sVirtualDomainSupport = false;
char* sOvkCalidDefaultDomain = nullptr;
bool sInitOnce = false;

constexpr size_t kMax = OVK_CALID_MAX;

bool Completes() { return sInitOnce && sVirtualDomainSupport; }

// Points the parts into the working text. complete: a missing domain becomes
// domain (which may lie outside the object until the second pass).
void AssignParts(ovkCalid* c, bool complete, const char* domain) {
  c->pUser = c->workText;
  c->pFullCalid = c->fullCalid;
  // The three separators are located before a terminator is written, because strchr stops at the
  // first NUL and would miss the later ones.
  char* at = strchr(c->workText, '@');
  char* colon = strchr(c->workText, ':');
  char* dollar = strchr(c->workText, '$');
  if (at) {
    *at = '\0';
    c->pDomain = at + 1;
  } else if (complete && Completes()) {
    c->pDomain = const_cast<char*>(domain ? domain : sOvkCalidDefaultDomain);
  }
  if (colon) {
    *colon = '\0';
    c->pLocalName = colon + 1;
  }
  if (dollar) {
    *dollar = '\0';
    c->pDisplayName = dollar + 1;
  }
  free(c->fullUserid);
  // For "jo@" the domain is empty, so the full user id is plain "jo" without a trailing at sign.
  if (*c->pUser && !Empty(c->pDomain))
    c->fullUserid = Dup(std::string(c->pUser) + "@" + c->pDomain);
  else
    c->fullUserid = Dup(c->pUser);
}

int Parse(ovkCalid* c, const char* text, bool complete, const char* domain) {
  if (!c || Empty(text)) return 101;
  free(c->fullUserid);
  memset(c, 0, sizeof *c);
  // Never cut: two long ids must not become one.
  if (strlen(text) > kMax) return OVK_VDOM_FAILURE;
  strcpy(c->workText, text);
  AssignParts(c, complete, domain);

  std::string db = c->pUser;
  if (c->pDomain) db += std::string("@") + c->pDomain;
  if (c->pLocalName) db += std::string(":") + c->pLocalName;
  std::string full = db;
  if (c->pDisplayName) full += std::string("$") + c->pDisplayName;
  // Measured again because a filled-in domain can push a text that fitted past the limit.
  if (full.size() > kMax || !c->fullUserid) {
    ovkCalid_clear(c);
    return OVK_VDOM_FAILURE;
  }
  strcpy(c->dbCalid, db.c_str());
  strcpy(c->fullCalid, full.c_str());

  // The first pass left NULs in workText and perhaps a domain pointer into the settings or the
  // caller's text. Splitting the completed string anew frees the object from both, so a later
  // config refresh does not change it.
  memset(c->workText, 0, sizeof c->workText);
  strcpy(c->workText, c->fullCalid);
  c->pDomain = c->pLocalName = c->pDisplayName = nullptr;
  AssignParts(c, false, nullptr);
  if (!c->fullUserid) {
    ovkCalid_clear(c);
    return 108;
  }
  return 0;
}

}  // namespace
}  // namespace dirlink

using namespace dirlink;

extern "C" {

int ovkCalid_prime(void) {
  return PrimeIdLayer(&sInitOnce, &sVirtualDomainSupport, ovkCalid_config_refresh, &sOvkCalidDefaultDomain);
}

void ovkCalid_config_refresh(void) { Assign(&sOvkCalidDefaultDomain, CfgStr("service.defaultdomain")); }

ovkCalid* ovkCalid_new(const char* text, int* err) {
  auto* c = static_cast<ovkCalid*>(calloc(1, sizeof(ovkCalid)));
  if (!c) {
    if (err) *err = 108;
    return nullptr;
  }
  int rc = ovkCalid_init(c, text);
  if (err) *err = rc;
  if (rc != 0) ovkCalid_free(&c);
  return c;
}

void ovkCalid_free(ovkCalid** c) {
  if (!c || !*c) return;
  ovkCalid_clear(*c);
  free(*c);
  *c = nullptr;
}

int ovkCalid_init(ovkCalid* c, const char* text) {
  if (!c || Empty(text)) return 101;
  // Wiping first lets c be raw memory. An object that still holds an id needs ovkCalid_clear or
  // ovkCalid_reInit instead, or its fullUserid leaks.
  memset(c, 0, sizeof *c);
  return ovkCalid_reInit(c, text, 1);
}

int ovkCalid_reInit(ovkCalid* c, const char* text, int completeDomain) {
  return Parse(c, text, completeDomain != 0, nullptr);
}

int ovkCalid_initWithDomainOnly(ovkCalid* c, const char* domain, const char* text) {
  if (!c) return 101;
  memset(c, 0, sizeof *c);
  if (Empty(text) || (Completes() && !domain)) return 101;
  return Parse(c, text, true, domain);
}

void ovkCalid_clear(ovkCalid* c) {
  if (!c) return;
  free(c->fullUserid);
  memset(c, 0, sizeof *c);
}

const char* ovkCalid_get_userid(const ovkCalid* c) { return c ? c->pUser : nullptr; }
const char* ovkCalid_get_fullUserid(const ovkCalid* c) { return c ? c->fullUserid : nullptr; }
const char* ovkCalid_get_domain(const ovkCalid* c) { return c ? c->pDomain : nullptr; }
const char* ovkCalid_get_localName(const ovkCalid* c) { return c ? c->pLocalName : nullptr; }
const char* ovkCalid_get_displayName(const ovkCalid* c) { return c ? c->pDisplayName : nullptr; }
const char* ovkCalid_get_fullCalid(const ovkCalid* c) { return c ? c->pFullCalid : nullptr; }
// dbCalid is an array inside the object and so cannot be null itself; pUser tells whether an id is
// held.
const char* ovkCalid_get_dbCalid(const ovkCalid* c) { return c && c->pUser ? c->dbCalid : nullptr; }

char* ovkCalid_get_allocated_dbCalid(const char* text) {
  ovkCalid c;
  if (ovkCalid_init(&c, text) != 0) return nullptr;
  char* out = Dup(c.pFullCalid);
  ovkCalid_clear(&c);
  return out;
}

int ovkCalid_isFullyQualified(const char* text) {
  return text && strchr(text, '@') ? OVK_VDOM_YES : OVK_VDOM_NO;
}

int ovkCalid_validCalid(const char* text, const char* owner) {
  if (!text) return 101;
  if (!cal_parseutil_isValidCalid(text)) return 159;
  const char* at = strchr(text, '@');
  if (at && strchr(at + 1, '@')) return 160;
  if (!at && Completes()) return 161;
  ovkCalid tmp;
  memset(&tmp, 0, sizeof tmp);
  int rc = ovkCalid_reInit(&tmp, text, 0);
  if (rc != 0) return rc;
  if (!owner || !tmp.fullUserid || strcasecmp(tmp.fullUserid, owner) == 0) rc = 0;
  else
    rc = tmp.pLocalName ? 162 : 163;
  ovkCalid_clear(&tmp);
  return rc;
}

int ovkCalid_create(ovkCalid* c, const char* ownerLogin, const char* text, const char* domain) {
  if (!c || !text || !ownerLogin) return 101;
  memset(c, 0, sizeof *c);
  ovkLoginId owner;
  int rc = ovk_loginid_init(&owner, ownerLogin, nullptr, domain, nullptr);
  if (rc != 0) return rc;
  rc = ovkCalid_validCalid(text, ovk_loginid_get_loginid(&owner));
  std::string chosen;
  if (rc == 0) {
    chosen = text;
  } else if (rc == 161 || rc == 163) {
    chosen = std::string(ovk_loginid_get_loginid(&owner)) + ":" + text;
    if (chosen.size() > kMax) return OVK_VDOM_FAILURE;
  } else {
    return rc;
  }
  rc = ovkCalid_init(c, chosen.c_str());
  if (rc != 0) ovkCalid_clear(c);
  return rc;
}

int ovkCalid_constructCalid(ovkCalid* c, const char* login, const char* name) {
  if (!c || !login) return 101;
  ovkLoginId lid;
  int rc = ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  std::string text = ovk_loginid_get_loginid(&lid);
  if (name) text += std::string(":") + name;
  return ovkCalid_init(c, text.c_str());
}

}  // extern "C"
