/*
 * libloadpilot: the load and protocol client library. It sends WCAP and web-interface
 * requests to a running front end over HTTP/1.1, one command, a profile file of commands
 * or a user simulation at a time, on one or many threads, and reports timings.
 *
 * Conventions: the process-wide state record gLPRig is filled through the setters by the
 * program's main thread while no run is active; every worker thread runs on its own copy.
 * Strings are NUL-terminated; setters copy what they are given. Every message and report
 * goes to the output descriptor handed to loadpilotshared_init; the library never ends
 * the process. Times (LPInterval) are microseconds of a monotonic clock. Values of
 * "password=" arguments are masked in everything the library prints.
 */
#ifndef LOADPILOT_LOADPILOTSHARED_H
#define LOADPILOT_LOADPILOTSHARED_H

#include <stdint.h>
#include <stdio.h>

#include "ovk_api.h"

OVK_BEGIN_C

struct PRFileDesc;
struct PRMonitor;
struct array_t;
struct DLList;

typedef uint64_t LPInterval; /* microseconds */

#define LP_IDSIZE 2048   /* calId, sessionId, userId */
#define LP_LINESIZE 2048 /* command lines, reply lines, expanded commands */
#define LP_RANDIDSIZE 1024

/* ---- State (settings, captured ids, error counters) ----------------------------- */

typedef struct LPRig {
  int timing;
  int verbose;
  int keepAlive;
  char* host;
  int port;
  char* login;
  int startupDelay;
  int timeout;
  char* agent;
  char** uidList;  /* NULL-terminated */
  char** userList; /* NULL-terminated */
  char calId[LP_IDSIZE];
  char sessionId[LP_IDSIZE];
  char userId[LP_IDSIZE];
  int connectErrors;
  int sendErrors;
  int readErrors;
  int done;
  int lastRandomId;
  char* userPrefix;
} LPRig;

OVK_EXPORT extern LPRig gLPRig;

/* Lines the library's command words do not cover; non-zero stops the command array. */
typedef int (*loadpilotshared_callback)(void* data, const char* line);

/* Stores callback, data and output descriptor (borrowed; must outlive the library's
 * use), resets gLPRig and the process-wide values, seeds rand(). 0; 1 for a NULL
 * callback. */
OVK_EXPORT int loadpilotshared_init(loadpilotshared_callback callback, void* callbackdata,
                                    struct PRFileDesc* fdOut);
OVK_EXPORT void loadpilotshared_exit(void);
OVK_EXPORT void loadpilotshared_uninit(void);
OVK_EXPORT int loadpilotshared_isinit(void);

OVK_EXPORT int loadpilotshared_setlogin(const char* name);
OVK_EXPORT const char* loadpilotshared_getlogin(void);
OVK_EXPORT int loadpilotshared_setHost(const char* name);
OVK_EXPORT const char* loadpilotshared_getHost(void);
OVK_EXPORT int loadpilotshared_setAgent(const char* text);
OVK_EXPORT const char* loadpilotshared_getAgent(void);
OVK_EXPORT void loadpilotshared_setPort(int n);        /* only n > 0 */
OVK_EXPORT int loadpilotshared_getPort(void);
OVK_EXPORT void loadpilotshared_setTimeout(int n);     /* only n >= 0 */
OVK_EXPORT int loadpilotshared_getTimeout(void);
OVK_EXPORT void loadpilotshared_setStartupDelay(int n); /* only n > 0 */
OVK_EXPORT int loadpilotshared_getStartupDelay(void);
OVK_EXPORT void loadpilotshared_settiming(int v);
OVK_EXPORT int loadpilotshared_gettiming(void);
OVK_EXPORT void loadpilotshared_setVerbose(int v);
OVK_EXPORT int loadpilotshared_getVerbose(void);
OVK_EXPORT void loadpilotshared_setKeepAlive(int v);
OVK_EXPORT int loadpilotshared_getKeepAlive(void);
OVK_EXPORT void loadpilotshared_setUserPrefix(const char* prefix); /* NULL clears */
OVK_EXPORT const char* loadpilotshared_getUserPrefix(void);
OVK_EXPORT void loadpilotshared_setRanIDMinMax(int lo, int hi);
OVK_EXPORT int loadpilotshared_getRanIDMin(void);
OVK_EXPORT int loadpilotshared_getRanIDMax(void);
OVK_EXPORT void loadpilotshared_setThreadCount(int n);
OVK_EXPORT int loadpilotshared_getThreadCount(void);
OVK_EXPORT void loadpilotshared_setUserCount(int n);
OVK_EXPORT int loadpilotshared_getUserCount(void);
OVK_EXPORT void loadpilotshared_setDelay(int min, int max);
/* The timing log: a stream open for reading and writing (borrowed; the program closes
 * it after loadpilotshared_exit) and its name (copied). */
OVK_EXPORT void loadpilotshared_setLogFile(FILE* file, const char* name);
/* Concurrency logging into "/tmp/testiming.out" (made afresh, never through a
 * symbolic link); big non-zero: one dot per ten users. */
