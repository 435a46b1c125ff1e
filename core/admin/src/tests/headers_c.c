/* The public headers compile as C. */
#include "zradm.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"
#include "zradm_calendar.h"
#include "zradm_migrate.h"
#include "zradm_rename.h"
