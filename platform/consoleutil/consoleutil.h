/*
 * libconsoleutil: where the administration server keeps its directory settings.
 *
 * The settings live in "<configdir>/adm.conf", a file in the configuration-file
 * format with the options ldaphost, ldapport, ldapbasedn (the configuration
 * directory) and ugldapurl, ugldapbinddn, ugldapbindcred (the administration group's
 * user directory). The file is read once, by admldapBuildInfo; the handle is then
 * read-only and may be shared between threads.
 *
 * Conventions: texts are NUL-terminated; returned "char *" texts are new and belong
 * to the caller (free()); NULL means "not set".
 */
#ifndef CONSOLEUTIL_H
#define CONSOLEUTIL_H

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct AdmldapInfo AdmldapInfo;

/* Records the server root of the administration server's files; 0, or -1 for a NULL
 * or empty root. */
OVK_EXPORT int ADMUTIL_InitSimple(const char* serverroot);
/* The settings of the configuration directory configdir. NULL when adm.conf cannot be
 * read; *out_error (may be NULL) is 0, or the errno of the failed read. Release with
 * destroyAdmldap. */
OVK_EXPORT AdmldapInfo* admldapBuildInfo(const char* configdir, int* out_error);
OVK_EXPORT char* admldapGetHost(AdmldapInfo* info);
/* The port, 389 when none is set. */
OVK_EXPORT int admldapGetPort(AdmldapInfo* info);
OVK_EXPORT char* admldapGetBaseDN(AdmldapInfo* info);
/* The user directory's LDAP URL, bind DN and bind credentials (each out-parameter
 * may be NULL; unset ones become NULL). 0, or -1 when no URL is set. */
OVK_EXPORT int admldapGetAdmGrpUserDirectory(AdmldapInfo* info, char** out_url,
                                             char** out_binddn, char** out_bindcred);
/* NULL is accepted. */
OVK_EXPORT void destroyAdmldap(AdmldapInfo* info);

OVK_END_C

#endif
