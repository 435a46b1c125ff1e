// Calendar-properties reads: the scan of the calendar-properties file with a filter,
// the search by calendar id, name or owner, and the calendar queries, here or on
// every back-end server.

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "dwpops.h"
#include "ovk_calid.h"
#include "serialize.h"
#include "strarray.h"

#ifdef CDWP_EDITION_HEADER
#include CDWP_EDITION_HEADER
#endif
#ifndef CDWP_DESERIALIZE_CALPROPS
// Calendar properties are read by one cursor walk over the properties file, which turns each
// record into a CALDB_CALPROPS and keeps those that a compare function accepts. Search and query
// differ in the compare function they pass and in how the query data is filled. Their caldb_pvt_
// entry points hand the request to the back-end servers when the environment has any, and
// otherwise run the local scan. A finished scan gives its list and records to the caller.
#define CDWP_DESERIALIZE_CALPROPS caldb_pvt_DeserializeCalProps
#endif
// What an edition does with each record a scan hands out, and how a query's owner
// text is compared; here the record's environment is remembered for its release, and
// owners compare without regard to case.
#ifndef CALDB_CALPROPS_HANDED_OUT
#define CALDB_CALPROPS_HANDED_OUT(cal, r) zrledger::RememberCalProps(cal, r)
#endif
#ifndef CALDB_OWNER_EQUAL
#define CALDB_OWNER_EQUAL(a, b) (strcasecmp(a, b) == 0)
#endif

namespace {

// The result is still null when gpCalDB is null, so the scan tests it again before using a file.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

bool StrListFind(const array_t* list, const char* pattern, int type) {
  for (unsigned i = 0; i < array_count(list); i++)
    if (caldb_StrFind(pattern, strarray_elementat(list, i), type)) return true;
  return false;
}

}  // namespace

// Once out is given, *out is null after every failure; a scan that matches nothing gives an empty
// list and 0. A null compare accepts every record that has a calid, and query may then be null
// too.
extern "C" int caldb_pvt_ScanCalProps(DB_SUBSYSTEM* r, array_t** out,
                                      CALDB_CALPROPS_QUERYDATA* query,
                                      caldb_calprops_filter compare) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ScanCalProps"));
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || r->pCalPropsDB == nullptr) return 1;
  DB* db = r->pCalPropsDB;
  DBC* cursor = nullptr;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) return 1;
  array_t* list = array_new();
  if (list == nullptr) {
    caldb_Log(3, CALDB_PVT_NAME("ScanCalProps") ": %s\n", strerror(12));
    cursor->close(cursor);
    return CALDB_ERR_NOMEM;
  }
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  // Berkeley DB allocates a new data buffer for each record, which the loop must free, while the
  // key is written over k each time.
  DBT value = zrledger::MallocData();
  int rc = 0;
  while (cursor->get(cursor, &key, &value, DB_NEXT) == 0) {
    auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
    if (cal == nullptr) {
      caldb_Log(3, CALDB_PVT_NAME("ScanCalProps") ": ZR_NEW: %d %s\n", 12, strerror(12));
      rc = CALDB_ERR_NOMEM;
      break;
    }
    CDWP_DESERIALIZE_CALPROPS(cal, static_cast<const char*>(value.data), value.size, nullptr);
    free(value.data);
    // Cleared so that the free after the loop cannot release the same buffer twice.
    value.data = nullptr;
    // The filter runs before the digest is copied in below, so a compare function cannot count on
    // calidhash. A record without calid is dropped even when the filter accepts it.
    if ((compare == nullptr || compare(cal, query)) && cal->calid != nullptr) {
      // The file's key is the digest of the calendar id, so it is copied from there instead of
      // being computed again, and the flag marks it as valid.
      memcpy(cal->calidhash, k, sizeof k);
      cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
      CALDB_CALPROPS_HANDED_OUT(cal, r);
      array_append(list, cal);
    } else {
      caldb_FreeCalProps(&cal);
    }
    // The limit counts accepted records, not records read: with limit 2 the scan stops right after
    // the second match. 0 means no limit.
    if (query != nullptr && query->limit != 0 && array_count(list) >= query->limit) break;
  }
  // A get can fail after it copied the record out.
  free(value.data);
  cursor->close(cursor);
  // All or nothing: when memory runs out, the records gathered so far are freed with their list
  // and *out stays null.
  if (rc != 0) {
    caldb_FreeList(&list, CALDB_LIST_CALPROPS);
    return rc;
  }
  *out = list;
  return 0;
}

extern "C" int caldb_StrFind(const char* pattern, const char* subject, int type) {
  // Two null texts match each other; one null text matches nothing.
  if (pattern == nullptr || subject == nullptr) return pattern == subject ? 1 : 0;
  size_t np = strlen(pattern);
  size_t ns = strlen(subject);
  switch (type) {
    case CALDB_STRFIND_BEGINS:
      return ns >= np && strncasecmp(subject, pattern, np) == 0;
    case CALDB_STRFIND_ENDS:
      // The length test keeps the offset inside the subject: "cal" in "team-cal" compares from 8 -
      // 3 = 5. An empty pattern matches any subject here, as it does for a beginning.
      return ns >= np && strcasecmp(subject + ns - np, pattern) == 0;
    case CALDB_STRFIND_EQUAL:
      // The one mode that respects case: "Work" does not equal "work", though it matches it in the
      // other modes.
      return strcmp(subject, pattern) == 0;
    default:
      return strcasestr(subject, pattern) != nullptr;
  }
}

