/*
 * libmgmtwire: the RADA server inside overseerd. overseerd hands it every request
 * whose path holds ".rada", with the session of the request's "id" argument attached.
 * The caller must be a site administrator: through an administrator session, or
 * through the credentials "admin" and "cred" of the request, which are read only from
 * the body of a POST (application/x-www-form-urlencoded) or from an "Authorization:
 * Basic" header, never from a URL query, and never logged. Only "/calendar.rada" with
 * mode "delete", by POST, does work.
 *
 * Requests run on overseerd's dispatcher threads; init and uninit during its
 * single-threaded start-up and shutdown.
 */
#ifndef MGMTWIRE_RADA_H
#define MGMTWIRE_RADA_H

#include "array.h"
#include "ovk_api.h"
#include "prot.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

struct dbut_handle;

typedef struct zradm_handle zradm_handle;

/* Creates the "campstat" counters; sets numRequests to 0; nothing. */
OVK_EXPORT void rada_server_init(void);
OVK_EXPORT void rada_initcounters(void);
OVK_EXPORT void rada_server_uninit(void);

/* The request entry: 1 when the reply was produced, 0 when the path is not served. */
OVK_EXPORT int rada_server(http_request* request, const char* path);

/* 1 for an administrator session, 2 for an administrator authenticated by this
 * request, 0 otherwise (the reply is then a 401, possibly deferred). *charset and *user
 * are set for kinds 1 and 2. */
OVK_EXPORT int rada_check_loginadmin(http_request* request, const char** charset,
                                     session_user** user);
/* Logs the administrator of the request's credentials in: 0 with the session attached
 * to the request, -1 (failure counted, reply 401 deferred by 2 seconds). */
OVK_EXPORT int rada_login(http_request* request, int print);
OVK_EXPORT int rada_finish_login(http_request* request, const char* userid, const char* method,
                                 const char* message, int print);
/* Counts a failed login and defers the request's 401 by 2 seconds. */
OVK_EXPORT void rada_fail_login(http_request* request);
OVK_EXPORT void rada_user_context(session_user* user, const char* userid, uint32_t address);
OVK_EXPORT void rada_logout(http_request* request, const char* charset, session_user* user,
                            int print);
/* The login domain of the request's Host header, or NULL; with virtual domains off
 * always NULL. */
OVK_EXPORT const char* rada_domain_from_url(http_request* request);

OVK_EXPORT void rada_begin_print(protstream* stream);
OVK_EXPORT void rada_end_print(protstream* stream, int error);

OVK_EXPORT int rada_process_calendar(http_request* request, const char* charset,
                                     session_user* user, int kind);
/* 1 when the arguments suit the context's mode, else 0 (the refusal printed). */
OVK_EXPORT int rada_process_options(http_request* request, zradm_handle* context);
/* 0 when the calendars were deleted, else 1. An owner the directory lists no calendar
 * for loses the calendars the database names him primary owner of. */
OVK_EXPORT int rada_process_delete(http_request* request, zradm_handle* context,
                                   struct dbut_handle* database);
/* Deletes the calendars the directory lists as the context owner's, each result
 * printed on the context's output: 0 all deleted, 1 the directory names none, -1 no
 * context or database, or a deletion failed. */
/* The database ids of the calendars the owner's directory entry lists as owned
 * ("ovkCalendarOwned"), copies in a new array (strarray_free_and_destroy); NULL
 * without context, database, directory or values. */
OVK_EXPORT array_t* rada_calendar_getOwnedList(zradm_handle* context, struct dbut_handle* database,
                                               const char* owner);
OVK_EXPORT int rada_calendar_delete_byowner(zradm_handle* context, struct dbut_handle* database);

OVK_END_C

#endif
