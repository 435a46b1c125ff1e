/* Compiled as C11: the public header may not pick up C++. */
#include "tidings.h"

int tidings_header_c_check(void) { return (int)sizeof(publish_cb_t) + ENS_ERR_UNCONFIRMED; }
