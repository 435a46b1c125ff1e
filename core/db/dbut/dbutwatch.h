/*
 * libstoretools: a master process's watch over the calendar database that it shares
 * with its worker processes (the HTTP daemons). A worker that died inside the store
 * may have left it in need of recovery: every process must then leave it, and the
 * next open recovers it. The master checks the store after each end of a worker and,
 * when it must be recovered, has its workers stopped and starts afresh as the same
 * process, carrying a stop that came meanwhile into the new process; a master that is
 * stopping leaves such a store unclosed instead of waiting for ever for what the dead
 * worker held.
 *
 * One watch per process; the calls come from the master's start-up and shutdown
 * thread and from its engine's thread that learns of ended workers.
 */
#ifndef DBUTWATCH_H
#define DBUTWATCH_H

#include "ovk_api.h"

OVK_BEGIN_C

/* Starts the watch of a master (process: its name in the log) that is about to open the
 * default store, before it starts its workers. restart_workers stops every worker, runs
 * between while none runs and lets new ones start; between here starts the master
 * afresh with argv (its own command line, kept by the caller), whose open recovers the
 * store. A worker that ends by a signal before the master's open has ended may have
 * left what the open waits for: an open that has not ended within 20 seconds is left by
 * starting afresh the same way. */
OVK_EXPORT void dbut_WatchStoreOpening(const char* process, char** argv,
                                       void (*restart_workers)(void (*between)(void)));
/* The master's open of the default store has ended: the watch checks the store. */
OVK_EXPORT void dbut_WatchStoreOpened(void);
/* Both, for a master that has opened the default store. */
OVK_EXPORT void dbut_WatchStore(const char* process, char** argv,
                                void (*restart_workers)(void (*between)(void)));
/* The master learned that a worker ended (status as waitpid gives it). With a watch
 * running, waits (bounded) for its check of the store, which waits for the master's
 * open first when the worker ended by a signal: 1 when the store must be recovered and
 * no worker may take the dead one's place before the restart, else 0. */
OVK_EXPORT int dbut_WatchWorkerEnded(int status);
/* Ends the watch and joins its thread; nothing when none runs. */
OVK_EXPORT void dbut_EndStoreWatch(void);
/* At the master's close of the store: 1 when a worker ended by a signal (killed by
 * the master's stop, for one) and the store must be recovered, logged: the close would
 * wait for ever for what the dead worker held, so the caller leaves the store open (and
 * its plug-in loaded, whose threads run on) for the next start's recovery. 0: close it. */
OVK_EXPORT int dbut_StoreLeftToRecovery(const char* process);

OVK_END_C

#endif
