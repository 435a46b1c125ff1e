// Client sessions and their requests: subscribe, notify, unsubscribe, log out, and
// the acknowledgement of each delivery.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "heraldd.h"
#include "internal/heraldd_internal.h"
#include "tidings.h"

namespace heraldd {

enp_module* loaded_module = nullptr;

namespace {

ens_store* store = nullptr;

// One per client session.
struct SessionRecord {
  mq_t* pending;  // pending-subscription entries, disposed with ens_session_item_free
  enp_module* module;
  enp_session* session;
};

enp_request* PendingEntry(const enp_request* r) {
  auto* e = static_cast<enp_request*>(calloc(1, sizeof(enp_request)));
  if (!e) return nullptr;
  e->op = r->op;
  e->sid = r->sid ? strdup(r->sid) : nullptr;
  e->event_ref = r->event_ref ? strdup(r->event_ref) : nullptr;
  if ((r->sid && !e->sid) || (r->event_ref && !e->event_ref)) {
    free(e->sid);
    free(e->event_ref);
    free(e);
    return nullptr;
  }
  return e;
}

void CloseRecord(SessionRecord* rec) {
  mq_delete(rec->pending);
  free(rec);
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

namespace heraldd {
void (*stop_heard)(void) = nullptr;
}  // namespace heraldd

namespace {

// A stop request for this broker on the service bus: the topic of its service, state 1,
// and its instance when it has one.
bool StopRequest(const char* event_ref) {
  if (!event_ref || !gcfg.service) return false;
  std::string text = event_ref;
  avpl_t* list = avpl_load(text.data(), "&?", '=');
  bool stop = std::string(text.c_str()) == std::string("enp:///svcrelay/") + gcfg.service;
  const char* state = list ? avpl_get_value(list, "state") : nullptr;
  const char* instance = list ? avpl_get_value(list, "instance") : nullptr;
  stop = stop && state && strcmp(state, "1") == 0;
  if (stop && gcfg.instance && *gcfg.instance) stop = instance && strcmp(instance, gcfg.instance) == 0;
  free(list);
  return stop;
}

}  // namespace

extern "C" {

int ens_request_init(enp_module* module) {
  loaded_module = module;
  store = ens_store_open(0);
  return store ? 0 : -1;
}

void ens_request_exit(enp_module* module) {
  if (module && module->ops && module->ops->exit) module->ops->exit(module->context);
  if (store) store->close(store);
  store = nullptr;
}

void ens_session_open_cb(void* module, enp_session* session) {
  auto* m = static_cast<enp_module*>(module);
  enslog(8, 7, "LOGIN\t%s\n", m->ops->name(session));
  auto* rec = static_cast<SessionRecord*>(calloc(1, sizeof(SessionRecord)));
  if (!rec) return;
  rec->pending = mq_new(0, ens_session_item_free);
  if (!rec->pending) {
    free(rec);
    return;
  }
  rec->module = m;
  rec->session = session;
  m->ops->start(session, ens_recv_request_cb, ens_session_close_cb, rec);
}

void ens_session_close_cb(void* record) {
  auto* rec = static_cast<SessionRecord*>(record);
  enslog(8, 7, "session closing\t%s\n", rec->module->ops->name(rec->session));
  CloseRecord(rec);
}

void ens_session_item_free(void* entry) {
  auto* e = static_cast<enp_request*>(entry);
  if (store) store->remove(store, e);
  free(e->sid);
  free(e->event_ref);
  free(e);
}

void ens_notify_ack_cb(void* copy, int status) {
  auto* c = static_cast<enp_request*>(copy);
  enslog(8, 7, "ACKR\t%s\t%s\tstatus=%d\n", c->sid, c->event_ref, status);
  if (store) store->free_request(c);
}

int ens_subscribe(enp_request* request) {
  if (!request || !store) return 1;
  store->store(store, request);
  enslog(8, 7, "SUBS\t%s\t%s\t%s\n", request->sid, request->event_ref, request->id);
  return 0;
}

int ens_unsubscribe(enp_request* request) {
  if (!request || !store) return 1;
  enslog(8, 7, "UNSU\t%s\t%s\n", request->sid, request->event_ref);
  if (store->remove(store, request) != 0) {
    enslog(8, 6, "ens_unsubscribe: subscription(event=%s, id=%s) not found\n",
           request->event_ref, request->id);
    return 1;
  }
  return 0;
}

int _enp_notify(enp_module* module, enp_request* copy, enp_request* notification,
                enp_ack_cb callback, void* arg) {
  memcpy(notification->id, copy->id, 4);
  return module->ops->deliver(module->context, copy->sid, notification, callback, arg);
}

int ens_notify(enp_module* module, enp_request* request) {
  if (!module || !request || !store) return 0;
  enslog(8, 7, "NTFY\t%s\t%s\n", request->sid, request->event_ref);
  ens_cursor* cursor = store->search(store, request);
  if (!cursor) {
    enslog(8, 7, "ens_notify(event=%s, id=%s, sid=%s): no match\n", request->event_ref,
           request->id, request->sid);
    return 0;
  }
  enp_request* copy = nullptr;
  while (store->fetch_next(cursor, &copy, 0) == 0) {
    if (module->ops->check(module->context, copy->sid) == 0) {
      enslog(8, 7, "NTFYR\t%s\t%s\n", copy->sid, request->event_ref);
      _enp_notify(module, copy, request, ens_notify_ack_cb, copy);
    } else {
      // A subscription whose session vanished without a close.
      store->remove(store, copy);
      store->free_request(copy);
    }
  }
  store->close_search(cursor);
  return 0;
}

int ens_recv_request_cb(void* record, enp_request* request) {
  if (!request) return 0;
  auto* rec = static_cast<SessionRecord*>(record);
  enslog(8, 7, "_ens_recv_request_cb: sid=%s op=%d id=%s\n", request->sid, request->op,
         request->id);
  switch (request->op) {
    case ENP_OP_SUBS: {
      if (enp_request* e = PendingEntry(request)) mq_enqueue(rec->pending, e, 0, 0);
      return ens_subscribe(request);
    }
    case ENP_OP_NTFY:
      if (heraldd::stop_heard && StopRequest(request->event_ref)) heraldd::stop_heard();
      return ens_notify(rec->module, request);
    case ENP_OP_UNSU:
      return ens_unsubscribe(request);
    case ENP_OP_LOGOUT:
      enslog(8, 7, "LOGOUT\t%s\n", request->sid);
      ens_session_close_cb(rec);
      return 0;
    default:
      return 0;
  }
}

}  // extern "C"
