/*
 * libtorvo: the portable layer. Program entry and service frame, threads, locks,
 * events, condition variables, processes, retrying allocation and I/O, mapped files
 * and small system functions.
 *
 * Conventions: handles are opaque and released by the matching close/free call;
 * results are 0 for success and -1 (errno set) for failure unless stated.
 * Strings are NUL-terminated. Everything is thread-safe unless stated.
 */
#ifndef TORVO_H
#define TORVO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Program entry and service frame ---------------------------------- */

/* Every program defines c_main; the runtime's main returns c_main(argc, argv).
 * Exported, so the runtime's main finds it in a program built with hidden visibility. */
OVK_EXPORT int c_main(int argc, char** argv);

typedef int (*service_main_fn)(int argc, char** argv);
/* code 4: refresh, 1: stop. Called from signal context: record the request only. */
typedef int (*service_control_fn)(int code);

#define SERVICE_CONTROL_STOP 1
#define SERVICE_CONTROL_REFRESH 4

/* Runs main_fn under the frame; returns its result, or 0 for the service-manager
 * command words ("install", "start", "stop", ...). */
OVK_EXPORT int service_start(const char* display_name, const char* service_name, int argc,
                             char** argv, service_main_fn main_fn,
                             service_control_fn control_fn);
/* Starts the program at path afresh in this process (execv with argv), from any thread.
 * A stop (SIGTERM, SIGINT) that reached the control function before, or that arrives
 * until the new program's service_start has installed its handlers, reaches the new
 * program's control function; a SIGHUP in that time waits for them too. Returns -1
 * (errno set) only when the exec failed; a stop that came meanwhile is then pending on
 * the calling thread, whose mask blocks it. */
OVK_EXPORT int service_reexec(const char* path, char* const* argv);
OVK_EXPORT int service_isdetached(void);
OVK_EXPORT int service_control(void);
OVK_EXPORT int service_running(void);
OVK_EXPORT int service_starting(void);
OVK_EXPORT int service_stopping(void);
OVK_EXPORT const char* service_errstr(void);
OVK_EXPORT void service_exit(int status);

/* ---- Mutexes and reader-writer locks (process-local) ------------------ */

typedef struct torvo_mutex TORVO_MUTEX;
typedef struct torvo_rwlock TORVO_RWLOCK;

OVK_EXPORT TORVO_MUTEX* mutex_open(void);
OVK_EXPORT int mutex_hold(TORVO_MUTEX* m);
OVK_EXPORT int mutex_release(TORVO_MUTEX* m);
OVK_EXPORT void mutex_close(TORVO_MUTEX* m);
OVK_EXPORT int mutex_try(TORVO_MUTEX* m); /* always -1: not supported */
OVK_EXPORT int mutex_spin_count(void);    /* 0 */

OVK_EXPORT TORVO_RWLOCK* readerlock_open(void);
OVK_EXPORT void readerlock_read(TORVO_RWLOCK* l);
OVK_EXPORT void readerlock_readrelease(TORVO_RWLOCK* l);
OVK_EXPORT void readerlock_write(TORVO_RWLOCK* l);
OVK_EXPORT void readerlock_writerelease(TORVO_RWLOCK* l);
OVK_EXPORT void readerlock_close(TORVO_RWLOCK* l);

/* ---- Threads ----------------------------------------------------------- */

typedef void* THREAD_HANDLE;
/* Pseudo-handle for the calling thread where an operation accepts it. */
#define THREAD_SELF ((THREAD_HANDLE)(intptr_t)-2)

typedef void (*thread_fn)(void* arg);

/* Starts fn(arg) in a new global-scope thread; joinable only when out_handle is given. */
OVK_EXPORT int thread_new(thread_fn fn, void* arg, size_t stack_size, THREAD_HANDLE* out_handle);
OVK_EXPORT int thread_join(THREAD_HANDLE handle);
OVK_EXPORT THREAD_HANDLE thread_id(void);
OVK_EXPORT THREAD_HANDLE thread_get_current(void);
/* Detaches the calling thread from NSPR when NSPR only attached it (a thread of
 * thread_new keeps its record until it ends or is joined); the thread goes on. */
OVK_EXPORT void thread_exit(int status);
OVK_EXPORT int highpriority(void);
OVK_EXPORT int idlepriority(void);
OVK_EXPORT int lowpriority(void);
OVK_EXPORT int cpu_get_thread_priority(THREAD_HANDLE handle);
OVK_EXPORT int cpu_set_thread_priority(THREAD_HANDLE handle, int priority);
OVK_EXPORT int cpu_get_thread_mask(THREAD_HANDLE handle, uint32_t* out_mask);
OVK_EXPORT int cpu_set_thread_mask(THREAD_HANDLE handle, uint32_t mask);
OVK_EXPORT int cpu_count(void);
OVK_EXPORT uint32_t cpu_get_process_mask(void);
OVK_EXPORT int cpu_set_process_mask(uint32_t mask);
OVK_EXPORT int cpu_prefer(void);
OVK_EXPORT void torvo_sleep(unsigned int seconds);
OVK_EXPORT void torvo_usleep(unsigned int microseconds);

/* ---- Thread-local storage --------------------------------------------- */

typedef unsigned int TLS_INDEX;
typedef void (*tls_destructor_fn)(void* value);
OVK_EXPORT TLS_INDEX tls_open(tls_destructor_fn destructor);
OVK_EXPORT int tls_set(TLS_INDEX index, void* value);
OVK_EXPORT void* tls_get(TLS_INDEX index);
OVK_EXPORT void tls_close(TLS_INDEX index);

