/* The public header of libwireshared compiles as C. */
#include "wireshared.h"
