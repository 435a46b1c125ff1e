// Read filters of private and confidential components, and the dbstat counters.

#include "dbfilter.h"

#include <stdlib.h>
#include <strings.h>
#include <time.h>

#include <initializer_list>

#include "caldb.h"
#include "serialize.h"
#include "strarray.h"

namespace {

void Drop(CALDB_COMPONENT** component) {
  caldb_FreeComponent(component);
  *component = nullptr;
}

bool ClassIs(const CALDB_COMPONENT* c, const char* name) {
  return c->compclass != nullptr && strcasecmp(c->compclass, name) == 0;
}

void Clear(char*& s) {
  free(s);
  s = nullptr;
}

}  // namespace

extern "C" uint32_t caldb_pvt_CheckFilterType(const CALDB_COMPONENT* c, uint32_t bits) {
  if (c == nullptr) return 0;
  if ((bits & CALDB_FILTER_PRIVATE) && ClassIs(c, "PRIVATE")) return CALDB_FILTER_PRIVATE;
  if ((bits & CALDB_FILTER_CONFIDENTIAL) && ClassIs(c, "CONFIDENTIAL"))
    return CALDB_FILTER_CONFIDENTIAL;
  return 0;
}

extern "C" int caldb_pvt_FilterComp(CALDB_COMPONENT** component, uint32_t bits) {
  if (component == nullptr || *component == nullptr) return 0;
  if (CALDB_COMPSTATE_METHOD((*component)->state) == CALDB_METHOD_CANCEL &&
      (bits & CALDB_FILTER_CANCELLED)) {
    Drop(component);
    return 1;
  }
  return caldb_pvt_FilterCompPrivate(component, bits);
}

extern "C" int caldb_pvt_FilterCompPrivate(CALDB_COMPONENT** component, uint32_t bits) {
  if (component == nullptr || *component == nullptr) return 0;
  switch (caldb_pvt_CheckFilterType(*component, bits)) {
    case CALDB_FILTER_PRIVATE:
      return caldb_pvt_FilterCompFreeBusy(component, bits);
    case CALDB_FILTER_CONFIDENTIAL:
      caldb_pvt_FilterConfidential(*component);
      return 0;
    default:
      return 0;
  }
}

extern "C" int caldb_pvt_FilterCompFreeBusy(CALDB_COMPONENT** component, uint32_t bits) {
  if (component == nullptr || *component == nullptr) return 1;
  CALDB_COMPONENT* c = *component;
  if ((bits & (CALDB_FILTER_FREEBUSY | CALDB_FILTER_FREEBUSY2)) != 0 &&
      c->type == CALDB_COMP_EVENT && (c->flags2 & CALDB_FLAGS2_TRANSP) == 0) {
    caldb_pvt_FilterConfidential(c);
    return 0;
  }
  Drop(component);
  return 1;
}

extern "C" int caldb_pvt_FilterConfidential(CALDB_COMPONENT* c) {
  if (c == nullptr) return 0;
  // The fields are freed one by one: a component read for printing gets its own copies.
  zrledger::ser::Unpack(c);
  Clear(c->summary);
  Clear(c->description);
  Clear(c->location);
  Clear(c->url);
  Clear(c->store_str5);  // the link target calendar id
  Clear(c->orgemail);
  Clear(c->charset);
  Clear(c->language);
  caldb_FreeOrganizer(&c->organizer);
  caldb_FreeList(&c->alarms, CALDB_COMP_ALARM_EVENT);
  caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  for (array_t** list : {&c->rdates, &c->exdates, &c->rrules, &c->exrules, &c->relatedto,
                         &c->resources, &c->comments, &c->contacts, &c->categories,
                         &c->attachments, &c->xprops}) {
    strarray_free_and_destroy(list);
    *list = nullptr;
  }
  c->latitude = 0;
  c->longitude = 0;
  return 0;
}

extern "C" int caldb_pvt_BumpCounters(DB_SUBSYSTEM* r, int kind) {
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || !r->bCounters || r->pCounterInstance == nullptr) return 0;
  long now = static_cast<long>(time(nullptr));
  switch (kind) {
    case CALDB_COUNT_READ:
      counter_addint(r->pCounterInstance, r->pNumReads, 1);
      counter_setint(r->pCounterInstance, r->pLastReadTime, now);
      break;
    case CALDB_COUNT_WRITE:
      counter_addint(r->pCounterInstance, r->pNumWrites, 1);
      counter_setint(r->pCounterInstance, r->pLastWriteTime, now);
      break;
    case CALDB_COUNT_DELETE:
      counter_addint(r->pCounterInstance, r->pNumDeletes, 1);
      counter_setint(r->pCounterInstance, r->pLastDeleteTime, now);
      break;
    default:
      break;
  }
  return 0;
}
