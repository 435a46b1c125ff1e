#include "portallink.h"
