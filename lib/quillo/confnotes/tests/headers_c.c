/* Every public header of libconfnotes compiled as C. */
#include "configmsg.h"
