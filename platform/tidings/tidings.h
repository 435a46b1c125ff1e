/*
 * libtidings: the event-notification client — message queues, attribute-value
 * lists, notification dispatchers, publishers, reliable publishers, subscribers —
 * and the helpers the broker shares (logger, module loader).
 *
 * Conventions
 * - Strings are NUL-terminated; event references and names are copied, never
 *   retained. Handles are opaque and freed only with their own _delete.
 * - Every connection callback, publish callback and notification runs on the
 *   notification dispatcher given at creation, one at a time, in the order the
 *   events happened, never on the stack of the call that asked for it. After a
 *   handle's _delete none of its callbacks runs any more, also when it is deleted
 *   from inside one of them; operations still outstanding then are abandoned
 *   without a callback.
 * - Nothing blocks without a bound: connecting and the broker's greeting take at
 *   most TIDINGS_CONNECT_MS; a request the broker does not answer within
 *   TIDINGS_REPLY_MS ends the connection (the broker is taken as gone); queue
 *   waits last at most the time-out given. Time-outs are in milliseconds unless
 *   said otherwise.
 * - Results: 0 success; a positive value is the broker's answer to a request
 *   (or a reliable subscriber's status); the library's own failures are the
 *   negative ENS_ERR_ codes.
 * - Thread-safe, except that a handle may not be used while it is deleted.
 *
 * Wire protocol (ENP/1, TCP, one session per connection)
 * Every frame is a header line of ASCII tokens separated by one blank and ended
 * by "\n" (at most TIDINGS_MAX_LINE bytes with the "\n"), followed by the
 * counted blocks its header announces, raw and back to back. Counts and
 * statuses are decimal ("-" allowed on statuses). A request id is exactly four
 * characters of [0-9a-z], chosen by the client, unique among its requests still
 * unanswered. An event reference is a topic URL, optionally followed by "?" and
 * name=value pairs joined by "&" (values percent-encoded); it holds no control
 * characters. Client to broker:
 *   HELLO ENP/1 [<credential>]                  first frame of a connection
 *   SUBS <id> <reflen>        + ref             subscribe this session
 *   UNSU <id> <reflen>        + ref             unsubscribe
 *   NTFY <id> <reflen> <taglen> <bodylen> + ref + tag + body
 *   LOGOUT <id>                                 end of session; then close
 *   ACK <delivery> <status>                     outcome of one DELIVER
 * Broker to client:
 *   SESSION <sid>                               answer to HELLO; sid is a token
 *                                               of [0-9A-Za-z._-], unique per broker
 *   REPLY <id> <status>                         answer to SUBS, UNSU, NTFY, LOGOUT
 *   DELIVER <delivery> <id> <reflen> <taglen> <bodylen> + ref + tag + body
 *     a notification for a subscription of this session: <id> is the request id
 *     of that SUBS, <delivery> a decimal number the broker chose for the ACK.
 * The broker answers REPLY 0 for NTFY once it has handed the notification to the
 * matching sessions (none may match), and refuses a connection by closing it.
 * The tag is the module's and the broker relays it untouched: empty, or
 * "renl <name> <sid> <msg>" for a reliable publish (publisher's session id and a
 * decimal message number). A reliable subscriber of that name answers it, after
 * its notification callback returned status, with an ordinary NTFY of
 *   enp:///renl/<name>?pub=<sid>&msg=<msg>&status=<status>
 * to which the reliable publisher subscribed as enp:///renl/<name>?pub=<sid>.
 * Limits: reference TIDINGS_MAX_REF bytes, tag 255, body TIDINGS_MAX_BODY bytes;
 * a peer that breaks the framing or a limit is disconnected.
 * Credential: the broker of an instance serves SUBS, UNSU and NTFY only on a
 * session whose HELLO carried the instance's secret, a token kept in
 * TIDINGS_SECRET_FILE of the instance directory (mode 0600, owned by the instance
 * user); the others are answered REPLY <id> TIDINGS_REFUSED. The client sends the
 * token of that file, relative to its working directory, when it can read one.
 */
#ifndef TIDINGS_H
#define TIDINGS_H

#include <stdarg.h>

#include "nimbleio.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define TIDINGS_CONNECT_MS 5000
#define TIDINGS_REPLY_MS 5000
#define TIDINGS_MAX_LINE 256
#define TIDINGS_MAX_REF 8192
#define TIDINGS_MAX_BODY (16 * 1024 * 1024)
#define TIDINGS_SECRET_FILE "config/ens.secret"
#define TIDINGS_REFUSED 13

/* The broker could not be reached, refused the connection or did not greet in time. */
#define ENS_ERR_CONNECT (-2)
/* The connection is gone (lost, closed by the broker, or never up). */
#define ENS_ERR_CLOSED (-3)
/* A bad argument (null handle, reference with control characters, over a limit). */
#define ENS_ERR_INVALID (-4)
/* A reliable publish ended without acknowledgement (time-out, connection lost):
 * the notification may have reached nobody. Equal to the delivery status that
 * makes the store try an alarm again. */
