/*
 * webfrontd: the HTTP service daemon (service "http"). A master process binds the
 * listening sockets and starts worker processes (the same program with -0) that
 * inherit them; every process serves requests on the threads of its dispatcher.
 *
 * The operations below are the program's own: start-up and shutdown, the command
 * line, the request callbacks it gives the HTTP engine, the session lookup, the
 * command log, the anonymous session and the directory pools. They run in one
 * process; the callbacks on the dispatcher's threads, the rest during single-threaded
 * start-up and shutdown unless stated.
 */
#ifndef WEBFRONTD_H
#define WEBFRONTD_H

#include "ldappool.h"
#include "ovk_api.h"
#include "passport.h"
#include "qzlog.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

/* ---- Life of a process ---------------------------------------------------- */

OVK_EXPORT int real_main(int argc, char** argv);
/* The service frame's control callback (signal context): 1 stop, 4 refresh. */
OVK_EXPORT int service_ctrl(int code);
/* Re-reads the settings; the engine's refresh callback. */
OVK_EXPORT void webfrontd_refresh(void);
/* First option pass: only -0 (worker) is acted on. 0. */
OVK_EXPORT int webfrontd_set_slave(int argc, char** argv, const char* options);
/* Second option pass: every option. 0. */
OVK_EXPORT int webfrontd_parse_commandline(int argc, char** argv, const char* options);
/* Recovers the calendar database when -8 asked for it. */
OVK_EXPORT void recover_caldb(void);
/* Prints the usage text and ends the process with 64. */
OVK_EXPORT void usage(void) __attribute__((noreturn));
/* The "sessstat" counters handed to the session table. */
OVK_EXPORT void sessstat_init(void);

/* ---- Request callbacks ------------------------------------------------------ */

OVK_EXPORT int webfrontd_connect_cb(http_request* request);
OVK_EXPORT int webfrontd_get_cb(http_request* request, char* path);
OVK_EXPORT int webfrontd_post_cb(http_request* request, char* path, char* body, int length,
                                 int raw);
OVK_EXPORT int webfrontd_iocomplete_cb(http_request* request);
/* The head of a POST whose body has a limit of its own (http_head_fn): the WCAP layer
 * may answer it before the body is read. */
OVK_EXPORT int webfrontd_head_cb(http_request* request, char* path);
OVK_EXPORT int webfrontd_close_cb(http_request* request);
/* 1 for "/ping.wcap", "/login.wcap", "/logout.wcap" and "/version.wcap", else 0. */
OVK_EXPORT int IsAllowedAnyPort(http_request* request, const char* path);
/* The request's session (marked in use), the anonymous session, or NULL. */
OVK_EXPORT session_context* webfrontd_session_get(http_request* request, const char* hidden_id,
                                                  const char* body, int length, int raw,
                                                  int check_timeout);
OVK_EXPORT void arg_charsetconv(http_request* request);
OVK_EXPORT void webfrontd_qzlog_commands(qzlog_handle* log, http_request* request, int shtml,
                                         int is_get, const char* path);
/* The arguments joined with "&" into *text (caller frees; NULL without arguments). 0,
 * or -1 when memory runs out. */
OVK_EXPORT int get_ctx_as_string(http_request* request, char** text);
OVK_EXPORT void http_session_data_cb(session_context* session);
OVK_EXPORT void webfrontd_helper_deleteUserAttachmentDirectory(session_context* session);
OVK_EXPORT void anonymous_session_init(void);
OVK_EXPORT void anonymous_session_uninit(void);

/* ---- Single sign-on ------------------------------------------------------------ */

/* 1 when single sign-on produced the reply for the (non-WCAP) path, else 0. */
OVK_EXPORT int webfrontd_get_sso(http_request* request, const char* path);
/* The in-house single-sign-on context of the request's cookies (sso_free_ctx), or NULL
 * when the settings or the Cookie header are missing. */
OVK_EXPORT sso_ctx* cal_sso_setup(http_request* request);
/* Copy of the value of "sso.<appid>.url" (ssocb_free_verify_url), or NULL. */
OVK_EXPORT char* cal_ssocb_get_verify_url(sso_env* env, void* arg, const char* appid);
/* The user of a session of this server that is bound to no other client address
 * (sso_free_user_info), or NULL. */
OVK_EXPORT sso_user_info* cal_ssocb_check_session(sso_env* env, const char* session_id,
                                                  const char* address);

/* ---- Directory pools ---------------------------------------------------------- */

/* One attempt each: 0, or -1 (logged at Warning). */
OVK_EXPORT int UG_LdPool_InitInternal(void);
OVK_EXPORT int Lookup_LdPool_InitInternal(void);
OVK_EXPORT int MailLookup_LdPool_InitInternal(void);
/* The attempt, retried every service.ldapretryinterval seconds for up to
 * service.ldapmaxretryinterval seconds. 0, or -1. */
OVK_EXPORT int UG_LdPool_Init(void);
OVK_EXPORT int Lookup_LdPool_Init(void);
OVK_EXPORT int MailLookup_LdPool_Init(void);
OVK_EXPORT void UG_LdPool_Exit(void);
OVK_EXPORT void Lookup_LdPool_Exit(void);
OVK_EXPORT void MailLookup_LdPool_Exit(void);
/* Makes pool the user-group pool and hands it to its users. */
OVK_EXPORT void webfrontd_assign_ug_ldpool(LdPoolCtx* pool);
/* Creates the lookup pools (when their hosts are set) and hands them out; 78-fatal on
 * failure. */
OVK_EXPORT void webfrontd_assign_lookup_ldpools(void);

OVK_END_C

#endif
