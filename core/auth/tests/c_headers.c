/* Compiled as C11 only: every public header of libdirlink and its layer. */
#include "dirlink.h"
#include "domainmap.h"
#include "ldappool.h"

int dirlink_c_headers_compile(void) { return (int)sizeof(ovkDirectory) + (int)sizeof(ovkCalid); }
