/* The public header of libfollow compiles as C. */
#include "dirsup.h"
