// Operations of other files of the page layer that the group view calls: the free/busy
// blocks, the component list printer and the date-time attributes.
#ifndef PAGEVIEW_GROUPVIEW_PEERS_H
#define PAGEVIEW_GROUPVIEW_PEERS_H

#include "acstore.h"
#include "pageutil.h"
#include "pageview_dom.h"

// The layout of a component list.
typedef enum FORMAT_KEY { FORMAT_CHRONOLOGICAL = 0, FORMAT_TIMEBLOCKS = 1, FORMAT_OVERLAP = 2 } FORMAT_KEY;

OVK_BEGIN_C

OVK_EXPORT void buildFreebusyLists(char* start, char* end, char* zone, int interval,
                                   ac_store* store, int count, array_t** calendars,
                                   array_t** persons, array_t* combined, array_t** errors);
OVK_EXPORT int getUserInterval(int slot);
OVK_EXPORT int print_events_and_tasks(Document* document, Node* node, array_t* events,
                                      array_t* todos, TimeDateInfo* range, FORMAT_KEY format,
                                      int defaultStartHour, int defaultEndHour, int minor,
                                      Element* templateElement, char* timeZone,
                                      int rruleChanged, int slot);
OVK_EXPORT void xml_format_datetime(Element* element, char* datetime, const char* tzid,
                                    int with_iso);
OVK_EXPORT void xml_format_datetime_plus_tzs(Document* document, Element* element,
                                             char* datetime, const char* tzid, time_t when,
                                             array_t* extra_tzids);

OVK_END_C

#endif
