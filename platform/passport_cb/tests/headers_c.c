#include "passport_cb.h"
