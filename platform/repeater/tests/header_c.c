/* Compiled as C11 only: the public header must not need C++. */
#include "repeater.h"

int repeater_header_c_check(void) {
  return DATETIME_DAY_OF_WEEK + RECURRENCE_OK;
}
