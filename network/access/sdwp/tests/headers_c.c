/* The public header compiles as C. */
#include "sdwp.h"
