// What the parts of libloadpilot share and do not export.
#pragma once

#include <prio.h>
#include <prmon.h>
#include <prprf.h>

#include <string>

#include "loadpilotshared.h"

struct ServerConn {
  PRFileDesc* fd;
  char host[256];  // for the Host header
  int port;
  int ended;  // the server ended the connection, or receiving failed
};

namespace lp {

// The process-wide values beside gLPRig.
extern loadpilotshared_callback callback;
extern void* callbackdata;
extern PRFileDesc* fd_stdout;
extern int bInit;
extern int iThreadCount;
extern int global_iUserCount;
extern int gLowRanID;
extern int gHighRanID;
extern int global_delayMin;
extern int global_delayMax;
extern FILE* fd_logout;
extern char* fd_logout_name;
extern PRMonitor* pMon_file;
extern int gTestTiming;
extern FILE* gTimeFile;
extern int gTimeBig;
extern int gbUrl;
// Where loadpilotshared_setTestTiming makes the concurrency log.
extern std::string gTimeFileName;

// Per-thread request state.
struct RequestState {
  char urlHost[256];
  int urlPort;
  char urlPath[512];
  int gbImage;
  int gbBinary;
  int gbDumpDone;
};
RequestState& ThisRequest();

// Microseconds of the monotonic clock.
LPInterval Now();
int64_t WallSeconds();

// text with the value of every "password=" argument (any case) replaced by "***".
std::string MaskPasswords(const char* text);
// A random whole number from 0 to hi - lo into span; false, nothing drawn, when the
// bounds are reversed (hi below lo). Every random range of a profile or command goes
// through it.
bool RandomSpan(int lo, int hi, int* span);

// printf onto the library's output descriptor (standard output before init).
void Out(const char* format, ...) __attribute__((format(printf, 1, 2)));

void FreeWCArgs(WCArgs* args);
void FreeCommandArray(char*** array, int count);
// The five blocks of stats into the timing log, under pMon_file when it exists.
void SpewAllToFile(CmdStats* stats);
// A fresh state record filled from gLPRig; NULL when memory runs out.
LPRig* NewThreadRig();
void DeleteThreadRig(LPRig* rig);

// The user simulation with its length in seconds (0: until stopped).
int DoUserSimulationSeconds(const char* listFile, int seconds);

}  // namespace lp
