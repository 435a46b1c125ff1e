/*
 * remindd: the alarm-mail daemon. It subscribes at the notification broker to the
 * store's binary alarm topic and mails the e-mail alarm each notification names, as the
 * store holds it (read by calendar id, uid, recurrence id and alarm id), to the
 * recipients stored with it.
 */
#ifndef REMINDD_H
#define REMINDD_H

#include "ovk_api.h"
#include "tidings.h"

OVK_BEGIN_C

OVK_EXPORT int real_main(int argc, char** argv);
OVK_EXPORT int service_ctrl(int code);
/* 0 to run on; otherwise the exit code (after the usage text or the version). */
OVK_EXPORT int remindd_parse_commandline(int argc, char** argv);
OVK_EXPORT void remindd_usage(void);
OVK_EXPORT void remindd_refresh(void);
OVK_EXPORT void remindd_start(void* context, int error, subscriber_t* subscriber);
OVK_EXPORT void remindd_work(void* context, int error, subscription_t* subscription);
OVK_EXPORT void remindd_shutdown(void* context);
/* The notification callback: 1 without parameters, else remindd_SendEmailAlarm's. */
OVK_EXPORT int remindd_send(void* arg, const char* event_ref, const char* body,
                            unsigned int length);
/* The stored alarm aid of calendar calid's component that body names (its uid and
 * recurrence id). 0 mailed (or nothing to mail: a non-e-mail alarm), -1 no such stored
 * alarm, else the mail layer's result. */
OVK_EXPORT int remindd_SendEmailAlarm(const char* comptype, const char* aid, const char* body,
                                      unsigned int length, const char* calid);

OVK_END_C

#endif
