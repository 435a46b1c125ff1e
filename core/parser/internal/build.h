// The builders with the refusal flag the component walk reads: *refused is set when
// a component (or one of its alarms) holds a value its record cannot represent, and
// the component was left out.
#pragma once

#include <time.h>

#include "calparser.h"

namespace icalread {

int BuildEvent(const array_t* tokens, array_iterator* it, array_t* events,
               vvRecurrenceInfoList* recur, const array_t* zones, int pass, iCal_Token_t method,
               int attendee_flag, const char* options, bool* refused);
int BuildTodo(const array_t* tokens, array_iterator* it, array_t* todos,
              vvRecurrenceInfoList* recur, const array_t* zones, int pass, iCal_Token_t method,
              int attendee_flag, const char* options, bool* refused);
int BuildAlarm(const array_t* tokens, array_iterator* it, array_t* alarms, time_t base, int pass,
               iCal_Token_t method, bool* refused);

}  // namespace icalread
