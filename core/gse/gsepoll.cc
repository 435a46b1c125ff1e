// The poll job, which starts a batch of due queue entries, and the job that
// processes one entry.
#include <string.h>

#include "gse.h"
#include "internal/gse_internal.h"
#include "internal/engine.h"
#include "nimbleio.h"
#include "prcvar.h"
#include "prinrval.h"
#include "prlock.h"
#include "prthread.h"

using namespace convene;

namespace {

// Drains the queue in batches. ProcessGSEQueue waits for the previous batch, reads as many entries
// as it has room for, gives each due one to a parameter on the in-use list and resumes that
// parameter's GDisp, then arms itself again. ProcessJob handles one entry, deletes it from the
// queue and moves its parameter to the free list, which wakes the waiting poll. The two share the
// lists and counts of GSECxStruct, each list under its own lock.
constexpr uint32_t kQueueAll = 6000;
constexpr uint32_t kBatchWaitSeconds = 60;
constexpr uint32_t kMostThrottleMs = 5000;

// Frees the entries from index from onwards; earlier ones already belong to their parameters. The
// array keeps its old pointers, so it must not be read afterwards.
void FreeEntries(array_t* list, unsigned from) {
  for (unsigned i = from; i < Count(list); i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    if (e != nullptr) caldb_FreeGseEntry(&e);
  }
}

// The entry's method handles its state bits; auto-refresh after a handled reply.
void Dispatch(GSEParamStruct* param, CALDB_GSE_ENTRY* e) {
  MethodCompGseI* method = GetMethodGseInterface(e->state);
  // With no method the entry is not handled, yet ProcessJob still deletes it from the queue.
  if (method == nullptr) return;
  const uint32_t bits = StateBits(e->state);
  switch (bits) {
    case CALDB_STATE_PENDING:
      method->ProcessPendingState(param);
      break;
    case CALDB_STATE_NEEDSNOACTION:
    case CALDB_STATE_NEEDSACTION:
    case CALDB_STATE_ACCEPTED:
    case CALDB_STATE_DECLINED:
    case CALDB_STATE_TENTATIVE: {
      int rc = method->ProcessReplyState(param);
      const GSEConfigStruct* config = param->pGSECx != nullptr ? param->pGSECx->pConfig : nullptr;
      if (rc == 0 && config != nullptr && config->bAutoRefreshReplyStatus) {
        // The refresh object is looked up by a fixed state word, since the entry's own word names
        // the method that was replied to.
        if (MethodCompGseI* refresh = GetMethodGseInterface(kRefreshPending))
          refresh->CreateAutoRefreshEntries(param, config->bAutoRefreshReplyToSmtp ? 1 : 0);
      }
      break;
    }
    case kStateRemoveOwn:
      method->ProcessReplyState(param);
      break;
    default:
      GSE_ERROR("ProcessJob() the event state 0x%x should not be procssed by GSE??", bits);
      break;
  }
}

}  // namespace

