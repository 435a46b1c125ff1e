// A service under the frame for the tests. argv[1] is a record file; the control
// function appends "control <code>" to it. Words after it choose the behaviour:
//   slow      on a stop request, take 30 s before returning
//   ignoring  a second thread runs beside main (either may take a signal); the control
//             function takes 300 ms over a stop, then ignores further SIGTERMs
//   children  start three children that end at once and record "child <pid>"
// Any word is also seen by the frame (console, -0, stop, ...). main returns 7.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "torvo.h"

namespace {

int g_record = -1;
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
  while (!g_stop) torvo_usleep(10000);
  if (HasWord(argc, argv, "slow")) torvo_sleep(30);
  return 7;
}

}  // namespace

extern "C" int c_main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_record = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (g_record < 0) return 2;
  g_ignoring = HasWord(argc, argv, "ignoring");
  return service_start("Frame test", "frametest", argc, argv, ServiceMain, Control);
}
