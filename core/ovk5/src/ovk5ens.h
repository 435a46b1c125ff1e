/*
 * libledgerbase: change-notification messages of the format-5 edition. A message is
 * a topic text naming the calendar (and the component and alarm) and a body: none
 * for a calendar, the rendered component or its format-5 record otherwise. The
 * caller owns a message; release it with caldb_ens_DeleteMessage.
 */
#ifndef OVK5_OVK5ENS_H
#define OVK5_OVK5ENS_H

#include <stdint.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct caldb_ens_message {
  char* url;       /* the topic with its query */
  char* body;      /* NULL for calendar messages */
  uint32_t length; /* body bytes */
} caldb_ens_message;

/* component NULL: a calendar message; alarm NULL: a component message; both: an
 * alarm message. contenttype NULL: the body is the component's format-5 record.
 * The query values are URL-encoded. NULL when memory or the serialisation fails. */
OVK_EXPORT caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* topic,
                                                   CALDB_COMPONENT* component,
                                                   CALDB_VALARM* alarm,
                                                   const char* contenttype);
/* Sets the body to component (given calid when it has none) rendered by the output
 * translator of contenttype. */
OVK_EXPORT void caldb_ens_FormatPayload(caldb_ens_message* message, const char* calid,
                                        CALDB_COMPONENT* component, const char* contenttype);
/* Frees the message at *message and sets *message to NULL. */
OVK_EXPORT void caldb_ens_DeleteMessage(caldb_ens_message** message);

OVK_END_C

#endif
