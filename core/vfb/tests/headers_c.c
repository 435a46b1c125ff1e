#include "busytime.h"
