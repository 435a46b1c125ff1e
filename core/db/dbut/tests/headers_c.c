/* Every public header of libstoretools, compiled as C. */
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutchores.h"
#include "dbutdumps.h"
#include "dbutfiles.h"
#include "dbutlistings.h"
#include "dbutrebuild.h"
#include "dbutsched.h"
#include "dbutwatch.h"

int storetools_headers_c(void) { return (int)sizeof(dbut_handle) + DBUT_KIND_CACHE; }