#define ENS_ERR_UNCONFIRMED (-5)

/* ---- Message queues ----------------------------------------------------- */

typedef struct mq mq_t;
typedef struct mq_cursor mq_cursor_t;
/* Disposes of an entry the queue drops (mq_delete, mq_extirpate). */
typedef void (*mq_release_t)(void* item);
/* Non-zero when item is the one sought; arg as given to the caller. Runs under
 * the queue's lock, so it may not use the queue. */
typedef int (*mq_match_t)(void* item, void* arg);

/* A first-in first-out queue of at most capacity entries (0: unbounded); release
 * may be NULL. NULL when capacity is negative or memory is short. */
OVK_EXPORT mq_t* mq_new(int capacity, mq_release_t release);
/* Appends item (not NULL); flags must be 0. Waits up to timeout for room when the
 * queue is full. 0 queued; 1 still full when the wait ran out (item not taken);
 * -1 bad argument. */
OVK_EXPORT int mq_enqueue(mq_t* q, void* item, int flags, int timeout);
/* Takes the oldest entry, waiting up to timeout for one; NULL when none came. */
OVK_EXPORT void* mq_dequeue(mq_t* q, int timeout);
/* Entries queued now. */
OVK_EXPORT int mq_size(mq_t* q);
/* A position before the first entry; release it with free(). Entries removed or
 * added meanwhile do not disturb it. NULL when memory is short. */
OVK_EXPORT mq_cursor_t* mq_cursor(mq_t* q);
/* The next entry after the cursor for which match is non-zero; the cursor moves
 * to it. NULL at the end. The entry stays queued (borrowed). */
OVK_EXPORT void* mq_search(mq_t* q, mq_cursor_t* cursor, mq_match_t match, void* arg);
/* Removes every entry for which match is non-zero, releasing each; the count. */
OVK_EXPORT int mq_extirpate(mq_t* q, mq_match_t match, void* arg);
/* Releases the entries left and the queue. No other thread may still use it. */
OVK_EXPORT void mq_delete(mq_t* q);

/* ---- Attribute-value lists ---------------------------------------------- */

typedef struct avpl avpl_t;

/* Cuts text at its first character in separators (writing a NUL there, so text
 * keeps what precedes it: the topic of an event reference) and parses the rest,
 * split at any character of separators, into name<assign>value pairs; names and
 * values are percent-decoded in place ("+" stays), a part without assign is
 * skipped. The list points into text, which must outlive it; it is one block,
 * released with free(). NULL when no pair was found (text is still cut). */
OVK_EXPORT avpl_t* avpl_load(char* text, const char* separators, char assign);
/* The value of the first pair named name, or NULL; borrowed from list. */
OVK_EXPORT const char* avpl_get_value(const avpl_t* list, const char* name);
/* Non-zero when every pair of filter occurs, equal in name and value, in list;
 * NULL is the empty list (so a NULL filter matches everything). */
OVK_EXPORT int avpl_match(const avpl_t* filter, const avpl_t* list);

/* ---- Notification dispatchers ------------------------------------------- */

typedef struct pas_dispatcher pas_dispatcher_t;

/* With a libnimbleio context the callbacks run on its worker threads (the caller
 * runs GDispCx_DispatchLoop); with NULL they run in pas_dispatch. Delete the
 * dispatcher before its context. NULL when memory is short. */
OVK_EXPORT pas_dispatcher_t* pas_dispatcher_new(GDispCx* cx);
/* Runs callbacks on the calling thread until pas_shutdown; 0, or -1 for a
 * dispatcher over a libnimbleio context. */
OVK_EXPORT int pas_dispatch(pas_dispatcher_t* d);
/* Ends pas_dispatch (also when called from a callback); no callback runs after it. */
OVK_EXPORT void pas_shutdown(pas_dispatcher_t* d);
/* Frees the dispatcher and the events that never ran; not from one of its own
 * callbacks. Delete its publishers and subscribers first; connections still being
 * made are abandoned without a callback. */
OVK_EXPORT void pas_dispatcher_delete(pas_dispatcher_t* d);

/* ---- Publishers ---------------------------------------------------------- */

typedef struct publisher publisher_t;
typedef struct renl renl_t;

/* error 0: publisher is the new connection. Non-zero: with publisher NULL the
 * connection was never made (ENS_ERR_CONNECT; the library has freed it); with a
 * publisher, that established connection was lost (ENS_ERR_CLOSED) — called once
 * more then, after the callbacks of the publishes it ended; delete it still. */
typedef void (*publisher_cb_t)(void* arg, int error, publisher_t* publisher);
/* The outcome of one publish (see publish_a). */
typedef void (*publish_cb_t)(void* arg, int result);
/* error 0 and renl: the reliable publisher is set up on the publisher it was made
 * for, which owns it. Otherwise renl is NULL. */
typedef void (*renl_cb_t)(void* arg, int error, renl_t* renl);

/* Connects to the broker at host:port in the background and calls callback once
 * with the result. reserved must be NULL. 0 when under way; -1 (and no callback)
 * when d or callback is NULL. */
