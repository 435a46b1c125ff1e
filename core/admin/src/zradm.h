/*
 * libstewardops: the administration context that every administration tool and every
 * RADA request handler works through, and the service table with the operations that
 * start, stop, check, list and refresh the services of an instance.
 *
 * Conventions: operations return 1 for success (or yes) and 0 for failure (or no),
 * and report their outcome themselves on the context's channels (results on the
 * output channel unless quiet, details only in verbose mode, failures on the error
 * channel). Texts are NUL-terminated UTF-8. Setters copy their text (NULL clears the
 * field); getters return the context's own pointer, valid until the field is set again
 * or the context is released. A context belongs to one thread at a time. Settings are
 * read from the process's default configuration cache.
 */
#ifndef STEWARDOPS_ZRADM_H
#define STEWARDOPS_ZRADM_H

#include <stdarg.h>
#include <stdint.h>
#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct zradm_handle zradm_handle;
struct CALDB_CALPROPS;
struct PLHashTable;
struct PRFileDesc;
struct calhttp_conn;

/* ---- Creation and release ------------------------------------------------- */

/* Creates and fills the context. out and err are the channels: NSPR file descriptors
 * with mode 0 (text converted from UTF-8 to the local character set), protocol streams
 * with mode 1 (text written unchanged); both retained. 1, or 0 when memory runs out
 * (*handle untouched). */
OVK_EXPORT int zradm_init(zradm_handle** handle, void* out, void* err, int mode);
/* Frees the context and everything it holds; sets *handle to NULL. */
OVK_EXPORT void zradm_uninit(zradm_handle** handle);

/* ---- Output (printf-style; the write's result) ---------------------------- */

OVK_EXPORT int zradm_vfprintf(zradm_handle* context, void* channel, const char* format,
                              va_list args);
