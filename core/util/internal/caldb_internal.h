// Internals of the calendar-database layer; nothing here is exported.
#pragma once

#include "caldb.h"
#include "zrapi_functable.h"

namespace commonops {

// The bound DBFuncs table, or NULL when check_plugins() says no plug-in.
DBFuncs* BoundTable();

}  // namespace commonops
