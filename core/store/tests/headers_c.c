#include "calstore.h"
