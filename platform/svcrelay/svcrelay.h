/*
 * libsvcrelay: the service bus of the notification broker. A service registers on the
 * broker it belongs to and hears its state requests there; other processes ask it to
 * stop, or whether it runs, through the broker's own port.
 *
 * The bus is a topic of the broker: "enp:///svcrelay/<service>", with the pairs
 * "state=<n>" and, for a named instance, "instance=<id>". States: 0 ready, 1 stop
 * request, 2 stopping.
 *
 * Strings are copied. One bus connection per process. Results: 0 success, -1 failure
 * unless said otherwise.
 */
#ifndef SVCRELAY_H
#define SVCRELAY_H

#include "nimbleio.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define SERVICEBUS_READY 0
#define SERVICEBUS_STOP_REQUEST 1
#define SERVICEBUS_STOPPING 2

typedef struct servicebus_conn servicebus_conn;
typedef struct servicebus_reg servicebus_reg;

/* connection NULL: the broker could not be reached. */
typedef void (*servicebus_connect_cb)(void* arg, servicebus_conn* connection);
/* A state request for the registration. */
typedef void (*servicebus_state_cb)(void* arg, servicebus_reg* registration, int state);

/* Connects to the bus of the broker at host:port in the background; callback runs on
 * a worker of cx once with the outcome. */
OVK_EXPORT int servicebus_init(GDispCx* cx, const char* host, unsigned short port,
                               servicebus_connect_cb callback, void* arg);
/* Registers service (instance may be NULL) on the connection: state requests for it
 * run callback. reserved must be 0. NULL on failure. Owned by the connection. */
OVK_EXPORT servicebus_reg* servicebus_here_i_am(servicebus_conn* connection, const char* service,
                                                const char* instance, int reserved,
                                                servicebus_state_cb callback, void* arg);
/* The registration's state as the service reports it. */
OVK_EXPORT int servicebus_advertize(servicebus_reg* registration, int state);
/* Takes the connection down; before the context given to servicebus_init goes. */
OVK_EXPORT void servicebus_exit(void);

/* Kept for the callers that name the bus's module directory; nothing is loaded. */
OVK_EXPORT int ServiceBus_SetLibraryPath(const char* path);
/* Asks the service to stop and waits up to timeout milliseconds for its broker to stop
 * answering. 0 stopped; 2 nothing answered at all; 1 still answering; -1 the request
 * could not be sent. out1 and out2 (may be NULL) are set to 0. */
OVK_EXPORT int ServiceBus_StopService(const char* host, unsigned short port, const char* service,
                                      const char* instance, int* out1, int* out2, int timeout);
/* 0 when the broker answers within timeout milliseconds, else 1. */
OVK_EXPORT int ServiceBus_ResumeService(const char* host, unsigned short port,
                                        const char* service, const char* instance, int* out1,
                                        int* out2, int timeout);

OVK_END_C

#endif