/* ---- Processes --------------------------------------------------------- */

OVK_EXPORT pid_t process_id(void);
/* fdmap: array ended by -1; element i names the descriptor to place at i. */
OVK_EXPORT int process_new(char* const* argv, const int* fdmap, pid_t* out_pid);
/* The child's exit code; -1 when it ended by a signal or was not there to wait for
 * (the child reaper may have collected it first). */
OVK_EXPORT int process_wait(pid_t pid);
OVK_EXPORT pid_t forkprocess(void);
OVK_EXPORT int detachprocess(void);
OVK_EXPORT void initthreads(void);

/* ---- Events and condition variables ----------------------------------- */

typedef struct torvo_event TORVO_EVENT;
typedef struct torvo_condvar TORVO_CONDVAR;

/* Timeout is an NSPR interval; (uint32_t)-1 waits without limit. */
OVK_EXPORT TORVO_EVENT* event_open(void);
OVK_EXPORT void event_set(TORVO_EVENT* e);
OVK_EXPORT int event_wait(TORVO_EVENT* e, uint32_t timeout);
OVK_EXPORT void event_close(TORVO_EVENT* e);

OVK_EXPORT TORVO_CONDVAR* condvar_open(TORVO_MUTEX* mutex);
OVK_EXPORT int condvar_wait(TORVO_CONDVAR* cv);
OVK_EXPORT void condvar_signal(TORVO_CONDVAR* cv);
OVK_EXPORT void condvar_broadcast(TORVO_CONDVAR* cv);
OVK_EXPORT void condvar_close(TORVO_CONDVAR* cv);

/* ---- Memory (retrying: never NULL, except xrealloc of an existing block) -- */

OVK_EXPORT void* xmalloc(size_t size);
OVK_EXPORT void* xcalloc(size_t count, size_t size);
OVK_EXPORT void* fs_get(size_t size);
OVK_EXPORT char* xstrdup(const char* s);
OVK_EXPORT char* xstrndup(const char* s, size_t n);
OVK_EXPORT void* xrealloc(void* p, size_t size);
OVK_EXPORT void fs_give(void** p);

/* ---- Retrying I/O ------------------------------------------------------ */

OVK_EXPORT ssize_t retry_read(int fd, void* buf, size_t size);
OVK_EXPORT ssize_t retry_write(int fd, const void* buf, size_t len);
OVK_EXPORT ssize_t retry_writev(int fd, struct iovec* vec, int count);
OVK_EXPORT ssize_t retry_sendv(int fd, struct iovec* vec, int count);
OVK_EXPORT ssize_t retry_recv(int sock, void* buf, size_t size);
OVK_EXPORT ssize_t retry_recvv(int fd, struct iovec* vec, int count);
OVK_EXPORT ssize_t retry_send(int sock, const void* data, size_t len);

/* ---- Mappings ---------------------------------------------------------- */

#define MAP_FLAG_WRITE 0x1
#define MAP_FLAG_ALWAYS 0x2
#define MAP_FLAG_SLACK 0x4

typedef struct map_t {
  void* base;
  size_t mapped_length;
  size_t size;
  int flags;
  int refcount;
  struct map_t* parent;
  long reserved1;
  long reserved2;
} map_t;

/* size (size_t)-1: the file's current size. The given mapping is reused or released. */
OVK_EXPORT map_t* map_refresh(int fd, map_t* mapping, int flags, size_t size);
/* With out_fd the file is "/tmp/." followed by name, which must be a single name
 * component without ".."; it is created owner-only and its descriptor stays open in
 * *out_fd (-1 on failure). Without, name is a path and the descriptor is closed. */
OVK_EXPORT map_t* map_open(const char* name, size_t length, int open_flags, int* out_fd);
OVK_EXPORT map_t* map_submap(map_t* mapping, size_t offset, size_t length);
OVK_EXPORT map_t* map_range(int fd, int flags, off_t offset, size_t length);
OVK_EXPORT void map_free(map_t* mapping);

#define MAP_ADVISE_NORMAL 1
#define MAP_ADVISE_RANDOM 2
#define MAP_ADVISE_SEQUENTIAL 4
#define MAP_ADVISE_WILLNEED 8
#define MAP_ADVISE_DONTNEED 16
OVK_EXPORT void map_advise(void* address, size_t length, int flags);

/* header and trailer may be NULL; holder, when given, keeps the file's mapping for the
 * next call (the caller releases it with map_free). */
OVK_EXPORT ssize_t transmitfile(int file, int sock, map_t** holder, size_t file_size, off_t offset,
                                size_t length, struct iovec* header, struct iovec* trailer);
OVK_EXPORT ssize_t retry_transmitfile(int file, int sock, map_t** holder, size_t file_size,
                                      off_t offset, size_t length, struct iovec* header,
                                      struct iovec* trailer);

/* ---- System functions -------------------------------------------------- */

#define TORVO_O_CLOEXEC 0x10000
OVK_EXPORT int torvo_open(const char* path, int flags, int mode);
OVK_EXPORT int getmaxfd(void);
OVK_EXPORT int setmaxfd(int n);
/* -1 (EINVAL) without touching anything when target names the source file itself. */
OVK_EXPORT int copy_file(const char* source, const char* target, int exclusive);
OVK_EXPORT int sync_file(int fd, int mode);
OVK_EXPORT struct tm* mtlocaltime(const time_t* t, struct tm* out);
OVK_EXPORT struct tm* mtgmtime(const time_t* t, struct tm* out);
OVK_EXPORT int path_is_absolute(const char* path);

OVK_END_C

#endif
