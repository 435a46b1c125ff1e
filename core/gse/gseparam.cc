// Job parameters and the lists they move between, and the dispatcher work objects.
#include <stdlib.h>

#include "internal/gse_internal.h"
#include "nimbleio.h"
#include "prcvar.h"
#include "prlock.h"

using namespace convene;

namespace {

// Moves job parameters between circular, doubly linked lists that start at a sentinel head. The
// lock and the count of a list come from the caller and may be null, so calls on one list must
// agree on the same pair. A parameter has a single pair of links and can sit in one list at a
// time: it is dequeued or removed before it is added elsewhere. Creating or deleting a GDisp here
// also adjusts the context's totalGDisps.
void Lock(PRLock* lock) {
  if (lock != nullptr) PR_Lock(lock);
}
void Unlock(PRLock* lock) {
  if (lock != nullptr) PR_Unlock(lock);
}

void Unlink(GSEParamStruct* p) {
  p->pPrev->pNext = p->pNext;
  p->pNext->pPrev = p->pPrev;
  // Linked to itself, the node can be unlinked again without touching its old neighbours.
  p->pNext = p;
  p->pPrev = p;
}

// Subtracts one; a count already 0 stays 0 and is logged by the operation's name.
void CountDown(uint32_t* count, const char* operation) {
  if (count == nullptr) return;
  if (*count == 0) {
    GSE_ERROR("%s: *puiRefCount = 0. How come the list still has stuff but the reference count "
              "is 0??",
              operation);
    return;
  }
  --*count;
}

}  // namespace

extern "C" {

OVK_EXPORT GSEParamStruct* GSEParam_New(GSECxStruct* context, GDisp* gdisp) {
  auto* p = static_cast<GSEParamStruct*>(calloc(1, sizeof(GSEParamStruct)));
  if (p == nullptr) {
    GSE_ERROR("GSEParam_New(): PR_NEWZAP failed");
    return nullptr;
  }
  p->pNext = p;
  p->pPrev = p;
  p->pGSECx = context;
  p->pGDisp = gdisp;
  return p;
}

OVK_EXPORT void GSEParam_Add(GSEParamStruct* parameter, GSEParamList* list, PRLock* lock,
                             uint32_t* count) {
  if (parameter == nullptr || list == nullptr) return;
  Lock(lock);
  GSEParamStruct* head = &list->head;
  // The place just before the head is the tail, so Dequeue, which takes from the front, returns
  // the oldest first.
  parameter->pPrev = head->pPrev;
  parameter->pNext = head;
  head->pPrev->pNext = parameter;
  head->pPrev = parameter;
  if (count != nullptr) ++*count;
  Unlock(lock);
}

OVK_EXPORT GSEParamStruct* GSEParam_Dequeue(GSEParamList* list, PRLock* lock, uint32_t* count) {
  if (list == nullptr) return nullptr;
  Lock(lock);
  GSEParamStruct* head = &list->head;
  GSEParamStruct* first = head->pNext;
  if (first == head) {
    if (count != nullptr) *count = 0;
    Unlock(lock);
    return nullptr;
  }
  Unlink(first);
  CountDown(count, "GSEParam_Dequeue()");
  Unlock(lock);
  return first;
}

OVK_EXPORT void GSEParam_Remove(GSEParamStruct* parameter, PRLock* lock, PRCondVar* condvar,
                                uint32_t* count) {
  if (parameter == nullptr) return;
  Lock(lock);
  Unlink(parameter);
  CountDown(count, "GSEParam_Remove()");
  // NSPR requires the condition variable's own lock to be held here, so the notify comes before
  // Unlock and the lock must be that one.
  if (condvar != nullptr) PR_NotifyCondVar(condvar);
  Unlock(lock);
}

OVK_EXPORT void GSEParam_Delete(GSEParamStruct* parameter, int delete_gdisp) {
  if (parameter == nullptr) return;
  // The queue entry is freed with its parameter whatever delete_gdisp says.
  if (parameter->pGseEntry != nullptr) caldb_FreeGseEntry(&parameter->pGseEntry);
  if (delete_gdisp && parameter->pGDisp != nullptr) {
    GDisp_Delete(parameter->pGDisp);
    parameter->pGDisp = nullptr;
    if (parameter->pGSECx != nullptr && parameter->pGSECx->totalGDisps > 0)
      parameter->pGSECx->totalGDisps--;
  }
  free(parameter);
}

OVK_EXPORT GDisp* GSEGDisp_New(GSECxStruct* context) {
  GDisp* d = context != nullptr ? GDisp_New(context->pGDispCx) : nullptr;
  if (d == nullptr) {
    GSE_ERROR("GSEGDisp_New(): GDisp_New failed");
    return nullptr;
  }
  // A null context has left d null and returned above, so context can be used here.
  context->totalGDisps++;
  return d;
}

}  // extern "C"
