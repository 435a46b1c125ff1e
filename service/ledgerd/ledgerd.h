/*
 * ledgerd: the back-end database daemon (service "dwp"). It serves the calendars of
 * its host's calendar database to the front ends over the database wire protocol:
 * a master process binds the listening socket (service.dwp.listenaddr, by default
 * 127.0.0.1 only) and starts worker processes (the same program with -0); every
 * process opens the database and serves DWP requests on its dispatcher's threads
 * through the handlers of libledgerwire.
 *
 * The callbacks run on the dispatcher's threads; service_ctrl on the service frame's
 * signal path; everything else during single-threaded start-up and shutdown.
 */
#ifndef LEDGERD_H
#define LEDGERD_H

#include "ovk_api.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

/* ---- Life of a process ---------------------------------------------------- */

OVK_EXPORT int real_main(int argc, char** argv);
/* The service frame's control callback: 1 stop, 4 refresh. 0. */
OVK_EXPORT int service_ctrl(int code);
/* Re-reads the settings; the engine's refresh callback. */
OVK_EXPORT void ledgerd_refresh(void);
/* Acts on every option of the command line. 0. */
OVK_EXPORT int ledgerd_parse_commandline(int argc, char** argv, const char* options);
/* Writes the usage text to standard error and ends the process with 64. */
OVK_EXPORT void ledgerd_usage(void) __attribute__((noreturn));

/* ---- Request callbacks ------------------------------------------------------ */

OVK_EXPORT int ledgerd_connect_cb(http_request* request);
OVK_EXPORT int ledgerd_get_cb(http_request* request, char* path);
OVK_EXPORT int ledgerd_post_cb(http_request* request, char* path, char* body, int length,
                               int raw);
OVK_EXPORT int ledgerd_iocomplete_cb(http_request* request);
OVK_EXPORT int ledgerd_close_cb(http_request* request);
OVK_EXPORT void ledgerd_session_data_cb(session_context* session);
/* The session of id (NULL: the request's "id" argument), marked in use; NULL when
 * there is none. */
OVK_EXPORT session_context* ledgerd_session_get(http_request* request, const char* id);

OVK_END_C

#endif
