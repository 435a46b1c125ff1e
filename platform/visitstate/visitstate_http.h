/*
 * libvisitstate: the connection callbacks that every daemon over the HTTP engine
 * gives it, on the session that its request callbacks attached to the request.
 */
#ifndef VISITSTATE_HTTP_H
#define VISITSTATE_HTTP_H

#include "ovk_api.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

/* I/O complete: gives back the request's session (when marked in use) to table and
 * clears the request's session pointer. 0. */
OVK_EXPORT int session_http_iocomplete(session_table* table, http_request* request);
/* Close: writes the disconnect record of the request's session to the connection log
 * (when the output stream has one) and closes it; releases the SSL state, keeping an
 * SSL session without a user from being resumed. 0. */
OVK_EXPORT int session_http_close(http_request* request);

OVK_END_C

#endif
