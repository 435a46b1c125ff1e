/* The public headers of the access, cache, formatting and record layer compile as C11. */
#include "acstore.h"
#include "calacl.h"
#include "calerr.h"
#include "caltz.h"
#include "cldcache.h"
#include "compcmp.h"
#include "compfmt.h"
#include "dwpport.h"
#include "ldapcache.h"
#include "qclrec.h"

int commonops_layer_headers_c(void);
int commonops_layer_headers_c(void) {
  cal_compfmt fmt = {0};
  CAL_VTIMEZONE zone = {0};
  ac_store store = {0};
  return (int)fmt.part + (zone.data != 0) + store.languageid + (int)sizeof(ac_err) +
         (int)sizeof(cal_qclstruct) + (int)sizeof(cal_simple_url) + CAL_STRV_OK +
         ACL_ACCESS_DENIED + CLDCACHE_E_NORECORD + LDAPCACHE_E_NOATTRIBUTE;
}
