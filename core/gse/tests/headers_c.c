#include "convene.h"
#include "convene_iface.h"
