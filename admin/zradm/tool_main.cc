// The runs of the tools, with and without converting their arguments.
#include "tool_main.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <unistd.h>

#include <unicode/ucnv.h>

#include <string>

#include <vector>

#include "glossa.h"
#include "zradm.h"
#include "zradm_ldap.h"
#include "zradm_path.h"
#include "zradm_vdomain.h"
#include "zradmin.h"

namespace zrtool {

int CommandMode(const CommandWord* words, size_t count, const char* word) {
  for (size_t i = 0; word != nullptr && i < count; i++)
    if (strcasecmp(word, words[i].word) == 0) return words[i].mode;
  return -1;
}

namespace {

// Whether letter is in the option string, and whether it takes a value.
bool OptionLetter(const char* options, char letter, bool* takes_value) {
  for (const char* p = options; *p != '\0'; ++p) {
    if (*p == ':') continue;
    if (*p == letter) {
      *takes_value = p[1] == ':';
      return true;
    }
  }
  return false;
}

}  // namespace

bool UsageAnswered(int argc, char** argv, const char* options, int* status) {
  if (options == nullptr) return false;
  bool help = argc < 2, invalid = false;
  int answer = ZRADMIN_FAILURE;
  // The words as the option parser reads them: letters may be grouped ("-qv"), a value
  // follows its letter directly or as the next word.
  for (int i = 1; i < argc && !help && !invalid; i++) {
    const char* word = argv[i];
    if (word == nullptr || word[0] != '-' || word[1] == '\0') continue;
    for (const char* p = word + 1; *p != '\0'; ++p) {
      bool takes_value = false;
      if (OptionLetter(options, *p, &takes_value)) {
        if (!takes_value) continue;
        if (p[1] == '\0') i++;
        break;
      }
      if (*p == '?' || *p == 'h') {
        help = true;
        answer = 0;
      } else {
        invalid = true;
        answer = kUsageStatus;
      }
      break;
    }
  }
  if (!help && !invalid) return false;
  *status = answer;
  if (invalid) zradm_fprintf(zradm, fd_stderr, "Invalid option\n");
  zr_usage();
  return true;
}

int Run(int argc, char** argv, const char* builtin, const char* options, const RunSteps& steps) {
  zradmin_init(argc, argv, builtin, 1, 0, steps.config);
  if (steps.after_startup != nullptr) steps.after_startup();
  int status = 0;
  std::vector<char*> args(static_cast<size_t>(argc) + 1, nullptr);
  if (!zr_init()) {
    fputs("Initialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  } else if (UsageAnswered(argc, argv, options, &status)) {
    // The usage, asked for or owed: nothing else is done.
  } else if (steps.after_init != nullptr && !steps.after_init()) {
    status = ZRADMIN_FAILURE;
  } else {
    char** words = argv;
    if (steps.convert) {
      if (argc > 0) args[0] = argv[0];
      if (argc > 1 && GLOSSA_ConvertBufferArray(argv + 1, args.data() + 1, argc - 1,
                                                ucnv_getDefaultName(), "UTF-8") != 0) {
        for (int i = 1; i < argc; i++) args[static_cast<size_t>(i)] = strdup(argv[i]);
      }
      words = args.data();
    }
    if (!zr_process_options(argc, words)) {
      status = ZRADMIN_FAILURE;
    } else if (steps.before_command != nullptr && !steps.before_command()) {
      status = ZRADMIN_FAILURE;
    } else if (!zr_process_command()) {
      if (steps.failed != nullptr) fputs(steps.failed, stderr);
      status = ZRADMIN_FAILURE;
    }
  }
  if (!zr_uninit()) {
    fputs("Uninitialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  }
  zradmin_uninit();
  for (int i = 1; i < argc; i++) free(args[static_cast<size_t>(i)]);
  return status;
}

int Main(int argc, char** argv, const char* builtin, void (*after_startup)(),
         int (*after_init)(), const char* options) {
  RunSteps steps;
  steps.after_startup = after_startup;
  steps.after_init = after_init;
  steps.convert = true;
  return Run(argc, argv, builtin, options, steps);
}

int MainUnconverted(int argc, char** argv, const char* builtin, const char* failed,
                    const char* options) {
  RunSteps steps;
  steps.failed = failed;
  return Run(argc, argv, builtin, options, steps);
}

int CommandOrNext(const CommandWord* words, size_t count, const char* word, bool* have_command,
                  void (*select)(zradm_handle*, int), bool have_next,
                  const std::function<void()>& take, const char* what) {
  if (!*have_command) {
    const int mode = CommandMode(words, count, word);
    if (mode < 0) {
      zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", word);
      return RefuseWithUsage("");
    }
    select(zradm, mode);
    *have_command = true;
    return 1;
  }
  if (have_next) {
    zradm_fprintf(zradm, fd_stderr, "A %s has already been specified\n", what);
    return RefuseWithUsage("");
  }
  take();
  return 1;
}

int PositionalWord(const CommandWord* words, size_t count, const char* word, bool* have_command,
                   char** extra, const char* what) {
  return CommandOrNext(words, count, word, have_command, zradm_set_object, *extra != nullptr,
                       [&] { *extra = strdup(word); }, what);
}

int ModeWord(const CommandWord* words, size_t count, const char* word, bool* have_command,
             bool* have_extra, void (*set)(zradm_handle*, const char*), const char* what) {
  return CommandOrNext(words, count, word, have_command, zradm_set_mode, *have_extra,
                       [&] {
                         set(zradm, word);
                         *have_extra = true;
                       },
                       what);
}

int ReadCommandLine(int argc, char** argv, const char* options, const ElementReader& read) {
  if (argc < 2) return RefuseWithUsage("");
  PLOptState* state = PL_CreateOptState(argc, argv, options);
  if (state == nullptr) return 0;
  int result = 1;
  PLOptStatus status;
  while (result == 1 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    // An option given last without its value is reported by the parser as a bad one.
    const bool missing = MissingValue(state, status, options);
    if (status == PL_OPT_BAD && !missing)
      result = RefuseWithUsage("Invalid option\n");
    else
      result = read(state->option, missing ? nullptr : state->value);
  }
  PL_DestroyOptState(state);
  return result;
}

bool Given(const char* value, const char* missing) {
  if (value != nullptr) return true;
  Refuse(missing);
  return false;
}

int CalendarOption(int letter, const char* value) {
  switch (letter) {
    case 'a':
      if (!Given(value, "A userid must be specified\n")) return 0;
      zradm_set_user(zradm, 1, value);
      return 1;
    case 'b':
      if (!Given(value, "A basedn must be specified\n")) return 0;
      zradm_set_basedn_ldap(zradm, value);
      return 1;
    case 'c':
      if (!Given(value, "A calid must be specified\n")) return 0;
      zradm_set_calid(zradm, value);
      return 1;
    default: return -1;
  }
}

int TimeOption(const char* value, int (*set)(zradm_handle*, const char*), const char* missing,
               const char* invalid) {
  if (!Given(value, missing)) return 0;
  if (!set(zradm, value)) return Refuse(invalid);
  return 1;
}

int DomainOption(const char* value) {
  if (!Given(value, "A domain must be specified\n")) return 0;
  if (!zradm_check_domain(zradm, value)) {
    zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", value);
    return 0;
  }
  zradm_set_domain_vdomain(zradm, value);
  return 1;
}

bool QuietOrVerbose(int letter) {
  if (letter == 'q') zradm_set_quiet(zradm, 1);
  else if (letter == 'v') zradm_set_verbose(zradm, 1);
  else return false;
  return true;
}

int StartContext() {
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  return zradm_init(&zradm, fd_stdout, fd_stderr, 0);
}

void UsageLines(std::initializer_list<const char*> lines) {
  for (const char* line : lines) zradm_fprintf(zradm, fd_stdout, line, progname);
}

int PrintVersion() {
  zradm_print_version(zradm, fd_stdout, "Oct 15 2003", "REL-07");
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

int RangeInOrder() {
  const time_t start = zradm_comp_get_starttime(zradm), end = zradm_comp_get_endtime(zradm);
  if (start != 0 && end != 0 && start > end) return Refuse("The start time is after the end time\n");
  return 1;
}

bool Remote() {
  const char* host = zradm_get_remote(zradm, 2);
  return localhost == nullptr || host == nullptr || strcasecmp(localhost, host) != 0;
}

int RefuseRelated(const char* path, const char* dir, const char* same, const char* inside,
                  const char* holds) {
  switch (zradm_path_relation(path, dir)) {
    case ZRADM_PATH_SAME: return Refuse(same);
    case ZRADM_PATH_INSIDE: return Refuse(inside);
    case ZRADM_PATH_HOLDS: return Refuse(holds);
    default: return 1;
  }
}

int RequireCalendarAndFile(bool defcal, const char* file, const char* file_missing) {
  if (!defcal && zradm_get_calid(zradm) == nullptr) return Refuse("A calid must be specified\n");
  if (defcal && zradm_get_user(zradm, 1) == nullptr) return Refuse("A userid must be specified\n");
  if (file == nullptr) return Refuse(file_missing);
  return 1;
}

int ReadCalendarFileCommand(int argc, char** argv, const char* options, const CommandWord* words,
                            size_t count, int calendar, char** file, const char* file_missing) {
  bool have_command = false;
  const int read = ReadCommandLine(argc, argv, options, [&](int letter, const char* value) {
    if (letter == 0) return PositionalWord(words, count, value, &have_command, file, "target");
    if (letter == 'c') return CalendarOption(letter, value);
    QuietOrVerbose(letter);
    return 1;
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  if (zradm_get_object(zradm) == calendar) return RequireCalendarAndFile(false, *file, file_missing);
  return 1;
}

int UseDefaultCalendar(const char* action) {
  if (!zradm_new_ldap(zradm)) return 0;
  int flag = 0;
  int found = zradm_get_default_calid_ldap(zradm, &flag);
  if (found && zradm_get_calid(zradm) == nullptr) {
    zradm_fprintf(zradm, fd_stderr, "%s does not have a default calendar to %s\n",
                  zradm_get_user(zradm, 1), action);
    found = 0;
  }
  zradm_free_ldap(zradm);
  return found;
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

int NumberOption(const char* value, const char* missing, const char* invalid, unsigned int* out,
                 bool usage) {
  if (value == nullptr) return Refuse(missing);
  if (!UnsignedValue(value, out)) return usage ? RefuseWithUsage(invalid) : Refuse(invalid);
  return 1;
}

}  // namespace zrtool
