/* The public headers stay valid C11. */
#include "webengine.h"

int webengine_header_is_c(void) { return HTTP_MAX_HEADERS; }