OVK_EXPORT void loadpilotshared_setTestTiming(int big);
OVK_EXPORT int loadpilotshared_setbUrl(int v);
OVK_EXPORT void loadpilotshared_setIDFile(int x);
OVK_EXPORT void loadpilotshared_setExclusiveRandomID(int x);

/* On any state record: 1 for a NULL value (nothing changes), else 0. */
OVK_EXPORT int setLPRigLogin(const char* value, LPRig* rig);
OVK_EXPORT int setLPRigHost(const char* value, LPRig* rig);
OVK_EXPORT int setLPRigAgent(const char* value, LPRig* rig);
OVK_EXPORT int setLPRigUserPrefix(const char* value, LPRig* rig);
/* NULL toggles; exactly "on" switches on, any other text off. 0. */
OVK_EXPORT int setLPRigVerbose(const char* value, LPRig* rig);
OVK_EXPORT int setLPRigTiming(const char* value, LPRig* rig);
/* Fills dst (cleared or zeroed) from gLPRig, without the login. 0. */
OVK_EXPORT int copyGlobalLPRig(LPRig* dst);
/* Frees what rig owns and zeroes it. 0. */
OVK_EXPORT int clearLPRig(LPRig* rig);
OVK_EXPORT void clearRandomList(char*** list);

/* rig NULL: gLPRig. */
OVK_EXPORT void loadpilotshared_randUIDs(LPRig* rig, int n);
OVK_EXPORT void loadpilotshared_randUsers(LPRig* rig, int n);
/* Borrowed from the list; NULL when the list is shorter than i + 1. */
OVK_EXPORT const char* loadpilotshared_getUID(LPRig* rig, int i);
OVK_EXPORT const char* loadpilotshared_getUser(LPRig* rig, int i);
/* out holds at least LP_RANDIDSIZE bytes. 0. */
OVK_EXPORT int setNewRandomCalID(LPRig* rig, char* out);

/* 0 .. n (n only when rand() gives 32767). */
OVK_EXPORT int getRand(int n);
OVK_EXPORT void loadpilotshared_callSleepRand(int lo, int hi);
/* Word n (n <= 1: the first) of text into out (LP_LINESIZE bytes): 0 copied; 2 the text
 * ends before word n; 1 NULL text or out, or only white space follows. */
OVK_EXPORT int parseArg(const char* text, char* out, int n);

/* ---- Requests and replies -------------------------------------------------------- */

typedef struct ServerConn ServerConn; /* a connected socket */

typedef struct WCArgs {
  int post;
  char* file;
  char contentType[24];
  char* target;
  int emptyUpload;
  int formPost;
  int shtml;
} WCArgs;

typedef struct ResponseBuffer {
  char data[1024];
  char* pos;
  int unread;
  int done;
  int contentLength;
  int total;
  int headerLength;
} ResponseBuffer;

#define LP_BOUNDARY "-----------------------------abcdefghij"

OVK_EXPORT int initWCArgs(WCArgs* args);
OVK_EXPORT int setWCArgsTarget(const char* text, WCArgs* args);
OVK_EXPORT int setWCArgsFile(const char* text, WCArgs* args);

/* 0; -2 host lookup, -3 no address, -5 no socket, -4 connect failed twice (after a
 * 30-second pause). *conn NULL on failure. Release with ServerClose. */
OVK_EXPORT int ServerConnect(const char* host, int port, int timeoutSecs, ServerConn** conn,
                             LPInterval* elapsed);
OVK_EXPORT int ServerClose(ServerConn* conn);
/* 0 or -1 (send error). */
OVK_EXPORT int SendCommand(ServerConn* conn, const char* command, WCArgs* args,
                           const char* extraHeader, int timeoutSecs, LPInterval* sendTime,
                           int verbose);
/* 0; 2 no command, host or URL; 3 no connection; 4 send failed; 5 reply unreadable. */
OVK_EXPORT int DoCommand(const char* command, WCArgs* args, LPInterval* totalTime, LPRig* rig,
                         ServerConn** conn);
/* 0 a line and more follows; 1 the last line; -1 receiving failed. */
OVK_EXPORT int loadpilotshared_ReturnResponseLine(ServerConn* conn, ResponseBuffer* rbuf,
                                                  char* line, int lineSize, int timeoutSecs,
                                                  LPInterval* recvTime);
OVK_EXPORT int loadpilotshared_parseResponseLine(const char* line, LPRig* rig, int* calIdLen);
/* out: LP_LINESIZE bytes. 0, or 1 for NULL arguments or an unterminated variable. */
OVK_EXPORT int loadpilotshared_parseWcapCommand(const char* command, char* out, LPRig* rig);
OVK_EXPORT int PrintTime(const char* label, LPInterval interval);
OVK_EXPORT int JustTime(LPInterval interval);
/* 0 or -1 (message on standard error). */
OVK_EXPORT int ParseURL(const char* url, char* host, int hostSize, char* port, int portSize,
                        char* path, int pathSize);
OVK_EXPORT int DumpBinaryBuffer(const unsigned char* bytes, int length);

/* ---- Command arrays and profiles ------------------------------------------------- */

typedef struct ProfileFile {
  char** array;
  int count;
  double percentage;
} ProfileFile;

