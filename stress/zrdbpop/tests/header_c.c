/* The public header of libstorefill compiles as C. */
#include "storefill.h"

int storefill_header_c_check(void) { return (int)sizeof(DBPOP_INDEX_SETTINGS); }
