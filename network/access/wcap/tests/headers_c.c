/* The public header compiles as C. */
#include "wcap.h"