typedef struct SleepResume {
  int position;
  int seconds;
} SleepResume;

typedef struct CmdStatsClass {
  int count;
  LPInterval times[100];
} CmdStatsClass;

/* Classes 1 login.wcap, 2 fetchcomponents_by_range.wcap, 3 storeevents.wcap,
 * 4 All_WCAP_Commands, 5 command.shtml, at indexes 0-4. */
typedef struct CmdStats {
  CmdStatsClass classes[5];
} CmdStats;

/* The count; -1 NULL name, -2 cannot open, -3 no memory, -4 cannot close. Element 0 is
 * the command or the profile's name; the profile's kept lines follow. */
OVK_EXPORT int generateCommandArray(char*** array, const char* nameOrCommand, int isProfile);
OVK_EXPORT int validCmd(const char* word);
OVK_EXPORT int pickupCount(const char* word, int* byTime);
/* *nFiles records in *files (NULL and 0 when none); release with cleanupCommandArrays.
 * Result *nFiles. */
OVK_EXPORT int createCommandArrays(const char* listFile, int* nFiles, ProfileFile** files);
OVK_EXPORT void cleanupCommandArrays(ProfileFile** files, int n);
OVK_EXPORT int DoCommandArray(char** array, int count, int startPos, LPInterval* elapsed,
                              LPRig* rig, CmdStats* stats, SleepResume* sleepResume);

/* ---- Timing statistics and user simulation --------------------------------------- */

typedef struct SimUser {
  int trigger;
  ProfileFile* file;
  int position;
} SimUser;

typedef struct UserDelay {
  int seconds;
} UserDelay;

OVK_EXPORT int loadpilotshared_DoUserSimulation(const char* listFile, int minutes);
OVK_EXPORT int CheckCommandTiming(CmdStats* stats, const char* command);
OVK_EXPORT void StuffCommandTiming(CmdStats* stats, int cls, LPInterval time);
OVK_EXPORT void update_wcap_index(CmdStats* stats, LPInterval time);
OVK_EXPORT void initCmdStats(CmdStats* stats);
OVK_EXPORT void SpewToFile(struct PRMonitor* monitor, FILE* file, CmdStatsClass* block,
                           const char* name);
OVK_EXPORT void ProcessLogOutput(void);
/* Elements are malloc'd LPInterval values. */
OVK_EXPORT void AddNumbersToArray(const char* line, int count, struct array_t* array);
OVK_EXPORT int time_compare(const void* a, const void* b);
OVK_EXPORT int userTimeCompare(const void* a, const void* b);
OVK_EXPORT int createUsers(int nFiles, ProfileFile* files, UserDelay* delays,
                           struct DLList** list);
OVK_EXPORT void cleanupUsers(struct DLList** list, int n);
OVK_EXPORT int getStartupDelays(int nFiles, ProfileFile* files, UserDelay** delays);
OVK_EXPORT int pickupDelayTime(char** array, int count);
OVK_EXPORT int setTimeWithDelay(int lo, int hi);
OVK_EXPORT int getUserTrigger(struct DLList* list, int busyCount);
OVK_EXPORT int getUserArrayPosition(struct DLList* list, SimUser* user);
OVK_EXPORT void startUser(SimUser* user);
OVK_EXPORT void DoUserSimulationForThread(void* arg);

/* ---- Run loops and reports ------------------------------------------------------- */

typedef struct LoopResults {
  LPInterval average;
  LPInterval maximum;
  LPInterval minimum;
  LPInterval total;
  int connectErrors;
  int sendErrors;
  int readErrors;
  int executions;
} LoopResults;

typedef struct LoopThreadData {
  struct PRMonitor* monitor;
  char** array;
  int count;
  int repeat;
  int byTime;
  LPRig* rig;
  LoopResults* results;
} LoopThreadData;

OVK_EXPORT int loadpilotshared_DoCommandLoop(const char* nameOrCommand, int repeat, int byTime,
                                             int isProfile);
OVK_EXPORT int loadpilotshared_DoRandomFileLoop(const char* listFile, int repeat, int byTime);
OVK_EXPORT int rig_DoCommandLoop(const char* nameOrCommand, int repeat, int byTime,
                                 int isProfile, int nThreads, LPRig* rig);
OVK_EXPORT int rig_DoRandomFileLoop(const char* listFile, int repeat, int byTime, int nThreads,
                                    LPRig* rig);
OVK_EXPORT int SingleThreadCommandLoop(char** array, int count, int repeat, int byTime,
                                       LPRig* rig);
OVK_EXPORT int MultiThreadCommandLoop(char** array, int count, int repeat, int byTime,
                                      int nThreads, int nFiles, ProfileFile* files);
OVK_EXPORT int DoCommandLoop(char** array, int count, int startPos, int repeat, int byTime,
                             LPRig* rig, LoopResults* results, CmdStats* stats,
                             SleepResume* sleepResume);
OVK_EXPORT void DoCommandLoopForThread(void* threadData);
OVK_EXPORT int countThreadsNotDone(LPRig* rigs, int n);
OVK_EXPORT int delayStartup(LPRig* rig);

OVK_END_C

#endif
