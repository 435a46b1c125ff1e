/*
 * libledgerbase: change-notification messages of the format-5 edition. A message is
 * a topic text naming the calendar (and the component and alarm) and a body: none
 * for a calendar, the rendered component or its format-5 record otherwise. The
 * message type, its release (caldb_ens_DeleteMessage), the rendering of a body
 * (caldb_ens_FormatPayload) and the queue are the store's.
 *
 * caldb_ens_NewMessage(calid, topic, component, alarm, contenttype): component NULL:
 * a calendar message; alarm NULL: a component message; both: an alarm message.
 * contenttype NULL: the body is the component's format-5 record. The query values
 * are URL-encoded. NULL when memory or the serialisation fails.
 */
#ifndef OVK5_OVK5ENS_H
#define OVK5_OVK5ENS_H

#include "dbnotify.h"

#endif
