/*
 * libprotoverbs: the WCAP command layer of webfrontd. Two dispatchers (wcap_get,
 * wcap_post) check the requested output format and hand each "/<command>.wcap" path
 * to its handler; the handlers read the request's arguments, work on the request's
 * session context and its access store, and write the reply body into the request's
 * body stream and the header block through the HTTP engine's printers.
 *
 * Conventions: strings are NUL-terminated UTF-8; a request is the HTTP engine's, valid
 * for the call; handlers return 0 ("handled") unless stated. WCAP outcomes travel as
 * an error number in the body with HTTP status 200 (401 for refused proxy logins, 302
 * for browser logins). Every handler runs on a dispatcher thread of the engine for its
 * own request; the layer's state is written once by wcap_init, before requests run.
 */
#ifndef PROTOVERBS_WCAP_H
#define PROTOVERBS_WCAP_H

#include <stddef.h>
#include <stdint.h>

#include "acstore.h"
#include "ovk_api.h"
#include "userattr.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

struct cal_compfmt;

/* "password": argument names holding it (any case) are masked in debug logs. */
OVK_EXPORT extern const char* PasswordArgv;
/* "anonymous": the anonymous login name. */
OVK_EXPORT extern const char* ANONYMOUS;

/* ---- Dispatch, start-up, logging ------------------------------------------ */

/* 0 when the request was handled (a command ran, or the format check or the error-80
 * reply to an unknown "/<name>.wcap" or to a command that needs a multipart POST
 * answered), 1 when the path is no WCAP path. Both methods run every command, from
 * the query or the form body. */
OVK_EXPORT int wcap_get(http_request* request, char* path);
/* raw: 0 when the body is handed over unparsed (multipart), else non-zero. */
OVK_EXPORT int wcap_post(http_request* request, char* path, char* body, int length, int raw);
/* 0 when the request may proceed; -1 after writing the error-58 reply. */
OVK_EXPORT int wcap_check_format(http_request* request, const char* path);
/* Retained: the anonymous session context outlives the layer. */
OVK_EXPORT void wcap_init(session_context* anonymous);
OVK_EXPORT void wcap_initcounters(void);
OVK_EXPORT void wcap_close(void);
OVK_EXPORT int wcap_cmd(void);
OVK_EXPORT int wcap_ldap(void);
OVK_EXPORT int wcap_attachment(void);
OVK_EXPORT int wcap_collect(void);
/* args: NULL-terminated "name=value" texts, or NULL. */
OVK_EXPORT void wcap_logFunctionCall(char** args, int level, const char* command);
OVK_EXPORT void wcap_debugPrintArgv(char** args);

/* ---- Reply helpers and error numbers ------------------------------------------ */

OVK_EXPORT int wcap_helper_print_error_msg(protstream* body, const char* fmt_out, int index,
                                           int error_number);
OVK_EXPORT int wcap_helper_print_error_and_headers_only(http_request* request, int error_number,
                                                        const char* user_id, const char* charset,
                                                        const char* fmt_out);
OVK_EXPORT int wcap_print_logout(http_request* request, const char* user_id, int error_number,
                                 int print, const char* fmt_out);
/* The login-failed body (error number 1), then a 2-second pause; no headers. */
OVK_EXPORT int wcap_print_login_failed_contentType(http_request* request, const char* fmt_out);
OVK_EXPORT int wcap_print_login_failed_contentType_helper(http_request* request,
                                                          const char* fmt_out, int flag);
OVK_EXPORT int getSecurityValue(http_request* request);
/* A new 65-byte GUID text; caller frees; NULL when memory runs out. */
OVK_EXPORT char* make_unique_filename(void);
/* Borrowed from the request, or the constant "#FFFFFF". */
OVK_EXPORT const char* bgcolor(http_request* request);

/* ---- Session context ------------------------------------------------------------ */

/* A new context (the caller's until added to the session table), or NULL with *error
 * set to the set-up's error (0 when the context could not be allocated). */
OVK_EXPORT session_context* create_new_session_context(const char* login_id,
                                                       session_user* user_session,
                                                       userattr_result* attributes, int* error);
