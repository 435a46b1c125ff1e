/*
 * libdirlink: login ids. A login id is a caller-provided fixed-size object holding
 * copies of its texts (valid as long as the object). Conventions: ovk_vdom.h.
 *
 * Rules: before ovk_loginid_prime has succeeded, or with service.virtualdomain.support
 * off, the whole login text is the uid and there is no domain (legacy rule). With it
 * on, the text is split at the first configured separator (service.loginseparator,
 * "@" always tried last) into uid and domain; a text without a separator gets the
 * domain argument or service.defaultdomain.
 *
 * A login whose full form would exceed OVK_LOGINID_MAX characters is refused with -1
 * and leaves the object cleared; it is never cut.
 */
#ifndef OVK_LOGINID_H
#define OVK_LOGINID_H

#include <stddef.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define OVK_LOGINID_MAX 128

typedef struct ovkLoginId {
  char fullLogin[OVK_LOGINID_MAX + 1]; /* uid "@" domain, or the login text (legacy) */
  char uidBuffer[OVK_LOGINID_MAX + 1]; /* the full login with its "@" ended: uid, domain */
  char password[OVK_LOGINID_MAX + 1];
  char* pFullLogin;
  char* pUid;
  char* pDomain; /* NULL under the legacy rule */
  char* pPassword;
  int defaultDomainFlag; /* 100: domain is the default domain (and legacy); else 101 */
} ovkLoginId;

/* 0, or 132 when virtual domains are on and service.defaultdomain is unset (the part
 * then stays unprimed and the next call reads again). Only the first success reads. */
OVK_EXPORT int ovk_loginid_prime(void);
/* Re-reads the default domain and the separators (not the switch). */
OVK_EXPORT void vko_loginid_config_refresh(void);

/* 0, 101 (missing lid or login), 134 (canonicalisation failed), -1 (too long). password,
 * domain and separators may be NULL; domain and separators apply to the virtual-domain
 * rule only. */
OVK_EXPORT int ovk_loginid_init(ovkLoginId* lid, const char* login, const char* password,
                                const char* domain, const char* separators);
/* The two parsing rules ovk_loginid_init chooses between (legacy: uid only, no domain;
 * virtual domain: uid and domain split at the first separator). Same results. */
OVK_EXPORT int ovk_loginid_parse_legacy_login(ovkLoginId* lid, const char* login,
                                              const char* password);
OVK_EXPORT int ovk_loginid_parse_vd_login(ovkLoginId* lid, const char* login,
                                          const char* password, const char* domain,
                                          const char* separators);
OVK_EXPORT ovkLoginId* ovk_loginid_new(const char* login, const char* password,
                                       const char* domain, const char* separators, int* err);
OVK_EXPORT void ovk_loginid_clear(ovkLoginId* lid);
OVK_EXPORT void ovk_loginid_free(ovkLoginId** lid);

OVK_EXPORT const char* ovk_loginid_get_loginid(const ovkLoginId* lid);
OVK_EXPORT const char* ovk_loginid_get_uid(const ovkLoginId* lid);
OVK_EXPORT const char* ovk_loginid_get_domain(const ovkLoginId* lid);
OVK_EXPORT const char* ovk_loginid_get_password(const ovkLoginId* lid);

/* A new copy of the full login of text parsed with the defaults; NULL on failure. */
OVK_EXPORT char* ovk_loginid_get_allocated_loginid(const char* text);
/* 100 when text holds one of the configured separators, else 101. */
OVK_EXPORT int ovk_loginid_fully_qualified(const char* text);

/* 10 equal, 11 different or missing; ASCII case ignored. */
OVK_EXPORT int ovk_loginid_cmp_login_full(const ovkLoginId* a, const ovkLoginId* b);
OVK_EXPORT int ovk_loginid_cmp_login_uid(const ovkLoginId* a, const ovkLoginId* b);
OVK_EXPORT int ovk_loginid_cmp_login_domain(const ovkLoginId* a, const ovkLoginId* b);
OVK_EXPORT int ovk_loginid_cmp_lid_full(const ovkLoginId* lid, const char* text);
OVK_EXPORT int ovk_loginid_cmp_lid_uid(const ovkLoginId* lid, const char* text);
OVK_EXPORT int ovk_loginid_cmp_lid_domain(const ovkLoginId* lid, const char* text);

/* Zeroes size bytes of dst; when text is shorter than size - 2 writes format (as
 * "%s%c") filled with text and ch, else ch followed by as much of text as fits before
 * the last byte. 0, or -1 when dst, format or text is NULL or size is below 2. */
OVK_EXPORT int ovkCalid_copySeparators(char* dst, size_t size, const char* format,
                                       const char* text, char ch);

OVK_END_C

#endif
