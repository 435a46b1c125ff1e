/*
 * libdirlink: calendar ids. user ["@" domain] [":" local name] ["$" display name].
 * An ovkCalid is a caller-provided fixed-size object (or from ovkCalid_new); its part
 * texts are borrowed from it. Conventions: ovk_vdom.h.
 *
 * With service.virtualdomain.support on (read by ovkCalid_prime; without priming no
 * domain is ever added) a calendar id without a domain is completed with the default
 * domain. The database form is the id without its display name, the full form the id
 * with it. A text or a form longer than OVK_CALID_MAX characters is refused with -1
 * and leaves the object cleared; it is never cut.
 */
#ifndef OVK_CALID_H
#define OVK_CALID_H

#include "ovk_api.h"

OVK_BEGIN_C

#define OVK_CALID_MAX 127

typedef struct ovkCalid {
  char workText[OVK_CALID_MAX + 1]; /* the full form, cut into its parts */
  char dbCalid[OVK_CALID_MAX + 1];
  char fullCalid[OVK_CALID_MAX + 1];
  char* pUser;
  char* pDomain;
  char* pLocalName;
  char* pDisplayName;
  char* pFullCalid;
  char* fullUserid; /* owned: user "@" domain, or a copy of the user part */
} ovkCalid;

/* 0, or 132 when virtual domains are on without service.defaultdomain (unprimed). */
OVK_EXPORT int ovkCalid_prime(void);
/* Releases and re-reads the default domain. */
OVK_EXPORT void ovkCalid_config_refresh(void);

OVK_EXPORT ovkCalid* ovkCalid_new(const char* text, int* err);
OVK_EXPORT void ovkCalid_free(ovkCalid** c);
/* 0, 101 (missing object, missing or empty text) or -1 (too long). */
OVK_EXPORT int ovkCalid_init(ovkCalid* c, const char* text);
OVK_EXPORT int ovkCalid_reInit(ovkCalid* c, const char* text, int completeDomain);
/* As ovkCalid_init, completing with domain in place of the default domain; 101 also
 * when virtual domains are on and domain is NULL. */
OVK_EXPORT int ovkCalid_initWithDomainOnly(ovkCalid* c, const char* domain, const char* text);
OVK_EXPORT void ovkCalid_clear(ovkCalid* c);

OVK_EXPORT const char* ovkCalid_get_userid(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_fullUserid(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_domain(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_localName(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_displayName(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_fullCalid(const ovkCalid* c);
OVK_EXPORT const char* ovkCalid_get_dbCalid(const ovkCalid* c);

/* A new copy of the full form (display name included) of the parsed text; NULL when
 * parsing fails. */
OVK_EXPORT char* ovkCalid_get_allocated_dbCalid(const char* text);
/* 100 when text holds "@", else 101. */
OVK_EXPORT int ovkCalid_isFullyQualified(const char* text);
/* 0 when text is a valid calendar id of owner (owner may be NULL), else 101, 159-163
 * or a parse code. */
OVK_EXPORT int ovkCalid_validCalid(const char* text, const char* owner);
/* Builds the calendar id text names for ownerLogin (parsed with domain): text itself
 * when valid for the owner, else the owner's full login, ":" and text. */
OVK_EXPORT int ovkCalid_create(ovkCalid* c, const char* ownerLogin, const char* text,
                               const char* domain);
/* The calendar id login ":" name, or the login alone when name is NULL. */
OVK_EXPORT int ovkCalid_constructCalid(ovkCalid* c, const char* login, const char* name);

OVK_END_C

#endif
