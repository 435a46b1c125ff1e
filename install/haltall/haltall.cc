// haltall: stops every service of the instance by running the stop tool tkhalt from the
// instance's lib directory beside this program's directory, and waiting for it.
#include <errno.h>
#include <limits.h>
#include <prinit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "array.h"
#include "calexec.h"
#include "calservice.h"
#include "torvo.h"

namespace {

void CleanupNspr() { PR_Cleanup(); }

// This program's path, absolute and with links resolved, so that the instance is found
// whatever the working directory and however the program was called.
std::string ProgramPath(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0 != nullptr ? argv0 : "";
}

// The usage, for a request of help or an option this program does not have.
void Usage(FILE* out) {
  fputs("\nStop all services of the instance\n\nhaltall [HA]\n\n"
        "    HA    Stop as a high-availability stop\n\n",
        out);
}

}  // namespace

extern "C" OVK_EXPORT int c_main(int argc, char** argv) {
  // Only the first argument is looked at; one that looks like an option stops nothing.
  if (argc > 1 && argv[1][0] == '-') {
    const bool help = strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "-?") == 0 ||
                      strcmp(argv[1], "--help") == 0;
    if (!help) fprintf(stderr, "haltall: invalid option %s\n", argv[1]);
    Usage(stdout);
    return help ? 0 : 64;
  }
  bool high_availability = argc > 1 && strncasecmp(argv[1], "ha", 2) == 0;

  putenv(const_cast<char*>("LANG=C"));
  PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  PR_SetConcurrency(2);
  atexit(CleanupNspr);

  std::string program = ProgramPath(argc > 0 ? argv[0] : nullptr);
  char conf[CALSERVICE_PATH_SIZE];
  calservice_setup_serverconf(program.c_str(), conf, nullptr);
  calservice_changedir_lib(program.c_str());

  array_t* args = nullptr;
  int rc = calexec_path("tkhalt", &args);
  if (rc != 0) {
    fprintf(stderr, "haltall: cannot build the path of the stop tool tkhalt\n");
    return rc;
  }
  array_append(args, strdup("-1"));
  if (high_availability) array_append(args, strdup("-5"));
  array_append(args, strdup("service"));
  array_append(args, nullptr);

  char* const* tool_argv = reinterpret_cast<char* const*>(args->elements);
  int result = calexec_start_and_wait(tool_argv[0], tool_argv);
  if (result == -1) {
    // Nothing was stopped: the tool is missing, not executable or could not be started.
    int err = access(tool_argv[0], X_OK) != 0 ? errno : 0;
    fprintf(stderr, "haltall: cannot run the stop tool %s%s%s; no service was stopped\n",
            tool_argv[0], err != 0 ? ": " : "", err != 0 ? strerror(err) : "");
  }
  array_free_and_destroy(&args);
  return result == -1 ? 1 : 0;
}
