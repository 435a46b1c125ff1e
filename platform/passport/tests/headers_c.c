#include "passport.h"
