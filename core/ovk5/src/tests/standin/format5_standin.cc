// A stand-in for libledgerbase that a daemon serving a format-5 home loads: its open
// leaves "standin.opened" in the home, and its serialised-data call answers 1 when
// another call was inside it at the same time, else 0. A call waits a little for a
// second one to come in, so that two requests made together meet inside it unless the
// caller lets one call in at a time.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
std::condition_variable gCame;
int gInside = 0;
int gHome = 0;  // the record handed out

}  // namespace

STANDIN_EXPORT int ovk5_pvt_OpenDB(void** record, uint32_t, uint32_t, const char* home) {
  FILE* f = fopen((std::string(home) + "/standin.opened").c_str(), "w");
  if (f != nullptr) fclose(f);
  *record = &gHome;
  return 0;
}

STANDIN_EXPORT int ovk5_pvt_CloseDB(void*) { return 0; }

STANDIN_EXPORT int ovk5_pvt_GetSerializedData(void*, const char*, void*, char** payload,
                                              uint32_t* length) {
  *payload = nullptr;
  *length = 0;
  std::unique_lock<std::mutex> hold(gLock);
  const bool met_on_entry = ++gInside > 1;
  gCame.notify_all();
  // A bound, not a synchronisation: with one call at a time no partner ever comes.
  const bool met = met_on_entry || gCame.wait_for(hold, std::chrono::milliseconds(500),
                                                  [] { return gInside > 1; });
  gInside--;
  return met ? 1 : 0;
}
