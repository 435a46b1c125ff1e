// The listener: accepting connections by the access rules and handing them to the
// protocol module.
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "heraldd.h"
#include "internal/heraldd_internal.h"

struct ens_listener {
  MemCx* mcx;
  ASock* socket;
  ens_connection* head;  // the list of connections
  ens_connection* tail;
  GMutex* mutex;
  GDispCx* dispatcher;
  GDisp* group;
  int current;
  int total;
  unsigned long bytes;
  time_t start;
  int* spools;
};

struct ens_connection {
  ens_connection* next;
  ens_connection* prev;
  MemCx* mcx;
  ens_listener* listener;
  time_t accepted;
  unsigned long bytes;
};

extern "C" {

ens_listener* Server_New(ASock* socket, GDispCx* dispatcher) {
  if (!socket || !dispatcher) return nullptr;
  MemCx* mcx = MemCx_New(nullptr);
  if (!mcx) return nullptr;
  auto* l = static_cast<ens_listener*>(MemCx_Alloc(mcx, sizeof(ens_listener)));
  int spools = gcfg.nspools > 0 ? gcfg.nspools : 1;
  if (l) l->spools = static_cast<int*>(MemCx_Alloc(mcx, sizeof(int) * size_t(spools)));
  if (!l || !l->spools) {
    MemCx_Delete(mcx);
    return nullptr;
  }
  for (int i = 0; i < spools; i++) l->spools[i] = -1;
  l->mcx = mcx;
  l->socket = socket;
  l->mutex = GMutex_New();
  l->dispatcher = dispatcher;
  l->group = GDisp_New(dispatcher);
  l->start = time(nullptr);
  if (!l->mutex || !l->group) {
    if (l->mutex) GMutex_Delete(l->mutex);
    if (l->group) GDisp_Delete(l->group);
    MemCx_Delete(mcx);
    return nullptr;
  }
  return l;
}

int Server_Start(ens_listener* l) {
  if (!l) return -1;
  return ASock_Acceptable(l->socket, l->group, Server_Acceptable, l) == 0 ? 0 : -1;
}

void Server_Delete(ens_listener* l) {
  if (!l) return;
  GDisp_Delete(l->group);
  GMutex_Delete(l->mutex);
  ASock_Delete(l->socket, 1);
  MemCx_Delete(l->mcx);
}

ens_connection* Er_New(ASock* socket, const char* peer, ens_listener* l) {
  MemCx* mcx = MemCx_New(l->mcx);
  if (!mcx) return nullptr;
  auto* c = static_cast<ens_connection*>(MemCx_Alloc(mcx, sizeof(ens_connection)));
  if (!c) {
    MemCx_Delete(mcx);
    return nullptr;
  }
  c->mcx = mcx;
  c->listener = l;
  c->accepted = time(nullptr);
  // Listed before the module gets it: the release may come at once.
  GMutex_Lock(l->mutex);
  c->prev = l->tail;
  if (l->tail) l->tail->next = c;
  else l->head = c;
  l->tail = c;
  l->current++;
  l->total++;
  GMutex_Unlock(l->mutex);
  enp_module* m = heraldd::loaded_module;
  void* model = gbSSLOK ? static_cast<void*>(ASock_SSLModel()) : nullptr;
  m->ops->accept(m->context, model, socket, peer, Er_Delete, c);
  return c;
}

void Er_Delete(void* connection) {
  auto* c = static_cast<ens_connection*>(connection);
  ens_listener* l = c->listener;
  GMutex_Lock(l->mutex);
  l->current--;
  l->bytes += c->bytes;
  if (c->prev) c->prev->next = c->next;
  else l->head = c->next;
  if (c->next) c->next->prev = c->prev;
  else l->tail = c->prev;
  MemCx_Delete(c->mcx);
  GMutex_Unlock(l->mutex);
}

void Er_OwnerDelete(void* connection) { Er_Delete(connection); }

int Er_BadCertHook(void*, void*) { return 0; }

void Server_Acceptable(void* listener) {
  auto* l = static_cast<ens_listener*>(listener);
  for (;;) {
    sockaddr_in peer{};
    int length = sizeof peer;
    ASock* s = ASock_Accept(l->socket, &peer, &length);
    if (!s) {
      ASock_Acceptable(l->socket, l->group, Server_Acceptable, l);
      return;
    }
    if (peer.sin_family != AF_INET || !ens_access_allowed(gcfg.access, peer.sin_addr.s_addr)) {
      ASock_Delete(s, 1);
      continue;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
    char text[16];
    snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    Er_New(s, text, l);
  }
}

}  // extern "C"
