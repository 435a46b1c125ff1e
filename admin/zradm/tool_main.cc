// The runs of the tools, with and without converting their arguments.
#include "tool_main.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <unicode/ucnv.h>

#include <vector>

#include "glossa.h"
#include "zradmin.h"

namespace zrtool {

int CommandMode(const CommandWord* words, size_t count, const char* word) {
  for (size_t i = 0; word != nullptr && i < count; i++)
    if (strcasecmp(word, words[i].word) == 0) return words[i].mode;
  return -1;
}

int Main(int argc, char** argv, const char* builtin, void (*after_startup)(),
         int (*after_init)()) {
  zradmin_init(argc, argv, builtin, 1, 0, nullptr);
  if (after_startup != nullptr) after_startup();
  int status = 0;
  std::vector<char*> args(static_cast<size_t>(argc) + 1, nullptr);
  if (!zr_init()) {
    fputs("Initialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  } else if (after_init != nullptr && !after_init()) {
    status = ZRADMIN_FAILURE;
  } else {
    if (argc > 0) args[0] = argv[0];
    if (argc > 1 && GLOSSA_ConvertBufferArray(argv + 1, args.data() + 1, argc - 1,
                                              ucnv_getDefaultName(), "UTF-8") != 0) {
      for (int i = 1; i < argc; i++) args[static_cast<size_t>(i)] = strdup(argv[i]);
    }
    if (!zr_process_options(argc, args.data()) || !zr_process_command())
      status = ZRADMIN_FAILURE;
  }
  if (!zr_uninit()) {
    fputs("Uninitialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  }
  zradmin_uninit();
  for (int i = 1; i < argc; i++) free(args[static_cast<size_t>(i)]);
  return status;
}

int MainUnconverted(int argc, char** argv, const char* builtin, const char* failed) {
  zradmin_init(argc, argv, builtin, 1, 0, nullptr);
  int status = 0;
  if (!zr_init()) {
    fputs("Initialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  } else if (!zr_process_options(argc, argv)) {
    status = ZRADMIN_FAILURE;
  } else if (!zr_process_command()) {
    if (failed != nullptr) fputs(failed, stderr);
    status = ZRADMIN_FAILURE;
  }
  if (!zr_uninit()) {
    fputs("Uninitialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  }
  zradmin_uninit();
  return status;
}

int PositionalWord(const CommandWord* words, size_t count, const char* word, bool* have_command,
                   char** extra, const char* what) {
  if (!*have_command) {
    const int object = CommandMode(words, count, word);
    if (object < 0) {
      zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", word);
      return RefuseWithUsage("");
    }
    zradm_set_object(zradm, object);
    *have_command = true;
    return 1;
  }
  if (*extra != nullptr) {
    zradm_fprintf(zradm, fd_stderr, "A %s has already been specified\n", what);
    return RefuseWithUsage("");
  }
  *extra = strdup(word);
  return 1;
}

int Refuse(const char* message) {
  zradm_fprintf(zradm, fd_stderr, "%s", message);
  return 0;
}

int RefuseWithUsage(const char* message) {
  Refuse(message);
  zr_usage();
  return 0;
}

namespace {

// Whether letter takes a value in the option string (written "x:", as for the parser).
bool TakesValue(const char* options, char letter) {
  for (const char* p = options; *p != '\0'; ++p) {
    if (*p == ':') continue;
    if (*p == letter) return p[1] == ':';
  }
  return false;
}

}  // namespace

bool MissingValue(const PLOptState* state, PLOptStatus status, const char* options) {
  return status == PL_OPT_BAD && state->option != 0 && TakesValue(options, state->option);
}

bool Remote() {
  const char* host = zradm_get_remote(zradm, 2);
  return localhost == nullptr || host == nullptr || strcasecmp(localhost, host) != 0;
}

bool UnsignedValue(const char* text, unsigned int* out) {
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT_MAX) return false;
  *out = static_cast<unsigned int>(value);
  return true;
}

}  // namespace zrtool
