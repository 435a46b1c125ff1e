/* The public header stays valid C11. */
#include "visitstate.h"
#include "visitstate_http.h"
#include "webengine.h"

int visitstate_header_is_c(void) { return SESSION_HIDDEN_ID_SIZE; }