/* attributes stay the caller's. 0 or an error code. */
OVK_EXPORT int setup_new_session_context(session_context* context, const char* user_id,
                                         session_user* user_session,
                                         userattr_result* attributes);
OVK_EXPORT int configure_user_context_in_session_context(session_context* context,
                                                         const char* login_id,
                                                         const char* language,
                                                         userattr_result* attributes,
                                                         uint32_t client_address);
/* 0, or -1. Creates the default calendar when autoprovisioning allows it. */
OVK_EXPORT int session_get_calprops(ac_store* store, const char* login_id, int language_id);
/* *store receives the context's data (borrowed), NULL without a context. */
OVK_EXPORT void wcap_helper_set_acstore(session_context* context, char** args, ac_store** store);
OVK_EXPORT int wcap_helper_deleteUserAttachmentDirectory(session_context* context,
                                                         const char* base);
OVK_EXPORT int wcap_helper_deleteDirectory(const char* path);

/* ---- Login and logout ----------------------------------------------------------- */

/* mode 0 reads user, password and fmt-out from the arguments; mode 2 (single sign-on)
 * takes user and fmt-out as given and checks no password. token: a reference to an
 * identity-provider token handle that moves into the new session, or NULL. */
OVK_EXPORT int wcap_login(http_request* request, int print, int mode, const char* user,
                          const char* password, const char* fmt_out, void** token);
/* 1 when the user may log in over HTTP; *attributes then holds the caller's result. */
OVK_EXPORT int checkauth(http_request* request, const char* user_id, userattr_result** attributes);
/* A new text with the user's uid ("anonymous" for anonymous logins); caller frees. */
OVK_EXPORT char* wcap_normalizeToUid(const char* login);
/* Borrowed from the request's Host header, or NULL. */
OVK_EXPORT const char* domain_from_url(http_request* request);
OVK_EXPORT int finishlogin(http_request* request, const char* user_id, const char* password,
                           const char* method, const char* message, userattr_result* attributes,
                           int print, const char* calid, int refresh, const char* fmt_out,
                           void** token);
OVK_EXPORT int fail_login(http_request* request, const char* login, int print, int error_code);
OVK_EXPORT int wcap_logout(http_request* request, int print);

/* ---- Component fetch ------------------------------------------------------------ */

/* mode: 0 range, 1 last modification, 6 alarm range, 7 free/busy, 8 attendee errors. */
OVK_EXPORT int wcap_fetchcomponents(http_request* request, int flag, int mode);
OVK_EXPORT int wcap_fetch_deletedcomponents(http_request* request, int command);
/* type: 1 events, 2 todos. */
OVK_EXPORT int wcap_fetchcomponents_by_id(http_request* request, int type);
OVK_EXPORT int wcap_verifycomponents_by_ids(http_request* request, int type);
/* 1 for "event", 2 for "todo", else 3. */
OVK_EXPORT int wcap_helper_getComponentType(const char* text);
/* The OR of the compstate keywords; 0xFFF7FFFF when absent or 0. */
OVK_EXPORT uint32_t getComponentStateFromSemicolonListOfKeywords(const char* text);
/* An optionally signed decimal integer; absent, not a number or negative: 0. */
OVK_EXPORT int getMaxResultsValueOnFetchCommand(const char* text);
/* The list (strings freed with free) with later equal entries removed. */
OVK_EXPORT array_t* removeStringArrayDuplicates(array_t* list);
/* The list without, for each of values, the first entry equal to it in any case
 * (removed entries freed). */
OVK_EXPORT array_t* removeMatchingValues(array_t* list, array_t* values);
/* The list cut to its first n entries (removed entries freed). */
OVK_EXPORT array_t* wcapFreeBusy_shortenStringArray(array_t* list, int n);
/* Free/busy by mail with combine: the calendar ids of every address of mail
 * (";"-separated, looked up as login) are appended to *calids (created when NULL).
 * 0; 1 without calids or mail; 2 when the list cannot be created. */
OVK_EXPORT int wcapFreeBusyByMailIndividual(array_t** calids, const char* mail,
                                            const char* login);
