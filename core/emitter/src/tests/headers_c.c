#include "calemitter.h"
