/*
 * libnimbleio: asynchronous I/O on epoll and threads.
 *
 * A dispatcher context (GDispCx) owns a pool of worker threads and a ready queue.
 * Nothing runs until a thread calls GDispCx_DispatchLoop: that thread waits for
 * socket readiness and timers and hands each completion to the workers; the loop
 * returns after GDispCx_Shutdown, once the workers have finished their current jobs.
 *
 * A dispatcher handle (GDisp) is a group: the jobs of one group run one at a time,
 * in the order they became ready. GDisp_Group joins two handles into one group.
 * The ready queue is first in, first out across all groups: a job is passed over
 * only while another job of its group is running.
 *
 * Callbacks (GDispFunc) run on worker threads with the argument they were given.
 * Results are 0 for success and -1 (or an errno value where stated) for failure.
 * Socket error codes are errno values (ETIMEDOUT for an expired time-out,
 * EWOULDBLOCK when a non-blocking operation could not proceed). Time-outs are in
 * milliseconds; -1 means none.
 *
 * Handles belong to their context: GDispCx_Delete frees the handles still open.
 * Sockets belong to their creator. Nothing here may be used after its context or
 * itself was deleted. Everything is thread-safe; GDispCx_Shutdown is also safe in
 * a signal handler.
 */
#ifndef NIMBLEIO_H
#define NIMBLEIO_H

#include <stddef.h>
#include <stdint.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct GDispCx GDispCx;
typedef struct GDisp GDisp;
typedef struct ASock ASock;
typedef struct MemCx MemCx;
typedef struct GMutex GMutex;

typedef void (*GDispFunc)(void* arg);

/* ---- Dispatcher contexts ---------------------------------------------- */

/* initial: workers started when the loop starts; maximum: most workers (at least 1);
 * stacksize: bytes per worker stack (raised to 256 KB when smaller). NULL on failure. */
OVK_EXPORT GDispCx* GDispCx_New(int initial, int maximum, int stacksize);
/* Shuts the context down, waits until its loop has returned, frees its handles and
 * drops jobs and timers that never ran. Not from one of its own worker threads. */
OVK_EXPORT void GDispCx_Delete(GDispCx* cx);
/* Runs the context until GDispCx_Shutdown; returns 0 at once when it was already
 * shut down, -1 when another thread runs its loop. */
OVK_EXPORT int GDispCx_DispatchLoop(GDispCx* cx);
/* Makes the loop return; lasting (a later loop returns at once). Async-signal-safe. */
OVK_EXPORT int GDispCx_Shutdown(GDispCx* cx);
/* fn(arg) is called on the loop thread after every round of events and timers. */
OVK_EXPORT int GDispCx_SetWorkFunction(GDispCx* cx, GDispFunc fn, void* arg);

/* ---- Dispatcher handles (groups) -------------------------------------- */

OVK_EXPORT GDisp* GDisp_New(GDispCx* cx);
/* Cancels the handle's pending jobs, timers and socket waits and frees it; waits for
 * its running job unless called from that job (the handle is then freed after it). */
OVK_EXPORT void GDisp_Delete(GDisp* d);
/* From now on the jobs of a and b run one at a time together. */
OVK_EXPORT int GDisp_Group(GDisp* a, GDisp* b);
/* fn(arg) becomes ready at once. */
OVK_EXPORT int GDisp_Resume(GDisp* d, GDispFunc fn, void* arg);
/* fn(arg) becomes ready once, after milliseconds (0 or less: at the next round). */
OVK_EXPORT int GDisp_Timer(GDisp* d, long milliseconds, GDispFunc fn, void* arg);
/* The error of the operation whose completion is running (or ran last) on the handle:
 * 0, or an errno value. */
OVK_EXPORT int GDisp_GetAsyncError(GDisp* d);
/* Resolves host to an IPv4 address (network order) into *address, then calls fn(arg);
 * a failed lookup sets the handle's asynchronous error (EHOSTUNREACH). host is copied;
 * address must stay valid until fn runs. */
OVK_EXPORT int GDisp_GetAddr(GDisp* d, const char* host, uint32_t* address, GDispFunc fn,
                             void* arg);

/* ---- Asynchronous sockets --------------------------------------------- */

