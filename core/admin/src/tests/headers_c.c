/* The public header compiles as C. */
#include "zradm.h"
