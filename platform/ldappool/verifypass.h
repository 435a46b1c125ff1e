/*
 * libldappool: password verification against the directory, the authentication
 * policy, proxy authorisation, users' base DNs and login canonicalisation.
 *
 * Settings (read by verifypass_init from the process's default configuration cache):
 * the authentication directory local.authldaphost / local.authldapport /
 * local.authldapbasedn / local.authldapbinddn / local.authldapbindcred, each falling
 * back to its local.ugldap* counterpart (and the bind pair to local.enduseradmindn /
 * local.enduseradmincred); with service.virtualdomain.support on, a hosted-domain map
 * over service.dcroot (local.schemaversion 1) or service.schema2root (2), logins of
 * the form uid "@" domain and service.defaultdomain for a bare uid.
 *
 * A password is checked by a simple bind as the user's entry on a connection of its
 * own that follows no referrals; the password is never stored, logged or handed to
 * another server. An empty password is always refused (it would be an unauthenticated
 * bind). The user's entry must pass the authentication policy: neither ovkStatus nor
 * inetUserStatus may be "inactive" or "deleted" (ignoring case).
 *
 * Conventions: messages handed out are constant texts that the caller must not free.
 * Texts returned as new are malloc'ed and freed by the caller. verifypass_init runs
 * during single-threaded start-up; everything else is safe from any thread.
 */
#ifndef LDAPPOOL_VERIFYPASS_H
#define LDAPPOOL_VERIFYPASS_H

#include <ldap.h>
#include <stddef.h>

#include "domainmap.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The login parameters record of the caller (libtoolbox); not read here. */
struct login_params;

/* What a successful check learnt about the user; release with userattrs_free. */
typedef struct userattrs {
  char* uid;    /* the user's id: the entry's uid, "@" and its hosted domain in hosted mode */
  char* dn;     /* the user's entry */
  char* domain; /* the hosted domain, or NULL */
} userattrs;

/* (Re)reads the settings and opens the verifier's connection pool and, in hosted
 * mode, its domain map, replacing those of an earlier call. context is not read.
 * 0; 1 when the directory is not configured; else the LDAP code of the failed
 * connection (the verifier then tries again at its next use). */
OVK_EXPORT int verifypass_init(void* context);

/* 0 when password (length bytes, or NUL-terminated for length -1) is the password of
 * user and the user passes the policy; *attrs_out (when attrs_out is not NULL)
 * receives the user's attributes. Otherwise non-zero with *message_out set (when not
 * NULL) and *attrs_out NULL. params and context are not read. */
OVK_EXPORT int verifypass(const char* user, const struct login_params* params,
                          userattrs** attrs_out, const char* password, int length,
                          void* context, const char** message_out);

/* 0 and in *password_out a new copy of the user's clear-text password (one stored
 * without a "{scheme}" prefix) when the user passes the policy; *attrs (when not NULL)
 * receives the user's attributes. The caller overwrites the copy with zeros and frees
 * it. Otherwise non-zero with a message. vcontext and context are not read. */
OVK_EXPORT int verifypass_getpass(const char* user, void* vcontext, userattrs** attrs,
                                  char** password_out, void* context,
                                  const char** message_out);

/* Tells the verifier that user's password is now password. Passwords are always
 * checked against the directory, so there is nothing to update: 0. */
OVK_EXPORT int verifypass_set(const char* user, const char* password, int length, int flags);

/* The verifier's hosted-domain map (hosted mode), borrowed; NULL when it has none. */
OVK_EXPORT DomainMap* verifypass_get_dmap(void);

/* Frees the record and its texts; NULL is ignored. */
OVK_EXPORT void userattrs_free(userattrs* attrs);

/* 0 when the user of entry (a search result entry) may log in under the policy;
 * *attrs_out (when not NULL) receives the user's attributes. Else non-zero with a
 * message. params and flags are not read. */
OVK_EXPORT int check_authpolicy(const struct login_params* params, userattrs** attrs_out,
                                LDAPMessage* entry, int flags, const char** message_out);

/* 0 when the authenticated user may act as the requested one: the same user
 * (ignoring case) or the site administrator (service.siteadmin.userid); the requested
 * user must exist and pass the policy, and *attrs_out (when not NULL) receives the
 * requested user's attributes. Else non-zero with a message. flags is not read. */
OVK_EXPORT int check_proxyauth(const char* authenticated, const char* requested, int flags,
                               userattrs** attrs_out, const char** message_out);

/* A new text: the base DN of the users of domain (hosted mode; NULL for the default
 * domain), else the authentication base DN. NULL with a message when there is none.
 * flags is not read. */
OVK_EXPORT char* get_domain_basedn(const char* domain, const char** message_out, int flags);

/* The canonical form of the first length bytes of identifier (length 0: up to its
 * NUL): blanks around it dropped. NULL when nothing is left, when it holds a control
 * character or when it is longer than 128 characters. The text lives in a buffer of
 * the calling thread, valid until its next call. */
OVK_EXPORT char* auth_canonifyid(const char* identifier, size_t length);

/* Whether a service-access value (ovkAllowedServiceAccess) lets its entry use protocol:
 * 0 when one of its words (separated by blanks, ",", ";" or "$") names the protocol,
 * ignoring case, which is how disabling an entry bars it; 1 otherwise, also for no
 * value. */
OVK_EXPORT int auth_checkprotocol(const char* value, const char* protocol);

/* A new copy of text (caller frees) with every character that is not printable ASCII
 * shown as '?', for log lines. NULL for NULL or when memory runs out. */
OVK_EXPORT char* beautify_string(const char* text);

/* 1 when the canonical form of login is the site administrator
 * (service.siteadmin.userid, compared ignoring case), else 0. */
OVK_EXPORT int login_is_siteadmin(const char* login);

OVK_END_C

#endif
