/* The public headers of the calendar-database layer compile as C11. */
#include "caldb.h"
#include "caldb_records.h"

int commonops_headers_c(void);
int commonops_headers_c(void) {
  CALDB_VEVENT event = {0};
  CALDB_COMPONENT* head = &event.comp;
  return head->type + (int)sizeof(CALDB_CALPROPS) + CALDB_COMP_DELETELOG;
}
