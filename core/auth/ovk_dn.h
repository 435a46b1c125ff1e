/*
 * libdirlink: distinguished names as plain text. RDNs are separated by every ","
 * (no escaping is recognised) and blanks stay where they stand. Conventions:
 * ovk_vdom.h. An ovkDn is provided by the caller; ovkDn_free clears it and sets the
 * pointer to NULL without releasing its storage.
 */
#ifndef OVK_DN_H
#define OVK_DN_H

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct ovkRdn {
  char* workText; /* the RDN with its first "=" ended */
  char* rdnText;  /* the whole RDN */
  char* name;     /* into workText */
  char* value;    /* into workText, after the "=" */
} ovkRdn;

typedef struct ovkDn {
  array_t* rdns; /* of ovkRdn*, leftmost first */
  char* fullDn;
  int partialCursor;
  int suffixCount;
  int suffixDone;
} ovkDn;

OVK_EXPORT ovkRdn* ovkRdn_new(const char* text, int* err);
/* 0, 101, 158 (no "=") or 108. */
OVK_EXPORT int ovkRdn_init(ovkRdn* rdn, const char* text);
OVK_EXPORT void ovkRdn_clear(ovkRdn* rdn);
OVK_EXPORT void ovkRdn_free(ovkRdn** rdn);
OVK_EXPORT const char* ovkRdn_getRdn(const ovkRdn* rdn);
OVK_EXPORT const char* ovkRdn_getAttributeName(const ovkRdn* rdn);
OVK_EXPORT const char* ovkRdn_getValue(const ovkRdn* rdn);

/* 0, 101, 158 (an RDN without "=") or 108; the object is cleared on failure. */
OVK_EXPORT int ovkDn_init(ovkDn* dn, const char* text);
OVK_EXPORT void ovkDn_clear(ovkDn* dn);
OVK_EXPORT void ovkDn_free(ovkDn** dn);
/* The full DN; restarts the partial walk with the full DN as its first element. */
OVK_EXPORT const char* ovkDn_getFullDn(ovkDn* dn);
/* The DN without its first RDN, then without its first two, ...; NULL at the end. */
OVK_EXPORT const char* ovkDn_getNextPartialDn(ovkDn* dn);
/* The last RDN, the last two, ... up to the whole DN; NULL at the end. */
OVK_EXPORT const char* ovkDn_readSuffixFirst(ovkDn* dn);
OVK_EXPORT const char* ovkDn_readSuffixNext(ovkDn* dn);
OVK_EXPORT const char* ovkDn_getFirstRdnValue(const ovkDn* dn);
/* New text: "o=" value "," for every RDN but the last, then the last RDN whole; NULL
 * for a single RDN. */
OVK_EXPORT char* ovkDn_convertDnToOrganizations(const ovkDn* dn);
/* Removes every white-space character in place. */
OVK_EXPORT void ovkDn_squeezeString(char* text);

OVK_END_C

#endif
