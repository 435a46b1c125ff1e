/*
 * libwireshared: what the WCAP handlers and the web-interface command entry share:
 * the administration (user-group) LDAP pool, the logout of a request's session, the
 * appearance and settings preferences of a session's access store, and the renewal of
 * a session's store after the user's directory entry changed.
 *
 * Conventions: strings are NUL-terminated UTF-8; NULL arguments are accepted where a
 * function says so and otherwise do nothing. The pool is set during single-threaded
 * start-up; everything else runs on a request's thread for that request's own
 * session, which is in use while the request runs.
 */
#ifndef WIRESHARED_H
#define WIRESHARED_H

#include "acstore.h"
#include "ldappool.h"
#include "ovk_api.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

struct userattr_result;

/* The administration pool; NULL until set. Borrowed: the setter's caller owns it. */
OVK_EXPORT LdPoolCtx* Get_Access_admin_ldpool(void);
/* Sets the administration pool; the first argument is not used. Retained. */
OVK_EXPORT void Access_set_ldpool(void* unused, LdPoolCtx* pool);

/* Deletes the request's session from the session table by its user-session record;
 * nothing without a request or a session. 0. */
OVK_EXPORT int access_logout(http_request* request);

/* Fills the store's appearance and settings records from the user's preference
 * attributes, read in the session language of language_id; both records are filled
 * with NULL members when the user has none or they cannot be read. Returns store
 * (NULL stays NULL). */
OVK_EXPORT ac_store* setup_ac_store_user_appearance_and_settings(ac_store* store,
                                                                 const char* user_id,
                                                                 int language_id);

/* After a login: writes the in-house single-sign-on cookie "<sso.appprefix>-<sso.appid>"
 * with the session's hidden id to the request's header stream, when sso.enable is
 * exactly "1" and both keys are set; domain sso.cookiedomain when set. The cookie is
 * HttpOnly, and Secure over SSL. buffer is not used. */
OVK_EXPORT void print_SSO_cookie(http_request* request, session_context* session, char* buffer);

/* renew_session_context with the user id and record of the session's user session. */
OVK_EXPORT void renew_session(session_context* session);
/* Re-fills the session's access store from the user's directory entry: attributes is
 * a result of userattr_get_all (the caller's, not retained), or NULL to read one over
 * the administration pool. Nothing changes when the session has no store or no
 * attributes can be had. */
OVK_EXPORT void renew_session_context(session_context* session, const char* user_id,
                                      session_user* user_session,
                                      struct userattr_result* attributes);

/* The request arguments ("name=value", count of them) joined with "&" for a log line,
 * every secret left out: the value of each argument whose name contains "password" or
 * "cred" (any case), and inside the change lists add_attrs, del_attrs and set_attrs
 * (items "name=value" separated by ":") the value of each userPassword item; names and
 * "=" stay. Caller frees; NULL when memory runs out. */
OVK_EXPORT char* access_loggable_args(char** args, int count);

/* The hosted domain named by the request's Host header: with service.virtualdomain.support
 * on (a switch, as everywhere else), the header's name (without its port) and then each suffix after a "." that
 * still holds a ".", the first one the hosted-domain map knows. NULL when virtual domains
 * are off, the header is missing, empty or begins with a digit, or nothing qualifies.
 * The text is the calling thread's, valid until its next call. */
OVK_EXPORT const char* access_hosted_domain(http_request* request);

/* The base of the attachment area: service.http.sessiondir.path ("http") under the
 * instance directory unless absolute. Sessions keep their files in its "attachments"
 * directory. The text is the calling thread's, valid until its next call. */
OVK_EXPORT const char* access_attachment_base(void);

OVK_END_C

#endif
