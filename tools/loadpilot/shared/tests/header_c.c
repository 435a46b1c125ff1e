/* The public header of libloadpilot compiles as C. */
#include "loadpilotshared.h"

int loadpilot_header_c_check(void) { return (int)sizeof(LPRig); }
