// Runs the start-up helpers that change the process itself (identity, working
// directory, exit) in a process of their own:
//
//   calsvc_tool ident <path>                 check_id_permissions; prints the identity
//   calsvc_tool serverconf <program> [name]  prints out= and cwd=
//   calsvc_tool changedir <program>          prints cwd=
//   calsvc_tool fatal <message> <code>       exit_fatal
#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "calservice.h"

namespace {

void PrintCwd() {
  char cwd[PATH_MAX];
  printf("cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* cmd = argv[1];
  const char* arg = argc > 2 ? argv[2] : nullptr;
  if (strcmp(cmd, "ident") == 0) {
    int r = calservice_check_id_permissions(arg);
    gid_t groups[64];
    int n = getgroups(64, groups);
    printf("uid=%d euid=%d gid=%d groups=", static_cast<int>(getuid()),
           static_cast<int>(geteuid()), static_cast<int>(getgid()));
    for (int i = 0; i < n; i++) printf("%s%d", i ? "," : "", static_cast<int>(groups[i]));
    printf("\n");
    return r;
  }
  if (strcmp(cmd, "serverconf") == 0) {
    char out[CALSERVICE_PATH_SIZE] = "unset";
    const char* program = arg != nullptr && strcmp(arg, "NULL") == 0 ? nullptr : arg;
    calservice_setup_serverconf(program, out, argc > 3 ? argv[3] : nullptr);
    printf("out=%s\n", out);
    PrintCwd();
    return 0;
  }
  if (strcmp(cmd, "changedir") == 0) {
    calservice_changedir_lib(arg);
    PrintCwd();
    return 0;
  }
  if (strcmp(cmd, "fatal") == 0 && argc > 3) {
    calservice_exit_fatal(arg, atoi(argv[3]));
  }
  return 2;
}