OVK_EXPORT int zradm_fprintf(zradm_handle* context, void* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
/* Only when verbose is 1 and quiet is 0. */
OVK_EXPORT int zradm_verbose_fprintf(zradm_handle* context, void* channel, const char* format,
                                     ...) __attribute__((format(printf, 3, 4)));
/* Unless quiet is set. */
OVK_EXPORT int zradm_quiet_fprintf(zradm_handle* context, void* channel, const char* format,
                                   ...) __attribute__((format(printf, 3, 4)));
OVK_EXPORT int zradm_print_version(zradm_handle* context, void* channel, const char* build_date,
                                   const char* version);

/* ---- Plain accessors ------------------------------------------------------ */

OVK_EXPORT void zradm_set_verbose(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_verbose(zradm_handle* context);
OVK_EXPORT void zradm_set_quiet(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_quiet(zradm_handle* context);
OVK_EXPORT void zradm_set_mode(zradm_handle* context, int mode);
OVK_EXPORT void zradm_set_mode_on(zradm_handle* context, int bits);
OVK_EXPORT void zradm_set_mode_off(zradm_handle* context, int bits);
OVK_EXPORT int zradm_get_mode(zradm_handle* context);
OVK_EXPORT void zradm_set_ldapobject(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_ldapobject(zradm_handle* context);
OVK_EXPORT void zradm_set_object(zradm_handle* context, int object);
OVK_EXPORT void zradm_set_object_on(zradm_handle* context, int bits);
OVK_EXPORT void zradm_set_object_off(zradm_handle* context, int bits);
OVK_EXPORT int zradm_get_object(zradm_handle* context);

/* Selectors 1 host, 2 spare, 3 service name, 4 domain; 5 the administration port from
 * decimal text (NULL leaves it). Other selectors do nothing and read as NULL or 0. */
OVK_EXPORT void zradm_set_ovk(zradm_handle* context, int selector, const char* text);
OVK_EXPORT const char* zradm_get_ovk(zradm_handle* context, int selector);
OVK_EXPORT int zradm_get_ovk_port(zradm_handle* context, int selector);

/* Selector 1 the directory server, 2 the administered server. */
OVK_EXPORT void zradm_set_remote(zradm_handle* context, int selector, const char* host);
OVK_EXPORT const char* zradm_get_remote(zradm_handle* context, int selector);
OVK_EXPORT void zradm_set_remote_admin(zradm_handle* context, int selector, const char* user);
OVK_EXPORT const char* zradm_get_remote_admin(zradm_handle* context, int selector);
OVK_EXPORT void zradm_set_remote_passwd(zradm_handle* context, int selector, const char* password);
OVK_EXPORT const char* zradm_get_remote_passwd(zradm_handle* context, int selector);
OVK_EXPORT void zradm_set_remote_port(zradm_handle* context, int selector, const char* port);
OVK_EXPORT void zradm_set_remote_port_int32(zradm_handle* context, int selector, int32_t port);
OVK_EXPORT int32_t zradm_get_remote_port(zradm_handle* context, int selector);

/* Selectors 1 user id, 2 client address, 3 session id. */
OVK_EXPORT void zradm_set_user(zradm_handle* context, int selector, const char* text);
OVK_EXPORT const char* zradm_get_user(zradm_handle* context, int selector);

OVK_EXPORT void zradm_set_domain(zradm_handle* context, const char* domain);
OVK_EXPORT const char* zradm_get_domain(zradm_handle* context);
OVK_EXPORT void zradm_set_calid(zradm_handle* context, const char* calid);
OVK_EXPORT const char* zradm_get_calid(zradm_handle* context);
OVK_EXPORT void zradm_set_owner(zradm_handle* context, const char* owner);
OVK_EXPORT const char* zradm_get_owner(zradm_handle* context);
OVK_EXPORT void zradm_set_owner_full_name(zradm_handle* context, const char* owner);
OVK_EXPORT const char* zradm_get_owner_full_name(zradm_handle* context);
OVK_EXPORT void zradm_set_charset(zradm_handle* context, const char* charset);
OVK_EXPORT const char* zradm_get_charset(zradm_handle* context);
OVK_EXPORT void zradm_set_langcode(zradm_handle* context, const char* langcode);
OVK_EXPORT const char* zradm_get_langcode(zradm_handle* context);
OVK_EXPORT void zradm_set_email(zradm_handle* context, const char* email);
OVK_EXPORT const char* zradm_get_email(zradm_handle* context);
OVK_EXPORT void zradm_set_description(zradm_handle* context, const char* description);
OVK_EXPORT const char* zradm_get_description(zradm_handle* context);
/* One field under two names. */
OVK_EXPORT void zradm_set_name(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_name(zradm_handle* context);
OVK_EXPORT void zradm_set_calname(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_calname(zradm_handle* context);

OVK_EXPORT int zradm_get_dbook(zradm_handle* context);
OVK_EXPORT void zradm_set_allOwner(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_allOwner(zradm_handle* context);

/* The calendar property record, owned by the context (released with the core layer's
 * caldb_FreeCalProps). zradm_set_calprops frees the held record first. */
OVK_EXPORT struct CALDB_CALPROPS* zradm_get_calprops(zradm_handle* context);
OVK_EXPORT void zradm_set_calprops(zradm_handle* context, struct CALDB_CALPROPS* record);
OVK_EXPORT void zradm_free_calprops(zradm_handle* context);

OVK_EXPORT int zradm_comp_get_type(zradm_handle* context);
OVK_EXPORT time_t zradm_comp_get_starttime(zradm_handle* context);
OVK_EXPORT time_t zradm_comp_get_endtime(zradm_handle* context);

OVK_EXPORT int zradm_is_ldap_cld(zradm_handle* context);
OVK_EXPORT void zradm_set_ldap_cld_migration(zradm_handle* context);
OVK_EXPORT int zradm_is_ldap_cld_migration(zradm_handle* context);

/* The old-to-new calendar id table (5003 buckets; keys and values owned by the
 * table). create: 1, or 0 when it cannot be made; an existing table is kept. */
OVK_EXPORT int zradm_cldvd_create_hashtable(zradm_handle* context);
OVK_EXPORT struct PLHashTable* zradm_cldvd_get_hashtable(zradm_handle* context);

OVK_EXPORT void zradm_set_ovksubscribed(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_ovksubscribed(zradm_handle* context);
OVK_EXPORT void zradm_set_resourceowner(zradm_handle* context, const char* owner);
OVK_EXPORT const char* zradm_get_resourceowner(zradm_handle* context);
OVK_EXPORT void zradm_set_calendarowner(zradm_handle* context, const char* owner);
OVK_EXPORT const char* zradm_get_calendarowner(zradm_handle* context);
OVK_EXPORT unsigned int zradm_get_calendar_count(zradm_handle* context);

/* ---- Files ---------------------------------------------------------------- */

/* Write-only, created and truncated, mode 0644: 1 when it opened, else 0. */
OVK_EXPORT int zradm_set_error_fd(zradm_handle* context, const char* path);
OVK_EXPORT int zradm_set_dryrun_fd(zradm_handle* context, const char* path);
/* An existing file for reading and writing; the path is kept. 1 or 0. */
OVK_EXPORT int zradm_set_mapping_fd(zradm_handle* context, const char* path);
OVK_EXPORT int zradm_set_config_fd(zradm_handle* context, const char* path);
OVK_EXPORT struct PRFileDesc* zradm_get_dryrun_fd(zradm_handle* context);
OVK_EXPORT void zradm_unset_dryrun_fd(zradm_handle* context);
OVK_EXPORT struct PRFileDesc* zradm_get_mapping_fd(zradm_handle* context);
OVK_EXPORT void zradm_unset_mapping_fd(zradm_handle* context);
OVK_EXPORT const char* zradm_get_config_filename(zradm_handle* context);
/* Loads the mapping file into the mapping table: 0 when the file cannot be opened. */
OVK_EXPORT int zradm_update_mapping_information(zradm_handle* context);

/* ---- Argument parsers (1 accepted, 0 refused) ----------------------------- */

OVK_EXPORT int zradm_set_dbook(zradm_handle* context, const char* word);
OVK_EXPORT int zradm_set_aces(zradm_handle* context, const char* text);
/* The list as one text (entries joined by ";"), kept in the context; NULL when empty. */
OVK_EXPORT const char* zradm_get_aces(zradm_handle* context);
OVK_EXPORT int zradm_reset_aces(zradm_handle* context);
OVK_EXPORT int zradm_set_categories(zradm_handle* context, const char* text);
/* Splits text in place. */
OVK_EXPORT int zradm_set_other(zradm_handle* context, char* text);
OVK_EXPORT int zradm_comp_set_type(zradm_handle* context, const char* word);
/* ISO 8601 basic date-times; a time without "Z" is taken as UTC. NULL or "0" leave
 * the time unchanged. */
OVK_EXPORT int zradm_comp_set_starttime(zradm_handle* context, const char* text);
OVK_EXPORT int zradm_comp_set_endtime(zradm_handle* context, const char* text);

/* ---- Helpers -------------------------------------------------------------- */

OVK_EXPORT const char* zradm_get_dbdir(const char* dir);
OVK_EXPORT const char* zradm_get_content_type(zradm_handle* context, const char* file_name);
OVK_EXPORT const char* zradm_get_default_content_type(void);
OVK_EXPORT void zradm_get_input(char* buffer, int size);
OVK_EXPORT int zradm_get_verify_input(void);
OVK_EXPORT int zradm_get_host_and_port(zradm_handle* context, const char** host, int* port,
                                       int* admin_port);
OVK_EXPORT int zradm_get_admin_and_passwd(zradm_handle* context, const char** user,
                                          const char** password);
/* 1 when a service uses the calendar database or the database is open, else 0. */
OVK_EXPORT int zradm_check_caldb_open(zradm_handle* context, void* dbut_handle,
                                      const char* directory);
OVK_EXPORT int zradm_dwp_is_db_server(zradm_handle* context);
/* Caller owns; release with free(). */
OVK_EXPORT char* zradm_dwp_get_local_host_name(zradm_handle* context);
OVK_EXPORT int CompareHostWithLocal(zradm_handle* context, const char* host);
OVK_EXPORT int zradm_dwp_host_is_local(zradm_handle* context, const char* host);

/* ---- Directory connection ------------------------------------------------- */

/* Selector 0 user kind, 2 the domain flag; 1. */
OVK_EXPORT int zradm_init_ldap(zradm_handle* context, int selector);
/* Opens the directory pool unless one is open: 1, or 0 (the LDAP error reported). */
OVK_EXPORT int zradm_new_ldap(zradm_handle* context);
OVK_EXPORT void zradm_free_ldap(zradm_handle* context);
OVK_EXPORT void zradm_exit_ldap(zradm_handle* context);

/* ---- RADA client ---------------------------------------------------------- */

/* Command codes of the RADA operations. */
#define ZRADM_RADA_CHECK 1
#define ZRADM_RADA_CREATE 2
#define ZRADM_RADA_DELETE 3
#define ZRADM_RADA_DISABLE 4
#define ZRADM_RADA_ENABLE 5
#define ZRADM_RADA_KILL 6
#define ZRADM_RADA_LIST 7
#define ZRADM_RADA_MODIFY 8
#define ZRADM_RADA_REFRESH 11
#define ZRADM_RADA_RESET 12
#define ZRADM_RADA_START 13
#define ZRADM_RADA_STOP 15

/* Sends one command to the administration daemon of the context (server host,
 * administration port, server administrator and password) as a form POST of
 * "/<object>.rada" whose body carries the credentials and the command's fields, and
 * prints the reply's messages in verbose mode. 1 when the reply carried messages and
 * reported success (error number 0), else 0 (failures printed on the error channel). */
OVK_EXPORT int zradm_rada_calendar(zradm_handle* context, int code);
OVK_EXPORT int zradm_rada_component(zradm_handle* context, int code);
OVK_EXPORT int zradm_rada_resource(zradm_handle* context, int code);
OVK_EXPORT int zradm_rada_service(zradm_handle* context, int code);
OVK_EXPORT int zradm_rada_session(zradm_handle* context, int code);
OVK_EXPORT int zradm_rada_user(zradm_handle* context, int code);
/* Sends fields (form-encoded, without "?") to path on an open connection and reads the
 * reply; count (may be NULL) receives the number of non-empty message lines. */
OVK_EXPORT int zradm_rada_send(zradm_handle* context, struct calhttp_conn* connection,
                               const char* path, const char* fields, int print, int* count);
/* Opens *connection within timeout seconds: 1, or 0 (the failure printed). */
OVK_EXPORT int zradm_connect(zradm_handle* context, const char* host, int port,
                             struct calhttp_conn** connection, int timeout);

/* ---- Service table and service control ------------------------------------ */

OVK_EXPORT int zradm_is_service(const char* program);
OVK_EXPORT const char* zradm_match_service(const char* service);
OVK_EXPORT const char* zradm_match_target(const char* program);
OVK_EXPORT int zradm_service_require_ldap(const char* service);
/* Row index 0-6: valid 1, the row's service and port; 1 when the port is not 0. */
OVK_EXPORT int zradm_service_get_port(int index, int* valid, const char** service, int* port);
OVK_EXPORT int zradm_get_starttime(void);
OVK_EXPORT int zradm_get_stoptime(void);

/* The service is the context's selector 3; a time-out of -1 looks once. */
OVK_EXPORT int zradm_service_started(zradm_handle* context, int timeout, int mode);
OVK_EXPORT int zradm_service_stopped(zradm_handle* context, int timeout, int mode);
OVK_EXPORT int zradm_service_stop(zradm_handle* context, int force, int timeout, int mode);
OVK_EXPORT int zradm_service_status(zradm_handle* context, int mode, const char* format,
                                    const char* program);
OVK_EXPORT int zradm_start_service(zradm_handle* context);
OVK_EXPORT int zradm_stop_service(zradm_handle* context, int force);
OVK_EXPORT int zradm_refresh_service(zradm_handle* context);
OVK_EXPORT int zradm_list_service(zradm_handle* context, const char* program, int pid);
OVK_EXPORT int zradm_info_service(zradm_handle* context, const char* program, int pid);
OVK_EXPORT int zradm_printinfo_service(zradm_handle* context, const char* program, int pid,
                                       const char* state);
OVK_EXPORT int zradm_start_ldap_check(zradm_handle* context);

OVK_EXPORT int zradm_start_host(zradm_handle* context);
OVK_EXPORT int zradm_stop_host(zradm_handle* context, int force, int print);
OVK_EXPORT int zradm_check_host(zradm_handle* context, int started, int print);
OVK_EXPORT int zradm_list_host(zradm_handle* context);
OVK_EXPORT int zradm_refresh_host(zradm_handle* context);

OVK_EXPORT void zradm_set_ntservice(zradm_handle* context, int value);
OVK_EXPORT void zradm_reset_ntservice(zradm_handle* context);

OVK_END_C

#endif
