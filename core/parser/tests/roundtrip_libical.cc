/*
 * Parses the text with libical and copies the VEVENTs directly under the root component into plain
 * Event values, so callers handle no libical type.
 */
#include "roundtrip_libical.h"

#include <libical/ical.h>

namespace roundtrip {

bool Read(const std::string& text, std::string* prodid, std::vector<Event>* events) {
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr) return false;
  icalproperty* p = icalcomponent_get_first_property(cal, ICAL_PRODID_PROPERTY);
  *prodid = p ? icalproperty_get_value_as_string(p) : "";
  for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    Event e;
    e.uid = icalcomponent_get_uid(c) ? icalcomponent_get_uid(c) : "";
    e.summary = icalcomponent_get_summary(c) ? icalcomponent_get_summary(c) : "";
    e.description = icalcomponent_get_description(c) ? icalcomponent_get_description(c) : "";
    // icaltime_as_timet gives 0 for a null time, so an event without RECURRENCE-ID gets rid 0.
    e.start = icaltime_as_timet(icalcomponent_get_dtstart(c));
    e.end = icaltime_as_timet(icalcomponent_get_dtend(c));
    e.rid = icaltime_as_timet(icalcomponent_get_recurrenceid(c));
    events->push_back(e);
  }
  // Freeing comes last: the strings libical returned belong to the component tree, and the events
  // hold copies.
  icalcomponent_free(cal);
  return true;
}

}  // namespace roundtrip
