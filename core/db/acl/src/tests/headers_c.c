#include "grantlist.h"
