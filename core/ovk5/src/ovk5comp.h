/*
 * libledgerbase: events and todos of the format-5 edition. The reads, writes,
 * deletes, scans and queries are the store's operations of compstore.h and
 * compquery.h under their ovk5_ names; what this edition adds is declared here.
 */
#ifndef OVK5_OVK5COMP_H
#define OVK5_OVK5COMP_H

#include <db.h>
#include <stdint.h>

#include "caldb_records.h"
#include "compquery.h"
#include "compstore.h"
#include "dbenv.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* A query of the component tables: its id, the component type it reads and the
 * rule a component must pass. */
typedef struct OVK5_COMPQUERY {
  int id;
  int type;
  caldb_comp_compare compare;
} OVK5_COMPQUERY;
/* The reading queries (1000-1005, 2000-2005, 7000-7005, 7502-7507) and the deleting
 * ones (3000, 3001, 4000, 4001); each ended by a row without rule. */
OVK_EXPORT extern const OVK5_COMPQUERY gaCompQuery[];
OVK_EXPORT extern const OVK5_COMPQUERY gaCompDelete[];

/* The component of the stored bytes in data, read with the filters of flags (cancelled,
 * master, deleted, link, private and confidential): 0 with *out, 10000 skipped, 10003
 * another type, 12, or the reader's code. */
OVK_EXPORT int ovk5_pvt_ReadComponentCoreDeSer(DB_SUBSYSTEM* handle, CALDB_CALPROPS* cal,
                                               int type, DBT* key, DBT* data, uint32_t flags,
                                               CALDB_COMPONENT** out);

OVK_END_C

#endif
