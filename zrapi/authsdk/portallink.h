/*
 * portallink: a portal's way into the web calendar for users it has authenticated
 * itself. For a user id it finds the user's front-end host in the directory (or takes
 * the one given), logs the user in at that host's webfrontd by a WCAP proxy login under
 * an administrator's credentials, and hands back the address the login redirects to:
 * the web interface with the user's new session. The administrator's password travels
 * in the body of a POST, never in a request's address.
 *
 * Conventions: strings are NUL-terminated; results are 0 for success and -1 for
 * failure; nothing is logged. UYXP_Init and UYXP_SetHttpPort run before other
 * threads call UYXP_GenerateLoginURL, which any number of threads may call then.
 */
#ifndef PORTALLINK_H
#define PORTALLINK_H

#include "ovk_api.h"

OVK_BEGIN_C

/* Size of the result buffer of UYXP_GenerateLoginURL: the address and its NUL. */
#define UYXP_URL_SIZE 1024

/* Administrator user id and password are required (copied). Without LDAP host, match
 * attribute or base DN no directory is used, and every call must name the host; else
 * binds to the directory with bind DN and password. */
OVK_EXPORT int UYXP_Init(const char* ldap_host, const char* match_attribute,
                         const char* base_dn, int ldap_port, const char* bind_dn,
                         const char* bind_password, const char* admin_user,
                         const char* admin_password);
/* result (UYXP_URL_SIZE bytes) receives the redirect address of a proxy login of
 * user_id from proxy_address at host (NULL: the user's ovkPreferredHost); empty when
 * the reply had no Location header. -1 when there is no host, it cannot be reached,
 * or the arguments are missing. */
OVK_EXPORT int UYXP_GenerateLoginURL(const char* user_id, const char* proxy_address,
                                     const char* host, char* result);
/* The front ends' HTTP port (default 80). */
/* The proxy login of user_id at host: the address its reply redirects to (empty
 * without one) in result (UYXP_URL_SIZE bytes); 0, or -1 when the host cannot be
 * reached. */
OVK_EXPORT int _UYXP_LookupSessionId(const char* host, const char* user_id,
                                     const char* proxy_address, char* result);
OVK_EXPORT void UYXP_SetHttpPort(int port);
/* "Unknown". */
OVK_EXPORT const char* UYXP_GetVersion(void);
/* Not supported: -1. */
OVK_EXPORT int UYXP_RemoveUser(void);
/* Unbinds from the directory and forgets the settings. 0. */
OVK_EXPORT int UYXP_Shutdown(void);

/* The calling thread's error number. */
OVK_EXPORT int get_errno(void);
OVK_EXPORT void set_errno(int value);

OVK_END_C

#endif
