// Weak stand-ins for operations that other files of the page layer define: the free/busy
// blocks, the component list printer and the date-time attributes. A strong definition
// in the library replaces each.
#include <cstring>

#include "internal/groupview_peers.h"

#define PAGEVIEW_WEAK extern "C" __attribute__((weak))

PAGEVIEW_WEAK void buildFreebusyLists(char*, char*, char*, int, ac_store*, int, array_t**,
                                      array_t**, array_t*, array_t** errors) {
  *errors = nullptr;
}

PAGEVIEW_WEAK int getUserInterval(int) { return 3600; }

PAGEVIEW_WEAK int print_events_and_tasks(Document*, Node*, array_t*, array_t*, TimeDateInfo*,
                                         FORMAT_KEY, int, int, int, Element*, char*, int, int) {
  return 0;
}

PAGEVIEW_WEAK void xml_format_datetime(Element* element, char* datetime, const char*,
                                       int with_iso) {
  if (with_iso != 0) element->setAttribute("iso", datetime);
}

PAGEVIEW_WEAK void xml_format_datetime_plus_tzs(Document*, Element* element, char* datetime,
                                                const char* tzid, time_t, array_t*) {
  xml_format_datetime(element, datetime, tzid, 1);
}