/* An IPv4 stream socket, non-blocking (mode 0), no time-outs. NULL on failure. */
OVK_EXPORT ASock* ASock_New(void);
/* A listening socket on address (NULL or "": every address) and port. NULL on failure. */
OVK_EXPORT ASock* ASock_NewBound(const char* address, int port);
/* Cancels the socket's waits and frees it; close 1 also closes the descriptor. */
OVK_EXPORT int ASock_Delete(ASock* s, int close);
/* 1: ASock_Send and ASock_Recv wait (within the time-outs); 0: they never wait. */
OVK_EXPORT int ASock_SetBlockingMode(ASock* s, int blocking);
/* The read time-out bounds each blocking receive and each readiness wait for reading;
 * the write time-out each blocking send, the connect and each wait for writing. */
OVK_EXPORT int ASock_SetReadTimeout(ASock* s, int milliseconds);
OVK_EXPORT int ASock_SetWriteTimeout(ASock* s, int milliseconds);
/* The socket's last error (errno value), 0 when none. */
OVK_EXPORT int ASock_GetLastError(ASock* s);
/* The socket's descriptor, still the socket's (ASock_Delete with close 0 hands it
 * over); -1 for NULL. */
OVK_EXPORT int ASock_GetDescriptor(ASock* s);

/* Starts connecting to address (a struct sockaddr of length bytes); fn(arg) runs on d
 * when the connect has completed; GDisp_GetAsyncError(d) then tells how. Returns 0
 * when started, else the error (errno value). */
OVK_EXPORT int ASock_Connect(ASock* s, GDisp* d, const void* address, int length, GDispFunc fn,
                             void* arg);
/* Bytes sent (the whole buffer in blocking mode unless an error or time-out cut it
 * short), or -2 when nothing could be sent. */
OVK_EXPORT int ASock_Send(ASock* s, const void* buffer, int length);
/* Bytes received, 0 at the end of the stream, -2 on error or time-out. */
OVK_EXPORT int ASock_Recv(ASock* s, void* buffer, int length);

/* One-shot readiness waits: fn(arg) runs on d once the socket is readable, writable or
 * has a connection waiting, or when the wait's time-out expires (asynchronous error
 * ETIMEDOUT). One wait per direction at a time (-1 and EBUSY otherwise). */
OVK_EXPORT int ASock_Readable(ASock* s, GDisp* d, GDispFunc fn, void* arg);
OVK_EXPORT int ASock_Writeable(ASock* s, GDisp* d, GDispFunc fn, void* arg);
OVK_EXPORT int ASock_Acceptable(ASock* s, GDisp* d, GDispFunc fn, void* arg);
/* A waiting connection (non-blocking, no time-outs) with the peer's address in address
 * (*length bytes available, set to the length used); NULL when none is waiting. */
OVK_EXPORT ASock* ASock_Accept(ASock* s, void* address, int* length);

/* Reads what is there now. Returns the bytes read (> 0); or 0: at the end of the
 * stream (last error 0), or nothing yet (last error EWOULDBLOCK), and then fn(arg)
 * runs on d once the socket is readable; or -2 on error. */
OVK_EXPORT int ASock_AsyncRead(ASock* s, GDisp* d, void* buffer, int length, GDispFunc fn,
                               void* arg);
/* Writes what it can now and returns that count (-2 on error). When that is less than
 * length, the rest is written as the socket allows and fn(arg) runs on d once all is
 * written or the write failed (see GDisp_GetAsyncError); buffer must stay valid until
 * then. When everything is written at once fn is not called. */
OVK_EXPORT int ASock_AsyncWrite(ASock* s, GDisp* d, const void* buffer, int length, GDispFunc fn,
                                void* arg);

/* ---- Memory contexts -------------------------------------------------- */

/* A context whose allocations all go with it; a child goes with its parent. NULL parent:
 * a root context. NULL when memory runs out. */
OVK_EXPORT MemCx* MemCx_New(MemCx* parent);
/* Frees the context, its allocations and its children. */
OVK_EXPORT void MemCx_Delete(MemCx* mcx);
/* size zeroed bytes owned by the context; NULL when memory runs out. */
OVK_EXPORT void* MemCx_Alloc(MemCx* mcx, size_t size);
OVK_EXPORT char* MemCx_Strdup(MemCx* mcx, const char* s);

/* ---- Mutexes ---------------------------------------------------------- */

OVK_EXPORT GMutex* GMutex_New(void);
OVK_EXPORT void GMutex_Delete(GMutex* m);
OVK_EXPORT void GMutex_Lock(GMutex* m);
OVK_EXPORT void GMutex_Unlock(GMutex* m);

OVK_END_C

#endif
