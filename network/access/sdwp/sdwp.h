/*
 * libledgerwire: the server side of the database wire protocol (DWP) inside ledgerd.
 * ledgerd hands each DWP request to its handler with the request's session (or none)
 * attached; the handler checks the protocol version and the session, lets the local
 * store run the operation (caldb_GetSerializedData) and writes a complete "bin/dwp"
 * reply: the body "20", the status in six characters ("%6d"), the command's count
 * fields and the store's payload, then the header block.
 *
 * Statuses besides the store's codes: -1 login refused, 1000 no valid session, 2000
 * protocol version missing or not "1.0.0".
 *
 * Conventions: every handler takes the engine's request (not NULL) and returns 0
 * after writing its reply. Only the login and the version command run without a
 * session. sdwp_init, sdwp_refresh and sdwp_close run during ledgerd's start-up,
 * refresh and shutdown; the handlers on its dispatcher threads, many at a time.
 */
#ifndef LEDGERWIRE_SDWP_H
#define LEDGERWIRE_SDWP_H

#include "ovk_api.h"
#include "prot.h"
#include "webengine.h"

OVK_BEGIN_C

/* The DWP protocol version a request's iVersion must equal. */
#define SDWP_VERSION "1.0.0"

#define SDWP_STATUS_LOGIN_REFUSED (-1)
#define SDWP_STATUS_NO_SESSION 1000
#define SDWP_STATUS_VERSION 2000

/* Opens the calendar database and reads caldb.dwp.md5; a database that cannot be
 * opened ends the process with 70. 0. */
OVK_EXPORT int sdwp_init(void);
/* The store reloads its preferences; caldb.dwp.md5 is read again. */
OVK_EXPORT void sdwp_refresh(void);
/* Closes the calendar database. */
OVK_EXPORT void sdwp_close(void);

/* ---- Commands ------------------------------------------------------------ */

/* Checks user and password against service.dwp.admin.userid and .cred (read anew);
 * on success opens a session, makes it the request's and answers its hidden id.
 * A refused login answers -1 after 2 seconds. -1 without a reply when no session
 * object can be made. */
OVK_EXPORT int sdwp_login(http_request* request);
OVK_EXPORT int sdwp_readcalprops(http_request* request);
OVK_EXPORT int sdwp_deletecalprops(http_request* request);
OVK_EXPORT int sdwp_readcomponent(http_request* request);
OVK_EXPORT int sdwp_querycomponents(http_request* request);
OVK_EXPORT int sdwp_querycalendars(http_request* request);
OVK_EXPORT int sdwp_searchcalprops(http_request* request);
OVK_EXPORT int sdwp_querydeletelogentries(http_request* request);
OVK_EXPORT int sdwp_getservertime(http_request* request);
/* POST commands: body is the request body (length bytes; NULL or 0 when none),
 * borrowed for the call. */
OVK_EXPORT int sdwp_writecalprops(http_request* request, char* body, int length);
OVK_EXPORT int sdwp_writecomponent(http_request* request, char* body, int length);
OVK_EXPORT int sdwp_deletecomponent(http_request* request, char* body, int length);
/* method is the request's method word; "HEAD" answers headers only. */
OVK_EXPORT int sdwp_version(http_request* request, const char* method);

/* ---- Reply pieces ---------------------------------------------------------- */

/* 0 when the request's iVersion is "1.0.0", else 2000 (logged). */
OVK_EXPORT int sdwp_checkversion(http_request* request);
/* Writes the head-only reply of status with HTTP status 200, then waits 2 seconds
 * before the reply goes out. 0. */
OVK_EXPORT int sdwp_fail_login(http_request* request, int status);
/* Writes the first two bytes of text to the reply body. */
OVK_EXPORT void sdwp_print_version(http_request* request, const char* text);
/* Writes n as "%6d" to the reply body, cut to six characters. */
OVK_EXPORT void sdwp_print_integer(http_request* request, int n);
/* The XML reply head, and the error-number element with the XML tail. */
OVK_EXPORT void sdwp_begin_print(protstream* stream);
OVK_EXPORT void sdwp_end_print(protstream* stream, int error);

OVK_END_C

#endif
