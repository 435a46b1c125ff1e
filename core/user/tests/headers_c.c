/* Every public header of libpersona compiles as C. */
#include "calists.h"
#include "ovklogin.h"
#include "userattr.h"
#include "userlookup.h"
#include "uyattrs.h"
#include "uyvalues.h"
#include "loginlimit.h"
