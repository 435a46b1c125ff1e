/* libdirlink: the directory model over LDAP (every public header of the library). */
#ifndef DIRLINK_H
#define DIRLINK_H

#include "ovk_attribute.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_dn.h"
#include "ovk_domain.h"
#include "ovk_domainaccess.h"
#include "ovk_domainprefs.h"
#include "ovk_entry.h"
#include "ovk_ldapserver.h"
#include "ovk_loginid.h"
#include "ovk_provision.h"
#include "ovk_searchinfo.h"
#include "ovk_vdom.h"

#endif