// One matching field among those selected is enough. Without a query text every calendar matches;
// with a text but no field selected, none does.
extern "C" int caldb_SearchCalPropsCompare(const CALDB_CALPROPS* cal,
                                           CALDB_CALPROPS_QUERYDATA* q) {
  if (cal == nullptr || q == nullptr) return 0;
  if (q->query == nullptr) return 1;
  int type = q->searchtype;
  if ((q->fields & CALDB_CALPROPS_FIELD_CALID) && caldb_StrFind(q->query, cal->calid, type) &&
      cal->calid != nullptr)
    return 1;
  if ((q->fields & CALDB_CALPROPS_FIELD_NAME) && cal->name != nullptr &&
      caldb_StrFind(q->query, cal->name, type))
    return 1;
  // One field bit covers both the primary owner and the list of further owners.
  if (q->fields & CALDB_CALPROPS_FIELD_OWNERS) {
    if (cal->primaryowner != nullptr && caldb_StrFind(q->query, cal->primaryowner, type)) return 1;
    if (StrListFind(cal->owners, q->query, type)) return 1;
  }
  return 0;
}

extern "C" int caldb_local_SearchCalProps(DB_SUBSYSTEM* r, const char* pattern, uint32_t fields,
                                          uint32_t searchtype, uint32_t limit, array_t** out) {
  // The query lives on this stack frame, which is enough because the scan uses it only until it
  // returns. The compare function only reads the pattern, so casting its const away does no harm.
  CALDB_CALPROPS_QUERYDATA q = {const_cast<char*>(pattern), fields,
                                static_cast<int32_t>(searchtype), limit};
  // Every record read here gets its digest; without a pattern that is all of them.
  return caldb_pvt_ScanCalProps(r, out, &q, caldb_SearchCalPropsCompare);
}

namespace {

// The calendar query and search ask the back-end servers when there are any.
bool HasDwpServers(DB_SUBSYSTEM* r) {
  return r != nullptr && r->pDwp != nullptr &&
         cdwp::ServerCount(static_cast<cdwp_ctx*>(r->pDwp)) > 0;
}

}  // namespace

extern "C" int caldb_pvt_SearchCalProps(DB_SUBSYSTEM* r, const char* pattern, uint32_t fields,
                                        uint32_t searchtype, uint32_t limit, array_t** out) {
  caldb_pvt_TraceLog(Rec(r), 1, CALDB_PVT_NAME("SearchCalProps"));
  // The servers are asked instead of the local file, not in addition to it.
  if (HasDwpServers(Rec(r)))
    return cdwp_searchcalprops(Rec(r), pattern, fields, searchtype, limit, out);
  return caldb_local_SearchCalProps(r, pattern, fields, searchtype, limit, out);
}

extern "C" int caldb_CalPropOwnerCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* q) {
  return cal != nullptr && q != nullptr && q->query != nullptr && cal->primaryowner != nullptr &&
         CALDB_OWNER_EQUAL(cal->primaryowner, q->query);
}

extern "C" int caldb_CalPropCategoryCompare(const CALDB_CALPROPS* cal,
                                            CALDB_CALPROPS_QUERYDATA* q) {
  if (cal == nullptr || q == nullptr || q->query == nullptr) return 0;
  // The result is a position, so 0 is a match on the first category.
  return strarray_indexof(cal->categories, q->query, 1) >= 0;
}

extern "C" int caldb_CalPropDomainCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* q) {
  if (cal == nullptr || q == nullptr || q->query == nullptr || cal->calid == nullptr) return 0;
  ovkCalid id;
  // Zeroed first because the clear below also runs when the id could not be parsed.
  memset(&id, 0, sizeof id);
  int match = 0;
  if (ovkCalid_reInit(&id, cal->calid, 0) == 0) {
    const char* domain = ovkCalid_get_domain(&id);
    match = domain != nullptr && strcasecmp(domain, q->query) == 0;
  }
  // Cleared only after the comparison, which still reads the domain obtained from id.
  ovkCalid_clear(&id);
  return match;
}

// The lookup stops at the row whose compare is null, so that row must stay last and every other
// row needs a function.
extern "C" const CALDB_CALPROPS_QUERY gaCalPropsQuery[] = {
    {CALDB_QUERY_CAL_OWNER, caldb_CalPropOwnerCompare},
    {CALDB_QUERY_CAL_CATEGORY, caldb_CalPropCategoryCompare},
    {CALDB_QUERY_CAL_DOMAIN, caldb_CalPropDomainCompare},
    {0, nullptr},
};

extern "C" int caldb_local_QueryCalendars(DB_SUBSYSTEM* r, int query_id,
                                          CALDB_CALPROPS_QUERYDATA* query, array_t** out) {
  if (query == nullptr) return 1;
  // An id inside the range but without a row in the table, such as 5998, gets the same code from
  // the last return.
  if (query_id < 5000 || query_id > 5998) return CALDB_ERR_QUERY_ID;
  for (const CALDB_CALPROPS_QUERY* q = gaCalPropsQuery; q->compare != nullptr; q++)
    if (q->id == query_id) return caldb_pvt_ScanCalProps(r, out, query, q->compare);
  return CALDB_ERR_QUERY_ID;
}

extern "C" int caldb_pvt_QueryCalendars(DB_SUBSYSTEM* r, int query_id,
                                        CALDB_CALPROPS_QUERYDATA* query, array_t** out) {
  caldb_pvt_TraceLog(Rec(r), 1, CALDB_PVT_NAME("QueryCalendars"));
  if (HasDwpServers(Rec(r))) return cdwp_querycalendars(Rec(r), query_id, query, out);
  return caldb_local_QueryCalendars(r, query_id, query, out);
}
