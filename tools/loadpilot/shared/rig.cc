// The state record gLPRig, its setters, the random id lists and the small utilities.
#include <ctype.h>
#include <limits.h>
#include <fcntl.h>
#include <prsystem.h>
#include <prthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "calmd5.h"
#include "internal/loadpilot_internal.h"

LPRig gLPRig;

namespace lp {

loadpilotshared_callback callback = nullptr;
void* callbackdata = nullptr;
PRFileDesc* fd_stdout = nullptr;
int bInit = 0;
int iThreadCount = 1;
int global_iUserCount = 1;
int gLowRanID = 1;
int gHighRanID = 100;
int global_delayMin = 0;
int global_delayMax = 60;
FILE* fd_logout = nullptr;
char* fd_logout_name = nullptr;
PRMonitor* pMon_file = nullptr;
int gTestTiming = 0;
FILE* gTimeFile = nullptr;
int gTimeBig = 1;
int gbUrl = 0;
std::string gTimeFileName = "/tmp/testiming.out";

LPInterval Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LPInterval>(ts.tv_sec) * 1000000u + static_cast<LPInterval>(ts.tv_nsec) / 1000u;
}

int64_t WallSeconds() { return static_cast<int64_t>(time(nullptr)); }

std::string MaskPasswords(const char* text) {
  if (text == nullptr) return "";
  static const char kKey[] = "password=";
  const size_t keylen = sizeof kKey - 1;
  std::string out;
  const char* p = text;
  while (*p != '\0') {
    if (strncasecmp(p, kKey, keylen) == 0) {
      out.append(p, keylen);
      p += keylen;
      const char* v = p;
      while (*p != '\0' && *p != '&' && *p != '"' && *p != '\'' && !isspace(static_cast<unsigned char>(*p)))
        p++;
      if (p > v) out += "***";
      continue;
    }
    out += *p++;
  }
  return out;
}

bool RandomSpan(int lo, int hi, int* span) {
  const long long width = static_cast<long long>(hi) - lo;
  if (width < 0 || width > INT_MAX) return false;
  *span = getRand(static_cast<int>(width));
  return true;
}

void Out(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (fd_stdout != nullptr) {
    char* text = PR_vsmprintf(format, ap);
    if (text != nullptr) {
      PR_Write(fd_stdout, text, static_cast<PRInt32>(strlen(text)));
      PR_smprintf_free(text);
    }
  } else {
    vfprintf(stdout, format, ap);
  }
  va_end(ap);
}

LPRig* NewThreadRig() {
  auto* rig = static_cast<LPRig*>(calloc(1, sizeof(LPRig)));
  if (rig == nullptr) return nullptr;
  clearLPRig(rig);
  copyGlobalLPRig(rig);
  return rig;
}

void DeleteThreadRig(LPRig* rig) {
  if (rig == nullptr) return;
  clearLPRig(rig);
  free(rig);
}

}  // namespace lp

using namespace lp;

namespace {

int ReplaceText(char** slot, const char* value) {
  if (value == nullptr) return 1;
  char* copy = strdup(value);
  if (copy == nullptr) return 1;
  free(*slot);
  *slot = copy;
  return 0;
}

int SetSwitch(int* flag, const char* value) {
  if (value == nullptr)
    *flag = !*flag;
  else
    *flag = strcmp(value, "on") == 0 ? 1 : 0;
  return 0;
}

char** CopyList(char** list) {
  if (list == nullptr) return nullptr;
  size_t n = 0;
  while (list[n] != nullptr) n++;
  auto** copy = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < n; i++) copy[i] = strdup(list[i]);
  return copy;
}

// A list of n 1024-byte entries filled by fill; an entry that cannot be had stays NULL.
char** MakeList(int n, LPRig* rig, void (*fill)(LPRig*, char*)) {
  auto** list = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  if (list == nullptr) return nullptr;
  for (int i = 0; i < n; i++) {
    list[i] = static_cast<char*>(calloc(1, LP_RANDIDSIZE));
    if (list[i] != nullptr) fill(rig, list[i]);
  }
  return list;
}

const char* ListEntry(char** list, int i) {
  if (list == nullptr) return nullptr;
  if (i < 0) i = 0;
  for (int k = 0; k <= i; k++)
    if (list[k] == nullptr) return nullptr;
  return list[i];
}

void CopyId(char* dst, const char* src) { snprintf(dst, LP_IDSIZE, "%s", src); }

void MakeFileMonitorIfNeeded() {
  if (iThreadCount > 1 && fd_logout != nullptr && pMon_file == nullptr) pMon_file = PR_NewMonitor();
}

}  // namespace

