// The engine configuration and its performance counters.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calcounter.h"
#include "config.h"
#include "internal/gse_internal.h"
#include "internal/engine.h"

namespace convene {
namespace {

// A missing value counts as no, and so does other text such as "true" or "on". The letters match
// in any case.
bool IsYes(const char* value) {
  return value != nullptr &&
         (strcasecmp(value, "y") == 0 || strcasecmp(value, "yes") == 0 || strcmp(value, "1") == 0);
}

// A handle of 0 stands for a counter that is not available; CounterSet and CounterAdd skip it.
struct Counters {
  counter_instance* instance = nullptr;
  counter_handle last_wakeup = 0;
  counter_handle last_job = 0;
  counter_handle jobs = 0;
  counter_handle active = 0;
  bool created = false;
};

// One set of handles for the process, built on first use and shared by GSEInitCounters and the two
// update functions.
Counters& Stat() {
  static Counters c;
  return c;
}

}  // namespace

void CounterSet(CounterId id, long value) {
  Counters& c = Stat();
  // Until GSEInitCounters has made the instance, or if making it failed, updates are dropped
  // silently, so callers need no check of their own.
  if (c.instance == nullptr) return;
  counter_handle h = id == CounterId::kLastWakeUp ? c.last_wakeup
                     : id == CounterId::kLastJob  ? c.last_job
                     : id == CounterId::kJobs     ? c.jobs
                                                  : c.active;
  if (h != 0) counter_setint(c.instance, h, value);
}

void CounterAdd(CounterId id, long value) {
  Counters& c = Stat();
  if (c.instance == nullptr) return;
  // Only the job and active-thread counters can be added to. The two time counters give handle 0
  // here and are left unchanged; they are written through CounterSet.
  counter_handle h = id == CounterId::kJobs ? c.jobs : id == CounterId::kActive ? c.active : 0;
  if (h != 0) counter_addint(c.instance, h, value);
}

}  // namespace convene

using namespace convene;

extern "C" {

OVK_EXPORT GSEConfigStruct* GSEConfig_New(void) {
  GSE_ENTER("GSE_InitConfig()");
  auto* config = static_cast<GSEConfigStruct*>(calloc(1, sizeof(GSEConfigStruct)));
  if (config == nullptr) {
    GSE_ERROR("GSE_InitConfig(): PR_NEWZAP failed");
    GSE_EXIT(1, "GSE_InitConfig()");
    return nullptr;
  }
  config_cache* cache = config_getdefaultcache();
  // Fixed, not read from the configuration. GSECx_New_Common derives maxGDisps from it, and the
  // worker sizes its dispatcher with it.
  config->uiThreadCount = 1;
  config->uiStackSize = static_cast<uint32_t>(config_get_int(cache, "gse.stacksize", 65535));
  // The setting is in seconds and the field in milliseconds: the default 5 becomes 5000.
  config->uiBelowThresholdTimeout =
      static_cast<uint32_t>(config_get_int(cache, "gse.belowthresholdtimeout", 5)) * 1000u;
  config->uiRetryInterval = static_cast<uint32_t>(config_get_int(cache, "gse.retryinterval", 300));
  config->uiRetryExpiredInterval =
      static_cast<uint32_t>(config_get_int(cache, "gse.retryexpiredinterval", 86400));
  config->bAutoRefreshReplyStatus =
      IsYes(config_get_string(cache, "gse.autorefreshreplystatus", "y")) ? 1 : 0;
  config->bAutoRefreshReplyToSmtp =
      IsYes(config_get_string(cache, "gse.autorefreshreplytosmtp", "n")) ? 1 : 0;
  config->uiSpinningLever = static_cast<uint32_t>(config_get_int(cache, "gse.spinninglever", 1));
  GSE_EXIT(0, "GSE_InitConfig()");
  return config;
}

// NULL is accepted, which the cleanup in GSECx_New_Common relies on when the configuration was
// never made.
OVK_EXPORT void GSEConfig_Delete(GSEConfigStruct* config) { free(config); }

OVK_EXPORT int GSEInitCounters(void) {
  Counters& c = Stat();
  // Creation is tried once per process. created is set even when no instance came back, so later
  // calls just reset the counters, which does nothing without an instance.
  if (!c.created) {
    counter_object* object = nullptr;
    c.instance = calcounter_createinstance("gsestat", 1, &object);
    if (c.instance != nullptr) {
      // The counters are looked up through the object when one was returned, otherwise through the
      // instance itself.
      const void* handle = object != nullptr ? static_cast<const void*>(object) : c.instance;
      c.last_wakeup = calcounter_getcounter(handle, "lastWakeUpTime");
      c.last_job = calcounter_getcounter(handle, "lastJobProcessedTime");
      c.jobs = calcounter_getcounter(handle, "numJobsProcessed");
      c.active = calcounter_getcounter(handle, "numActiveWorkerThreads");
    }
    c.created = true;
  }
  CounterSet(CounterId::kLastWakeUp, 0);
  CounterSet(CounterId::kLastJob, 0);
  CounterSet(CounterId::kJobs, 0);
  CounterSet(CounterId::kActive, 0);
  return 0;
}

}  // extern "C"
