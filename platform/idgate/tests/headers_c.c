#include "idgate.h"
