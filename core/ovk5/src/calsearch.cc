// Format-5 search of the calendar properties by calendar id, name or owner.

#include "caldb.h"
#include "calprops.h"
#include "ovk5db.h"
#include "strarray.h"

extern "C" int caldb_SearchCalPropsCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* q) {
  if (cal == nullptr || q == nullptr) return 0;
  if (q->query == nullptr) return 1;
  const int type = q->searchtype;
  if ((q->fields & CALDB_CALPROPS_FIELD_CALID) && cal->calid != nullptr &&
      caldb_StrFind(q->query, cal->calid, type))
    return 1;
  if ((q->fields & CALDB_CALPROPS_FIELD_NAME) && cal->name != nullptr &&
      caldb_StrFind(q->query, cal->name, type))
    return 1;
  if (q->fields & CALDB_CALPROPS_FIELD_OWNERS) {
    if (cal->primaryowner != nullptr && caldb_StrFind(q->query, cal->primaryowner, type)) return 1;
    for (unsigned i = 0; i < array_count(cal->owners); i++)
      if (caldb_StrFind(q->query, strarray_elementat(cal->owners, i), type)) return 1;
  }
  return 0;
}

extern "C" int ovk5_local_SearchCalProps(DB_SUBSYSTEM* r, const char* pattern, uint32_t fields,
                                         uint32_t searchtype, uint32_t limit, array_t** out) {
  CALDB_CALPROPS_QUERYDATA q = {const_cast<char*>(pattern), fields, static_cast<int32_t>(searchtype),
                                limit};
  return ovk5_pvt_ScanCalProps(r, out, &q, caldb_SearchCalPropsCompare);
}
