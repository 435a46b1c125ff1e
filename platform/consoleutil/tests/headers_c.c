/* Every public header of libconsoleutil compiled as C. */
#include "consoleutil.h"
