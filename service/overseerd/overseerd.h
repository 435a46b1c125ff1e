/*
 * overseerd: the administration daemon (service "admin", one process). It hosts the
 * scheduling engine's worker, the store's server-alarm and delete-log purge threads
 * (each on its switch), the service-response and disk-usage monitors with their
 * warning mail (monitors.h) and, with service.admin.port.enable on, an HTTP listener
 * for the administration requests.
 *
 * Start-up and shutdown run single-threaded; the request callbacks run on the
 * dispatcher's threads; service_ctrl runs on the service frame's signal path.
 */
#ifndef OVERSEERD_H
#define OVERSEERD_H

#include "ovk_api.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

typedef struct CALDB_EXTERNAL_INFO_QUERY CALDB_EXTERNAL_INFO_QUERY;

/* ---- Life of the process ---------------------------------------------------- */

OVK_EXPORT int real_main(int argc, char** argv);
/* The service frame's control callback: 1 stop, 4 refresh. 0. */
OVK_EXPORT int service_ctrl(int code);
/* Re-reads the settings; the engine's refresh callback. */
OVK_EXPORT void overseerd_refresh(void);
/* The option pass: 0, 64 after -h, 1 for an unknown option or a missing value. */
OVK_EXPORT int overseerd_parse_commandline(int argc, char** argv, const char* options);
/* Writes the usage text to standard error. */
OVK_EXPORT void overseerd_usage(void);
/* Creates the "adminstat" counter set. 0. */
OVK_EXPORT int overseerd_session_init(void);
/* The dispatcher's work function: runs a refresh asked for while no engine runs. */
OVK_EXPORT void overseerd_work(void* unused);

/* ---- Request callbacks ---------------------------------------------------------- */

OVK_EXPORT int overseerd_connect_cb(http_request* request);
OVK_EXPORT int overseerd_get_cb(http_request* request, char* path);
OVK_EXPORT int overseerd_post_cb(http_request* request, char* path, char* body, int length,
                                 int raw);
OVK_EXPORT int overseerd_iocomplete_cb(http_request* request);
OVK_EXPORT int overseerd_close_cb(http_request* request);
OVK_EXPORT void overseerd_session_data_cb(session_context* session);
/* The session of key (or of the request's "id" argument), marked in use; NULL. */
OVK_EXPORT session_context* overseerd_session_get(http_request* request, const char* key);

/* ---- Alarm queries ---------------------------------------------------------------- */

/* Kind 1 (the user's preferred language): 0 with query->pResult a copy of the value (left
 * as it was when the user has none), or the directory's error; -1 for any other kind. */
OVK_EXPORT int zradm_HandleAlarmQueries(CALDB_EXTERNAL_INFO_QUERY* query);
/* The alarm queries' directory pool: one attempt (0 or -1), the attempt with retries,
 * and its release. */
OVK_EXPORT int Admin_LdPool_InitInternal(void);
OVK_EXPORT int Admin_LdPool_Init(void);
/* Makes the calendar calid of a directory user who has not signed in yet, as his first
 * sign-in would: 0 made, -1 not (no such user, not his own calendar, no directory). */
OVK_EXPORT int overseerd_make_user_calendar(const char* calid);
OVK_EXPORT void Admin_LdPool_Exit(void);

OVK_END_C

#endif