extern "C" {

OVK_EXPORT void ProcessGSEQueue(void* arg) {
  auto* param = static_cast<GSEParamStruct*>(arg);
  GSECxStruct* cx = param->pGSECx;

  // A batch starts once every job of the previous one has ended.
  PR_Lock(cx->pParamListLock);
  // GSEParam_Remove lowers the count and notifies under this same lock. The test is repeated after
  // each wake, so a timeout does not start a batch early.
  while (cx->inuseGDisps != 1)
    PR_WaitCondVar(cx->pParamListCondVar, PR_SecondsToInterval(kBatchWaitSeconds));
  PR_Unlock(cx->pParamListLock);

  GSE_ENTER("ProcessGSEQueue()");
  CounterSet(CounterId::kLastWakeUp, static_cast<long>(Now()));

  // Room is what may still be created plus what lies free: with maxGDisps 10, totalGDisps 4 and 3
  // free, more is 6 + 3 = 9. At or above the maximum only the free ones count.
  long more = cx->totalGDisps < cx->maxGDisps
                  ? static_cast<long>(cx->maxGDisps - cx->totalGDisps) + cx->uiFreeGDisps
                  : static_cast<long>(cx->uiFreeGDisps);
  GSE_DEBUG("ProcessGSEQueue(): iGetMoreJobs=%ld, totalGDisps=%ld, maxGDisps=%ld, "
            "inuseGDisps=%ld, freeGDisps=%ld",
            more, static_cast<long>(cx->totalGDisps), static_cast<long>(cx->maxGDisps),
            static_cast<long>(cx->inuseGDisps), static_cast<long>(cx->uiFreeGDisps));

  array_t* list = nullptr;
  long jobs = 0;
  if (more != 0) {
    CALDB_GSE_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.iQueryID = kQueueAll;
    // The wait above ended with inuseGDisps at 1, so the query starts at index 0.
    q.iFirstIndex = static_cast<int32_t>(cx->inuseGDisps) - 1;
    q.iMaxCount = static_cast<int32_t>(more);
    int rc = caldb_QueryGseEntries(nullptr, &q, &list);
    if (rc != 0) {
      GSE_ERROR("ProcessGSEQueue(): caldb_QueryGseEntries failed iErr %ld, iPos %ld, iCount %ld",
                static_cast<long>(rc), static_cast<long>(q.iFirstIndex), more);
      FreeEntries(list, 0);
      if (list != nullptr) array_delete(list);
      list = nullptr;
    } else if (static_cast<long>(Count(list)) > more) {
      GSE_ERROR("ProcessGSEQueue(): caldb_QueryGseEntries returned more entries than it asked "
                "for: iCount %ld, iGetMoreJobs %ld",
                static_cast<long>(Count(list)), more);
    }
    GSE_DEBUG("ProcessGSEQueue(): after caldb_QueryGseEntries, iNumJobs=%ld",
              static_cast<long>(Count(list)));

    // Entries not yet due stay in the queue for a later poll.
    const time_t now = Now();
    // The index moves on only when an entry is kept, because a removal brings the next element
    // into slot i.
    for (unsigned i = 0; i < Count(list);) {
      auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
      if (e == nullptr || e->scheduled > now) {
        if (e != nullptr) caldb_FreeGseEntry(&e);
        array_removeat(list, i);
        continue;
      }
      i++;
    }
    // Counts the due entries, not the jobs that get started; the choice of the next poll rests on
    // it.
    jobs = static_cast<long>(Count(list));
    GSE_DEBUG("ProcessGSEQueue(): after scheduleTime comparsion, iNumJobs=%ld", jobs);

    for (unsigned i = 0; i < Count(list); i++) {
      auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
      GSEParamStruct* p = nullptr;
      if (cx->uiFreeGDisps != 0) {
        p = GSEParam_Dequeue(&cx->freeList, cx->pFreeGDListLock, &cx->uiFreeGDisps);
        if (p == nullptr) {
          GSE_ERROR("ProcessGSEQueue(): no free GDisps but pGSECx->uiFreeGDisps = %ld",
                    static_cast<long>(cx->uiFreeGDisps));
          // Only the copy in memory is freed. The entry stays in the queue for a later poll, and
          // Dequeue has set the free count to 0, so the next pass can create a parameter instead.
          caldb_FreeGseEntry(&e);
          continue;
        }
      } else {
        GDisp* d = GSEGDisp_New(cx);
        if (d == nullptr) {
          GSE_ERROR("ProcessGSEQueue(): GSECx_NewGDisp failed");
          FreeEntries(list, i);
          break;
        }
        p = GSEParam_New(cx, d);
        if (p == nullptr) {
          GSE_ERROR("ProcessGSEQueue(): GSEParam_New failed");
          // No parameter owns the GDisp yet, so it is deleted and its count taken back by hand.
          GDisp_Delete(d);
          cx->totalGDisps--;
          FreeEntries(list, i);
          break;
        }
      }
      p->pGseEntry = e;
      // The job must be on the in-use list before it is resumed, since it may run at once and take
      // itself off. After a successful resume the parameter belongs to the job.
      GSEParam_Add(p, &cx->inuseList, cx->pParamListLock, &cx->inuseGDisps);
      if (GDisp_Resume(p->pGDisp, cx->pCallBack, p) != 0) {
        // A job that cannot be scheduled would hold the next batch back for ever.
        GSE_ERROR("ProcessGSEQueue(): GDisp_Resume failed");
        GSEParam_Remove(p, cx->pParamListLock, cx->pParamListCondVar, &cx->inuseGDisps);
        caldb_FreeGseEntry(&p->pGseEntry);
        GSEParam_Add(p, &cx->freeList, cx->pFreeGDListLock, &cx->uiFreeGDisps);
      }
    }
    // Just the array goes here; its entries have been freed or handed to parameters.
    if (list != nullptr) array_delete(list);
  }

  // A full batch of due entries suggests that more are waiting, so the poll runs again at once.
  // With room for 9, 9 due entries resume it directly, while 8 due, or 9 read with one not yet
  // due, lead to the timer.
  if (more != 0 && jobs == more) {
    GSE_DEBUG("ProcessGSEQueue(): Adding a GDisp_Resume iGetMoreJobs %ld, iNumJobs %ld", more,
              jobs);
    GDisp_Resume(param->pGDisp, ProcessGSEQueue, param);
  } else {
    GSE_DEBUG("ProcessGSEQueue(): Adding a GDispTimer iGetMoreJobs %ld, iNumJobs %ld", more, jobs);
    GDisp_Timer(param->pGDisp, static_cast<long>(cx->pConfig->uiBelowThresholdTimeout),
                ProcessGSEQueue, param);
  }
  GSE_EXIT(0, "ProcessGSEQueue()");
}

OVK_EXPORT void ProcessJob(void* arg) {
  auto* param = static_cast<GSEParamStruct*>(arg);
  GSECxStruct* cx = param->pGSECx;
  const PRIntervalTime start = PR_IntervalNow();
  CALDB_GSE_ENTRY* e = param->pGseEntry;
  GSE_ENTER("ProcessJob() scheduleTime=%ld offset=%ld calid=%s, uid=%s, rid=%ld, pGSEParam 0x%x, "
            "GDisp 0x%x",
            e ? static_cast<long>(e->scheduled) : 0L, e ? static_cast<long>(e->offset) : 0L,
            S(e ? e->calid : nullptr), S(e ? e->uid : nullptr), e ? static_cast<long>(e->rid) : 0L,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(param)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(param->pGDisp)));
  CounterAdd(CounterId::kActive, 1);

  if (e != nullptr) {
    Dispatch(param, e);
    // Every job removes its entry; one to be retried has written its replacement.
    CALDB_GSE_QUERYINFO q;
    // The key borrows calid and uid from the entry, so the entry is freed only after the delete
    // and its error line.
    memset(&q, 0, sizeof q);
    q.iQueryID = 0;
    q.dtScheduleTime = e->scheduled;
    q.iOffset = e->offset;
    q.pCalID = e->calid;
    q.pUID = e->uid;
    q.dtRecurrenceID = e->rid;
    q.iSequence = e->sequence;
    int rc = caldb_DeleteGseEntry(nullptr, &q);
    if (rc != 0)
      GSE_ERROR("ProcessJob(): caldb_DeleteGseEntry failed, iErr=%ld, schtime=%ld, iOffset=%ld, "
                "calid=%s, uid=%s, seq=%ld, recurid=%ld",
                static_cast<long>(rc), static_cast<long>(e->scheduled),
                static_cast<long>(e->offset), S(e->calid), S(e->uid),
                static_cast<long>(e->sequence), static_cast<long>(e->rid));
    caldb_FreeGseEntry(&param->pGseEntry);
  }
  param->pGseEntry = nullptr;
  GSEParam_Remove(param, cx->pParamListLock, cx->pParamListCondVar, &cx->inuseGDisps);
  // From here a poll may dequeue the parameter and give it a new entry, so the rest of the
  // function uses cx and no longer touches param.
  GSEParam_Add(param, &cx->freeList, cx->pFreeGDListLock, &cx->uiFreeGDisps);

  CounterAdd(CounterId::kJobs, 1);
  CounterAdd(CounterId::kActive, -1);
  CounterSet(CounterId::kLastJob, static_cast<long>(Now()));
  GSE_EXIT(0, "ProcessJob()");

  const uint32_t lever = cx->pConfig != nullptr ? cx->pConfig->uiSpinningLever : 0;
  if (lever != 0) {
    // The pause is the job's duration times the lever, at most 5000 ms: 200 ms with lever 3 gives
    // 600, 2000 ms gives 6000 and is cut to 5000. The 64-bit product cannot wrap. The job has
    // already left the in-use list, so the pause does not hold back the next batch.
    uint64_t ms = static_cast<uint64_t>(PR_IntervalToMilliseconds(
                      static_cast<PRIntervalTime>(PR_IntervalNow() - start))) *
                  lever;
    Pause(static_cast<uint32_t>(ms < kMostThrottleMs ? ms : kMostThrottleMs), kMostThrottleMs);
  }
}

}  // extern "C"
