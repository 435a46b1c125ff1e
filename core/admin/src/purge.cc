// The delete-log purge over the context's time range.
#include <time.h>

#include "dbut.h"
#include "dbutchores.h"
#include "internal/context.h"
#include "zradm_rename.h"

extern "C" {

OVK_EXPORT int zradm_purge_deletelog(zradm_handle* z, dbut_handle*) {
  // The store's range ends before its end: up to now includes the current second.
  if (z->endtime == 0) z->endtime = time(nullptr) + 1;
  uint32_t count = 0;
  double elapsed = 0;
  int rc = dbut_purgeDeleteLog(static_cast<int32_t>(z->starttime), static_cast<int32_t>(z->endtime),
                               &count, &elapsed);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Error purging deletelog entries, %d\n", rc);
    return 0;
  }
  if (count == 0)
    zradm_verbose_fprintf(z, z->out, "\nNo entries to purge\n");
  else
    zradm_verbose_fprintf(z, z->out, "\n%d entries purged in %f seconds\n", static_cast<int>(count),
                          elapsed);
  return 1;
}

}  // extern "C"