OVK_EXPORT int publisher_new_a(pas_dispatcher_t* d, void* reserved, const char* host,
                               unsigned short port, publisher_cb_t callback, void* arg);
/* Publishes one notification: url is its event reference, body (length bytes, may
 * be NULL when 0) its content; both are copied. A publish is reliable when timeout
 * is above 0 and the publisher has a reliable publisher: it then ends with the
 * status that a reliable subscriber of the same name acknowledged it with (0: its
 * notification callback succeeded), with the broker's non-zero refusal, or with
 * ENS_ERR_UNCONFIRMED when no acknowledgement came within timeout milliseconds or
 * the connection went. Any other publish ends with the broker's answer (0
 * accepted, > 0 refused) or ENS_ERR_CLOSED / ENS_ERR_INVALID. With ack NULL,
 * callback gets that outcome; with ack, callback (when not NULL) gets the broker's
 * answer (0 once an acknowledgement came first) and then ack the outcome. Each is
 * called once; arg goes to both. Nothing is called when publisher is NULL. */
OVK_EXPORT void publish_a(publisher_t* publisher, const char* url, const char* body,
                          unsigned int length, publish_cb_t callback, publish_cb_t ack,
                          void* arg, unsigned int timeout);
/* Ends the session (LOGOUT) and frees the publisher with its reliable publisher. */
OVK_EXPORT void publisher_delete(publisher_t* publisher);
/* Makes the reliable publisher named name (1-64 characters of [0-9A-Za-z._-]) on
 * publisher: subscribes it to its acknowledgements and calls callback once with
 * the outcome. One per publisher. reserved must be NULL. 0 when under way; -1 (and
 * no callback) when publisher or callback is NULL. */
OVK_EXPORT int renl_create_publisher(publisher_t* publisher, const char* name, void* reserved,
                                     renl_cb_t callback, void* arg);

/* ---- Subscribers --------------------------------------------------------- */

typedef struct subscriber subscriber_t;
typedef struct subscription subscription_t;

/* As publisher_cb_t, but called only once: a lost connection is reported to the
 * subscriptions instead. */
typedef void (*subscriber_cb_t)(void* arg, int error, subscriber_t* subscriber);
/* A notification: its event reference as the publisher gave it and its body
 * (length bytes and a NUL after them), both borrowed for the call. The result is
 * the delivery status sent back to the broker and, for a reliable subscription
 * the notification was published for, to the reliable publisher (0 delivered). */
typedef int (*subscriber_notify_cb_t)(void* arg, const char* event_ref, const char* body,
                                      unsigned int length);
/* error 0: the subscription is in place. Non-zero, subscription NULL: it was
 * refused (the broker's status) or could not be made; or, after an earlier
 * success, it ended because the connection was lost (ENS_ERR_CLOSED). */
typedef void (*subscription_cb_t)(void* arg, int error, subscription_t* subscription);

/* Connects as publisher_new_a does. */
OVK_EXPORT int subscriber_new_a(pas_dispatcher_t* d, void* reserved, const char* host,
                                unsigned short port, subscriber_cb_t callback, void* arg);
/* Subscribes to event_ref (a topic, optionally with name=value filters that a
 * notification must carry): notify(notify_arg, ...) runs for each notification;
 * callback(arg, ...) reports the outcome. The subscription belongs to the
 * subscriber. -1 (and no callback) when subscriber or callback is NULL. */
OVK_EXPORT int subscribe_a(subscriber_t* subscriber, const char* event_ref,
                           subscriber_notify_cb_t notify, void* notify_arg,
                           subscription_cb_t callback, void* arg);
/* Ends the session and frees the subscriber with its subscriptions. */
OVK_EXPORT void subscriber_delete(subscriber_t* subscriber);
/* Makes subscription reliable under name (as for renl_create_publisher): every
 * notification that a reliable publisher of that name published is acknowledged
 * to it with the notify callback's result. Owned by the subscription; NULL for a
 * bad argument or when one exists already. reserved must be NULL. */
OVK_EXPORT renl_t* renl_create_subscriber(subscription_t* subscription, const char* name,
                                          void* reserved);

/* ---- Probe, logger, module loader ---------------------------------------- */

/* Connects to the broker and waits for its greeting for at most timeout seconds
 * (0 counts as 1), then logs out. 0 the broker answered; 1 the time-out was
 * reached; ENS_ERR_CONNECT refused, unreachable or closed without greeting. */
OVK_EXPORT int ens_ping(const char* host, unsigned short port, unsigned short timeout);

/* One log line on standard error: "enslog <category> <level>: " and the message
 * (printf format; a final newline is added when missing). Levels as the logger's,
 * 0 emergency to 7 debug; lines above level 6 are dropped. */
OVK_EXPORT void enslog(int category, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* The address of symbol in the shared library library ("libwhisper" is tried as
 * "libwhisper.so" too), loaded for good; NULL with errno set when either cannot
 * be found. */
OVK_EXPORT void* ens_load_symbol(const char* library, const char* symbol);

OVK_END_C

#endif
