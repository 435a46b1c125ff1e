#include "signon.h"
