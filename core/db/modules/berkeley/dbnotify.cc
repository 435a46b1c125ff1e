// Change notifications: what the component and calendar writes publish.

#include "dbnotify.h"

#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compcmp.h"
#include "compstore.h"
#include "config.h"

namespace {

// Turns a finished component write or delete into at most one message for the publisher's queue. A
// write picks its kind from the component's type, whether it existed, whether its sequence grew
// and its wire method; a delete goes by the type. Both end in Publish, which uses that kind's
// content type and URL. A NULL record stands for gpCalDB, and nothing is built while no publisher
// is connected.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

config_cache* Config() { return config_getdefaultcache(); }

bool On(DB_SUBSYSTEM* r, int kind) { return r->abEnsMsg[kind] != 0; }

void Publish(DB_SUBSYSTEM* r, int kind, const char* calid, CALDB_COMPONENT* c, const char* who) {
  caldb_ens_message* m = nullptr;
  int rc = caldb_local_BuildEnsMessage(&m, r->apsEnsContentType[kind], r->apsEnsUrl[kind], calid, c);
  if (rc != 0) {
    caldb_Log(3, "%s: caldb_local_BuildEnsMessage returned %d\n", who, rc);
    return;
  }
  // A non-zero return leaves the message with this caller, so it is released here; after 0 it must
  // not be touched.
  if (caldb_local_SendEnsMessage(r, m) != 0) caldb_ens_DeleteMessage(m);
}

}  // namespace

extern "C" void caldb_pvt_NotifyComponentWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                               CALDB_COMPONENT* c, int existed, int raised) {
  r = Rec(r);
  if (r == nullptr || c == nullptr || !caldb_ens_Publishing(r)) return;
  if ((c->wire1 & CALDB_WIRE1_NOTIFY) == 0) return;
  if (c->type != CALDB_COMP_EVENT && c->type != CALDB_COMP_TODO) return;
  const bool todo = c->type == CALDB_COMP_TODO;
  const bool advanced =
      config_get_switch(Config(), "caldb.berkeleydb.ensmsg.advancedtopics", 0) != 0;
  int kind = -1;
  if (!existed || raised) {
    // A create or a raised sequence whose stored method is CANCEL publishes nothing.
    if (CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_CANCEL) return;
    kind = !existed ? (todo ? CALDB_ENS_CREATETODO : CALDB_ENS_CREATEEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  } else if (c->wire2 == CALDB_METHOD_REFRESH) {
    kind = advanced ? (todo ? CALDB_ENS_REFRESHTODO : CALDB_ENS_REFRESHEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  } else if (c->wire2 == CALDB_METHOD_REPLY) {
    kind = advanced ? (todo ? CALDB_ENS_REPLYTODO : CALDB_ENS_REPLYEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  }
  // kind is still -1 for a rewrite with an unchanged sequence that is neither refresh nor reply;
  // testing it first keeps On from indexing with -1.
  if (kind < 0 || !On(r, kind)) return;
  Publish(r, kind, cal != nullptr ? cal->calid : nullptr, c, "caldb_local_WriteComponent");
}

extern "C" int caldb_pvt_NotifyDeleteWanted(DB_SUBSYSTEM* r, int type) {
  r = Rec(r);
  if (r == nullptr) return 0;
  if (type == CALDB_COMP_EVENT) return On(r, CALDB_ENS_DELETEEVENT);
  if (type == CALDB_COMP_TODO) return On(r, CALDB_ENS_DELETETODO);
  return 0;
}

extern "C" void caldb_pvt_NotifyComponentDelete(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                                CALDB_COMPONENT* copy,
                                                const CALDB_COMPONENT* given) {
  r = Rec(r);
  // The kind's switch is not tested here: callers ask caldb_pvt_NotifyDeleteWanted before the
  // delete, and a NULL copy means there is nothing to publish.
  if (r == nullptr || copy == nullptr || !caldb_ens_Publishing(r)) return;
  zrledger::PrepareDeleteNotice(copy, given);
  int kind = copy->type == CALDB_COMP_TODO ? CALDB_ENS_DELETETODO : CALDB_ENS_DELETEEVENT;
  Publish(r, kind, cal != nullptr ? cal->calid : nullptr, copy, "caldb_local_DeleteComponent");
}
