// Started by the launch tests: runs steps in the order given, so that the runtime's
// child reaper and NSPR's process handling take SIGCHLD over in either order.
//   calexec_waiter <program> <step>...
//   detached  calexec_start(program)
//   reaper    installs the runtime's child reaper (initthreads)
//   wait      calexec_start_and_wait(program); prints "wait=<result>"
// Exit 0; 2 on bad usage. The tests bound the run with a time limit.
#include <stdio.h>
#include <string.h>

#include "calexec.h"
#include "torvo.h"

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  if (argc < 3) return 2;
  char* program[] = {argv[1], nullptr};
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "detached") == 0) {
      if (calexec_start(argv[1], program) != 0) return 2;
    } else if (strcmp(argv[i], "reaper") == 0) {
      initthreads();
    } else if (strcmp(argv[i], "wait") == 0) {
      printf("wait=%d\n", calexec_start_and_wait(argv[1], program));
      fflush(stdout);
    } else {
      return 2;
    }
  }
  return 0;
}
