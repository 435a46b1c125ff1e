/* Every public header of the library compiles as C. */
#include "ovk2.h"
#include "ovk2db.h"
#include "ovk2dbut.h"
#include "ovk2map.h"

int ovk2_headers_c(void);
int ovk2_headers_c(void) { return (int)sizeof(oVK2_VEVENT) + (int)sizeof(oVK2_CALDB); }