/* Free/busy by mail without combine. Per address of mail: one calendar appends
 * "mailto:<address>" to *calids; a group or several calendars are fetched combined into
 * *results (at most calstore.group.freebusy.maxsize of them) with their errors in
 * *errors; the calendars found are then taken out of *calids. The lists are created when
 * NULL; *results is NULL again when nothing was fetched. 0; 1 for a missing list
 * reference or mail, or no requester with hosted domains; 2, 3, 4 when the calendar,
 * result or error list cannot be created. stream, fmt_out, combine, reserved and mode
 * are not read. */
OVK_EXPORT int wcapFreeBusyByMailCombined(protstream* stream, const char* fmt_out,
                                          const char* dtstart, const char* dtend,
                                          uint32_t states, const char* attendee, int combine,
                                          const char* tzid, ac_store* store, const char* domain,
                                          int max_results, int reserved,
                                          struct cal_compfmt* format, int mode, int type,
                                          int recurring, const char* mail, array_t** calids,
                                          array_t** results, array_t** errors);

/* ---- Component store and delete ----------------------------------------------- */

/* type: 1 events, 2 todos. */
OVK_EXPORT int wcap_storecomponents(http_request* request, int type);
/* type: 1 events, 2 todos, 3 both. */
OVK_EXPORT int wcap_deletecomponents_by_range(http_request* request, int type);
/* type: 1 events, 2 todos. */
OVK_EXPORT int wcap_deletecomponents_by_id(http_request* request, int type);

/* ---- Attachments, import and export ------------------------------------------------ */

/* body, length: the unparsed multipart request body. reply non-zero: write the answer
 * page. Uploaded files are kept under server-made names, readable by the service only. */
OVK_EXPORT int wcap_upload_file(http_request* request, char* body, int length, int reply);
/* headers: the part's header lines; client_name: the scrambled name handed out. The
 * header printer's result. */
OVK_EXPORT int wcap_helper_import_js_output(http_request* request, const char* headers,
                                            unsigned size, const char* client_name);
/* The engine's body limit of the upload and import paths (http_body_limit_fn):
 * service.wcap.import.maxsize bytes for an import (default 128 MiB),
 * service.wcap.upload.maxbytes for an upload (default 32 MiB); their handlers answer
 * an over-long body with a WCAP error naming the limit. 0 for every other path. A
 * user runs at most service.wcap.import.peruser imports at a time (default 1). */
OVK_EXPORT int wcap_body_limit(const char* path, size_t* limit);
/* The head of an import (http_head_fn, the request's session looked up): 1 with the
 * refusal written when the user runs as many imports as allowed already, so that the
 * body is not read; 0 otherwise and for every other path. */
OVK_EXPORT int wcap_head(http_request* request, char* path);
/* The end of a request (served, or its connection closed): gives up what its head
 * kept for it (an import slot whose import did not run). */
OVK_EXPORT void wcap_request_done(http_request* request);
/* Imports the uploaded files named by uniquefilename; each named file is deleted. */
OVK_EXPORT int wcap_write_file(http_request* request);
OVK_EXPORT int wcap_import(http_request* request, char* body, int length);
/* The error-only reply of import, with the attachment size. */
OVK_EXPORT int wcap_print_error(http_request* request, const char* fmt_out, const char* charset,
                                int error_number, int size);
OVK_EXPORT int wcap_export(http_request* request);

/* ---- Calendar management ---------------------------------------------------------- */

OVK_EXPORT int wcap_createcalendar(http_request* request);
OVK_EXPORT int wcap_deletecalendar(http_request* request);
/* subscribe: 1 subscribe_calendars, 0 unsubscribe_calendars. */
OVK_EXPORT int wcap_setSubscribed(http_request* request, int subscribe);
/* list: 0 owned calendars, 1 subscribed calendars. */
OVK_EXPORT int wcap_list_calendars(http_request* request, int list);

/* ---- Server information ----------------------------------------------------------- */

OVK_EXPORT int wcap_ping(http_request* request);
OVK_EXPORT int wcap_check_id(http_request* request);
OVK_EXPORT int wcap_version(http_request* request);
OVK_EXPORT int wcap_gettime(http_request* request);
/* At most 1000 GUIDs per request; needs a logged-in session. */
OVK_EXPORT int wcap_get_guids(http_request* request);
OVK_EXPORT int wcap_get_all_timezones(http_request* request);

OVK_END_C

#endif
