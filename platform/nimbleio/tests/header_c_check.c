/* Compiled as C11: the public header may not pick up C++. */
#include "nimbleio.h"

int nimbleio_header_c_check(void) { return (int)sizeof(GDispFunc); }
