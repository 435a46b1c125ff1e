// A service under the frame for the tests. argv[1] is a record file; the control
// function appends "control <code>" to it. Words after it choose the behaviour:
//   slow      on a stop request, take 30 s before returning
//   ignoring  a second thread runs beside main (either may take a signal); the control
//             function takes 300 ms over a stop, then ignores further SIGTERMs
//   children  start three children that end at once and record "child <pid>"
//   reexec    once the file <record>.go exists, a second thread starts the program afresh
//             (service_reexec) with the word "again" added, whatever stop came before;
//             the new program records "starting again" and waits for <record>.again
//             before it enters the frame
// Any word is also seen by the frame (console, -0, stop, ...). main returns 7.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "torvo.h"

namespace {

int g_record = -1;
std::string g_record_path;
std::vector<char*> g_again_argv;
volatile sig_atomic_t g_stop = 0;
bool g_ignoring = false;

void Record(const char* text) {
  if (write(g_record, text, strlen(text)) < 0) _exit(3);
}

int Control(int code) {
  char line[32];
  // snprintf is not async-signal-safe; the code is one digit.
  memcpy(line, "control 0\n", 11);
  line[8] = static_cast<char>('0' + code % 10);
  Record(line);
  if (code == SERVICE_CONTROL_STOP) {
    g_stop = 1;
    if (g_ignoring) {
      timespec pause = {0, 300000000};
      nanosleep(&pause, nullptr);
      signal(SIGTERM, SIG_IGN);
    }
  }
  return 0;
}

void* Idle(void*) {
  for (;;) pause();
}

bool HasWord(int argc, char** argv, const char* word) {
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], word) == 0) return true;
  return false;
}

void AwaitFile(const std::string& path) {
  timespec tick = {0, 10000000};
  while (access(path.c_str(), F_OK) != 0) nanosleep(&tick, nullptr);
}

void* StartAgain(void*) {
  AwaitFile(g_record_path + ".go");
  service_reexec(g_again_argv[0], g_again_argv.data());
  Record("reexec failed\n");
  _exit(4);
}

int ServiceMain(int argc, char** argv) {
  char line[160];
  snprintf(line, sizeof line, "main pid=%d sid=%d pgid=%d running=%d\n", getpid(), getsid(0),
           getpgrp(), service_running());
  Record(line);
  if (HasWord(argc, argv, "children")) {
    for (int i = 0; i < 3; i++) {
      pid_t pid = fork();
      if (pid == 0) _exit(0);
      snprintf(line, sizeof line, "child %d\n", pid);
      Record(line);
    }
  }
  if (g_ignoring) {
    pthread_t idle;
    if (pthread_create(&idle, nullptr, Idle, nullptr) != 0) return 3;
    pthread_detach(idle);
  }
  Record("ready\n");
  if (HasWord(argc, argv, "reexec") && !HasWord(argc, argv, "again")) {
    for (int i = 0; i < argc; i++) g_again_argv.push_back(argv[i]);
    static char again[] = "again";
    g_again_argv.push_back(again);
    g_again_argv.push_back(nullptr);
    pthread_t starter;
    if (pthread_create(&starter, nullptr, StartAgain, nullptr) != 0) return 3;
    for (;;) pause();
  }
  while (!g_stop) torvo_usleep(10000);
  if (HasWord(argc, argv, "slow")) torvo_sleep(30);
  return 7;
}

}  // namespace

extern "C" int c_main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_record = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (g_record < 0) return 2;
  g_record_path = argv[1];
  g_ignoring = HasWord(argc, argv, "ignoring");
  if (HasWord(argc, argv, "again")) {
    Record("starting again\n");
    AwaitFile(g_record_path + ".again");
  }
  return service_start("Frame test", "frametest", argc, argv, ServiceMain, Control);
}