extern "C" {

int loadpilotshared_init(loadpilotshared_callback cb, void* data, PRFileDesc* fdOut) {
  if (cb == nullptr) return 1;
  callback = cb;
  callbackdata = data;
  fd_stdout = fdOut;
  clearLPRig(&gLPRig);
  char name[1024] = "";
  if (PR_GetSystemInfo(PR_SI_HOSTNAME, name, sizeof name) != PR_SUCCESS) name[0] = '\0';
  setLPRigHost(name, &gLPRig);
  gLPRig.port = 80;
  gLPRig.timeout = 60;
  strcpy(gLPRig.calId, "pub");
  strcpy(gLPRig.sessionId, "0");
  gLPRig.lastRandomId = -1;
  iThreadCount = 1;
  global_iUserCount = 1;
  gLowRanID = 1;
  gHighRanID = 100;
  bInit = 1;
  srand(static_cast<unsigned>(time(nullptr)));
  return 0;
}

void loadpilotshared_exit(void) {
  if (pMon_file != nullptr) {
    PR_DestroyMonitor(pMon_file);
    pMon_file = nullptr;
  }
  if (gTimeFile != nullptr) {
    fclose(gTimeFile);
    gTimeFile = nullptr;
  }
  free(fd_logout_name);
  fd_logout_name = nullptr;
  fd_logout = nullptr;
  clearLPRig(&gLPRig);
}

void loadpilotshared_uninit(void) { bInit = 0; }
int loadpilotshared_isinit(void) { return bInit; }

int loadpilotshared_setlogin(const char* name) { return setLPRigLogin(name, &gLPRig); }
const char* loadpilotshared_getlogin(void) { return gLPRig.login; }
int loadpilotshared_setHost(const char* name) { return setLPRigHost(name, &gLPRig); }
const char* loadpilotshared_getHost(void) { return gLPRig.host; }
int loadpilotshared_setAgent(const char* text) { return setLPRigAgent(text, &gLPRig); }
const char* loadpilotshared_getAgent(void) { return gLPRig.agent; }

void loadpilotshared_setPort(int n) {
  if (n > 0) gLPRig.port = n;
}
int loadpilotshared_getPort(void) { return gLPRig.port; }
void loadpilotshared_setTimeout(int n) {
  if (n >= 0) gLPRig.timeout = n;
}
int loadpilotshared_getTimeout(void) { return gLPRig.timeout; }
void loadpilotshared_setStartupDelay(int n) {
  if (n > 0) gLPRig.startupDelay = n;
}
int loadpilotshared_getStartupDelay(void) { return gLPRig.startupDelay; }
void loadpilotshared_settiming(int v) { gLPRig.timing = v; }
int loadpilotshared_gettiming(void) { return gLPRig.timing; }
void loadpilotshared_setVerbose(int v) { gLPRig.verbose = v; }
int loadpilotshared_getVerbose(void) { return gLPRig.verbose; }
void loadpilotshared_setKeepAlive(int v) { gLPRig.keepAlive = v; }
int loadpilotshared_getKeepAlive(void) { return gLPRig.keepAlive; }

void loadpilotshared_setUserPrefix(const char* prefix) {
  free(gLPRig.userPrefix);
  gLPRig.userPrefix = prefix != nullptr ? strdup(prefix) : nullptr;
}
const char* loadpilotshared_getUserPrefix(void) { return gLPRig.userPrefix; }

void loadpilotshared_setRanIDMinMax(int lo, int hi) {
  gLowRanID = lo;
  gHighRanID = hi;
}
int loadpilotshared_getRanIDMin(void) { return gLowRanID; }
int loadpilotshared_getRanIDMax(void) { return gHighRanID; }

void loadpilotshared_setThreadCount(int n) {
  if (n > 0) iThreadCount = n;
  MakeFileMonitorIfNeeded();
}
int loadpilotshared_getThreadCount(void) { return iThreadCount; }

void loadpilotshared_setUserCount(int n) {
  if (n <= 0) return;
  global_iUserCount = n;
  if (n > 1) loadpilotshared_setThreadCount(2);
}
int loadpilotshared_getUserCount(void) { return global_iUserCount; }

void loadpilotshared_setDelay(int min, int max) {
  if (min > 0) global_delayMin = min;
  if (max > 0) global_delayMax = max;
}

void loadpilotshared_setLogFile(FILE* file, const char* name) {
  fd_logout = file;
  free(fd_logout_name);
  fd_logout_name = name != nullptr ? strdup(name) : nullptr;
  MakeFileMonitorIfNeeded();
}

void loadpilotshared_setTestTiming(int big) {
  gTestTiming = 1;
  if (gTimeFile != nullptr) fclose(gTimeFile);
  // Made afresh and never through a symbolic link: the default lives in /tmp.
  int fd = open(gTimeFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  gTimeFile = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (gTimeFile == nullptr && fd >= 0) close(fd);
  gTimeBig = big;
}

int loadpilotshared_setbUrl(int v) {
  gbUrl = v;
  ThisRequest().gbDumpDone = 0;
  return gbUrl;
}

void loadpilotshared_setIDFile(int) {}
void loadpilotshared_setExclusiveRandomID(int) {}

int setLPRigLogin(const char* value, LPRig* rig) { return ReplaceText(&rig->login, value); }
int setLPRigHost(const char* value, LPRig* rig) { return ReplaceText(&rig->host, value); }
int setLPRigAgent(const char* value, LPRig* rig) { return ReplaceText(&rig->agent, value); }
int setLPRigUserPrefix(const char* value, LPRig* rig) {
  return ReplaceText(&rig->userPrefix, value);
}
int setLPRigVerbose(const char* value, LPRig* rig) { return SetSwitch(&rig->verbose, value); }
int setLPRigTiming(const char* value, LPRig* rig) { return SetSwitch(&rig->timing, value); }

int copyGlobalLPRig(LPRig* dst) {
  dst->timing = gLPRig.timing;
  dst->verbose = gLPRig.verbose;
  dst->keepAlive = gLPRig.keepAlive;
  setLPRigHost(gLPRig.host, dst);
  setLPRigAgent(gLPRig.agent, dst);
  setLPRigUserPrefix(gLPRig.userPrefix, dst);
  dst->port = gLPRig.port;
  dst->startupDelay = gLPRig.startupDelay;
  dst->timeout = gLPRig.timeout;
  dst->connectErrors = gLPRig.connectErrors;
  dst->sendErrors = gLPRig.sendErrors;
  dst->readErrors = gLPRig.readErrors;
  CopyId(dst->calId, gLPRig.calId);
  CopyId(dst->sessionId, gLPRig.sessionId);
  CopyId(dst->userId, gLPRig.userId);
  dst->lastRandomId = gLPRig.lastRandomId;
  clearRandomList(&dst->uidList);
  clearRandomList(&dst->userList);
  dst->uidList = CopyList(gLPRig.uidList);
  dst->userList = CopyList(gLPRig.userList);
  dst->done = 0;
  return 0;
}

int clearLPRig(LPRig* rig) {
  free(rig->userPrefix);
  free(rig->host);
  free(rig->login);
  free(rig->agent);
  clearRandomList(&rig->uidList);
  clearRandomList(&rig->userList);
  memset(rig, 0, sizeof *rig);
  return 0;
}

void clearRandomList(char*** list) {
  if (list == nullptr || *list == nullptr) return;
  for (char** p = *list; *p != nullptr; p++) free(*p);
  free(*list);
  *list = nullptr;
}

void loadpilotshared_randUIDs(LPRig* rig, int n) {
  if (rig == nullptr) rig = &gLPRig;
  if (n <= 0) return;
  clearRandomList(&rig->uidList);
  rig->uidList = MakeList(n, rig, [](LPRig*, char* out) { cal_GetGuidString(out, LP_RANDIDSIZE); });
}

void loadpilotshared_randUsers(LPRig* rig, int n) {
  if (rig == nullptr) rig = &gLPRig;
  if (n <= 0) return;
  clearRandomList(&rig->userList);
  rig->userList = MakeList(n, rig, [](LPRig* r, char* out) { setNewRandomCalID(r, out); });
}

const char* loadpilotshared_getUID(LPRig* rig, int i) {
  return ListEntry((rig != nullptr ? rig : &gLPRig)->uidList, i);
}

const char* loadpilotshared_getUser(LPRig* rig, int i) {
  return ListEntry((rig != nullptr ? rig : &gLPRig)->userList, i);
}

int setNewRandomCalID(LPRig* rig, char* out) {
  int n = gLowRanID + getRand(gHighRanID - gLowRanID + 1);
  rig->lastRandomId = n;
  const char* prefix = loadpilotshared_getUserPrefix();
  snprintf(out, LP_RANDIDSIZE, "%s%d", prefix != nullptr ? prefix : "user", n);
  return 0;
}

int getRand(int n) {
  uint32_t r = static_cast<uint32_t>(rand()) % 32768u;
  return static_cast<int>(r * static_cast<uint32_t>(n) / 32767u);
}

void loadpilotshared_callSleepRand(int lo, int hi) {
  int span = 0;
  if (lo < 0 || !RandomSpan(lo, hi, &span)) {
    Out("ERROR: bad sleep range: %d, %d\n", lo, hi);
    return;
  }
  PR_Sleep(PR_SecondsToInterval(static_cast<PRUint32>(lo + span)));
}

int parseArg(const char* text, char* out, int n) {
  if (out != nullptr) out[0] = '\0';
  if (text == nullptr || out == nullptr) return 1;
  if (n < 1) n = 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (int word = 1;; word++) {
    while (*p != '\0' && isspace(*p)) p++;
    if (*p == '\0') return word == 1 ? 1 : 2;
    const unsigned char* start = p;
    while (*p != '\0' && !isspace(*p)) p++;
    if (word == n) {
      size_t len = static_cast<size_t>(p - start);
      if (len > LP_LINESIZE - 1) len = LP_LINESIZE - 1;
      memcpy(out, start, len);
      out[len] = '\0';
      return 0;
    }
  }
}

}  // extern "C"
