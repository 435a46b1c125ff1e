/* The public header compiles as C. */
#include "wcap.h"
#include "wcap_prefs.h"
