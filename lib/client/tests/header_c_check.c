/* Compiled as C11: the public headers may not pick up C++. */
#include "chttp.h"
#include "chttpool.h"

int webclient_header_c_check(void) { return (int)sizeof(chttp_reqrec) + (int)sizeof(chttpool_ctx); }
