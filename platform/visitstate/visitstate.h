/*
 * libvisitstate: the HTTP session table, shared by the processes of a service.
 *
 * The sessions live in a Berkeley DB environment of the instance
 * ("<instancedir>/<service.<service>.sessiondir.path, default the service name>/session",
 * database "session.db"), so a session made by one process is found by the others.
 * Each process keeps its own contexts: the user-session record, the caller's data
 * (rebuilt per process; a context that a lookup loads from the shared table has no
 * data) and the in-use count. Settings, read at session_init and session_refresh:
 * service.<service>.idletimeout (seconds, default 1800) and
 * service.<service>.maxsessions (default 5000).
 *
 * Keys are 128-bit random numbers from the system's random source; the hidden id is
 * their text form (32 lowercase hexadecimal digits). Key 0 is never a session.
 *
 * Conventions: a NULL table means the default table (the last one session_init made
 * in the process). Results are 0 for success and -1 for failure unless stated.
 * In-use marks are counted: every session_get_from_key and session_set_inuse(c, 1)
 * adds one, every session_release and session_set_inuse(c, 0) takes one. Marks a
 * request's thread took on sessions of the table and did not give back are given
 * back when the request ends (HTTP engine hook). A context in use is never freed;
 * a session deleted while in use goes when its last mark does. Everything is
 * thread-safe.
 */
#ifndef VISITSTATE_H
#define VISITSTATE_H

#include <stdint.h>
#include <time.h>

#include "nimbleio.h"
#include "ovk_api.h"
#include "perfcount.h"

OVK_BEGIN_C

/* The session key: a number (the login time may be stored in it before
 * session_add_ctx replaces it), 128 bits wide. */
__extension__ typedef unsigned __int128 session_key;

/* Bytes of a hidden id with its terminating NUL. */
#define SESSION_HIDDEN_ID_SIZE 33

typedef struct session_table session_table;

/* The user-session record. */
typedef struct session_user {
  time_t logintime;
  time_t lasttime;     /* second time word: the login time at login */
  int languageid;
  int adminflag;
  int siteadminflag;
  uint32_t ipaddr;     /* client IPv4 address, network byte order; 0: not bound */
  int word;            /* kept and shared, not interpreted */
  char userid[128];
  session_key key;     /* set by session_add_ctx */
} session_user;

/* A session context. A context outside the table (session_context_new) is released
 * with session_context_free (or free()); once added, it is the table's. */
typedef struct session_context {
  session_user user;
  void* data;        /* the caller's; released through the data-release callback */
  int inuse;         /* in-use count (read with session_get_inuse) */
  void* sso_token;   /* identity-provider token, the caller's */
  time_t sso_time;   /* time of the single-sign-on login */
  /* The table's. */
  session_table* table;
  int intable;
  int deleted;
  time_t last_access; /* of the shared record when this process last read it */
  time_t last_refresh;
} session_context;

/* Runs when a session's data goes (deleted, timed out, gone from the shared table,
 * table ended) in a process whose context has data; the context is freed after it. */
typedef void (*session_data_fn)(session_context* session);
typedef struct session_service {
  session_table* table;
  int master;
} session_service;
/* Called for each session of the shared table; non-zero stops the walk. */
typedef int (*session_dump_fn)(const session_user* user, void* arg);

/* Opens (master: creates and recovers) the shared table. counters may be NULL; the
 * two counters get the current number of sessions and the maximum. NULL on failure. */
OVK_EXPORT session_table* session_init(const char* process, const char* service, int master,
                                       session_data_fn release, const char* instancedir,
                                       counter_instance* counters, counter_handle current,
                                       counter_handle maximum);
/* Starts the periodic expiry on the dispatcher; service is copied. */
OVK_EXPORT int session_start_service(GDispCx* dispatcher, const session_service* service);
/* Before the dispatcher is deleted. */
OVK_EXPORT int session_stop_service(session_table* table, int master);
/* Releases this process's contexts (data-release callback) and closes the table;
 * *table becomes NULL. The shared sessions stay. */
OVK_EXPORT int session_exit(session_table** table);
/* Reads the settings again; the environment stays where it is. */
OVK_EXPORT int session_refresh(session_table* table, const char* instancedir);

/* A zeroed context outside the table; the argument is unused. NULL when memory runs out. */
OVK_EXPORT session_context* session_context_new(void* unused);
OVK_EXPORT void session_context_free(session_context* context);
/* Borrowed from the context. */
OVK_EXPORT session_user* session_get_user_session(session_context* context);
/* Copies the record into the context (keeping the context's key once it is in the table). */
OVK_EXPORT int session_set_user_session(session_context* context, const session_user* user);
OVK_EXPORT void* session_get_data(session_context* context);
OVK_EXPORT int session_set_data(session_context* context, void* data);
OVK_EXPORT int session_set_inuse(session_context* context, int inuse);
/* The in-use count: non-zero when in use. */
OVK_EXPORT int session_get_inuse(session_context* context);

/* Enters the context into the table under a new random key (whatever *key held),
 * stores user id (cut to 127 characters) and key in its record and *key. -1 when the
 * table holds the maximum number of sessions (after expiring idle ones) or the shared
 * table cannot be written; the context then stays the caller's. */
OVK_EXPORT int session_add_ctx(session_table* table, session_context* context, session_key* key,
                               const char* userid);
/* Moves the context to the head of the process's list of recent sessions. */
OVK_EXPORT int session_ll_prepend_from_key(session_table* table, session_context* context,
                                           session_key key);
/* The hidden id of the context's key into buffer (SESSION_HIDDEN_ID_SIZE bytes);
 * returns buffer. */
OVK_EXPORT char* session_hide(session_context* context, char* buffer);
/* The key of a hidden id; 0 for anything that is not one. */
OVK_EXPORT session_key session_unhide(const char* text);

/* The session of the key, marked in use; *created (may be NULL) is 1 when this call
 * made the process's context from the shared table (it then has no data), else 0.
 * NULL when there is no such session or it has been idle longer than the time-out. */
OVK_EXPORT session_context* session_get_from_key(session_table* table, session_key key,
                                                 int* created);
OVK_EXPORT int session_release(session_table* table, session_context* context);
/* 1 while the session has not been idle longer than the time-out, else 0. */
OVK_EXPORT int session_is_within_timeout_interval(session_table* table, session_context* context);
/* 1 when the shared record is due to be refreshed (idle time restarted). */
OVK_EXPORT int session_context_needs_refreshing(session_table* table, session_context* context);
/* Writes the context's user record to the shared table and restarts its idle time. */
OVK_EXPORT int session_context_refresh(session_table* table, session_context* context,
                                       session_key key);
/* Deletes the session of the record's key from the table (logout). */
OVK_EXPORT int session_del(session_table* table, session_user* user);
/* Deletes every session of the user id; the number deleted. */
OVK_EXPORT int session_logout_user(session_table* table, const char* userid);
/* Calls fn for each session of the shared table; the number visited. */
OVK_EXPORT int session_dump_ctx(session_table* table, session_dump_fn fn, void* arg);

OVK_END_C

#endif
