/* libpagecmds: the web-interface command entry of the HTTP front end.
 *
 * Each "/command.shtml" request gets a CBUserStat, the page is built into the request's
 * body stream by the page layer, and the reply headers are written here. Texts are
 * NUL-terminated; a request's session is the one the front end found for it. */
#ifndef PAGECMDS_H
#define PAGECMDS_H

#include "ovk_api.h"
#include "pageview.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

/* raw: 1 when the body is one the engine did not turn into arguments (a multipart form),
 * with body and length; 0 for a GET or a urlencoded form. 0, or -1 when the record cannot
 * be allocated (the engine then answers). */
OVK_EXPORT int shtml_command(http_request* request, int raw, char* body, int length);
/* The header block of an interface page or export, into the request's header stream. */
OVK_EXPORT void shtml_printit(http_request* request, int export_flag, int logout,
                              const char* content_type);
/* The start address of the web interface after a login: "/command.shtml?view=..." with
 * the hidden session id (not for "anonymous"), the date, and the calendar, group and
 * zone, each URL-encoded. Caller frees it with free(); NULL when memory runs out. */
OVK_EXPORT char* shtml_get_login_url(http_request* request, const char* unused,
                                     const char* user_id, const char* calid, const char* group,
                                     const char* default_view);
/* Frees a record and everything it owns; NULL is ignored. */
OVK_EXPORT void statptr_b_gone(CBUserStat* user);
/* The session's access store (its data). */
OVK_EXPORT ac_store* shtml_helper_set_acstore(session_context* session);
/* 0; no effect. */
OVK_EXPORT int shtml_login(http_request* request, session_context* session,
                           const char* user_id);

OVK_END_C

#endif
