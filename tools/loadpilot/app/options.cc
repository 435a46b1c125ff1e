// loadpilot's command-line options and their help lines.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calfile.h"
#include "loadpilot_app.h"
#include "loadpilotshared.h"
#include "wbt_print.h"

namespace {

const char* const kOptionHelp[] = {
    "-l                                  - login name / passwd",
    "-pf profile_filename [n | time=n] - use command sequence file n times or n minutes",
    "-pfrand profile_list [n | time=n] - use files listed in file or n minutes",
    "-wc wcap_command [n]              - execute one GET command n times",
    "-wcp wcap_command [n]             - execute one POST command n times",
    "-wcpo wcap_command [n]            - execute a generic POST command n times",
    "-sh shtml_command [n]             - execute one GET command n times",
    "-t on|off                         - turn timing on or off",
    "-agent agentname                  - set the (optional) User-Agent",
    "-h hostname                       - set the server hostname",
    "-td n                             - execute the next wcap or pf on n threads",
    "-vb on|off                        - turn verbose on or off",
    "-wait n                           - change the TIMEOUT setting",
    "-url <http:<more>>                - Pass the URL command to the server and collect response",
    "-ruid min max                     - Enter the min and max userid to run random users",
    "-userpre                          - set the user prefix for random user.  Default is \"user\". ",
};

void Say(const char* text) { WBT_fprintf(fd_stdout, 0, "%s", text); }

// A number as "%ld" reads it (digits after optional blanks and sign); one that cannot be
// read or does not fit an int ends the program.
int Number(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    WBT_fprintf(fd_stdout, 0, "Error: Bad number: %s\n", text);
    exit(1);
  }
  return static_cast<int>(value);
}

// A "TIME" word turns time mode on and, with "=", gives the count.
bool TimeWord(const char* word, int* count, int* byTime) {
  if (strncasecmp(word, "TIME", 4) != 0) return false;
  *byTime = 1;
  if (const char* eq = strchr(word, '=')) *count = atoi(eq + 1);
  return true;
}

// -pf and -pfrand: the file and one optional count word.
int ProfileOption(char** argv, int argc, int* index, bool random) {
  int i = *index;
  if (i + 1 >= argc) {
    Say("Error: A filename must be specified\n");
    return 0;
  }
  char* file = argv[++i];
  int count = 1;
  int byTime = 0;
  if (i + 1 < argc && static_cast<unsigned char>(argv[i + 1][0]) > '-') {
    const char* word = argv[++i];
    if (!TimeWord(word, &count, &byTime)) count = atoi(word);
  }
  *index = i;
  calfile_ToLocalPath(file);
  if (random) {
    loadpilotshared_DoRandomFileLoop(file, count, byTime);
    return 0;
  }
  return loadpilotshared_DoCommandLoop(file, count, byTime, 1);
}

// -wc, -wcp, -wcpo and -sh: the command and the words up to the next option.
int CommandOption(char** argv, int argc, int* index, const char* word, const char* missing) {
  int i = *index;
  if (i + 1 >= argc) {
    Say(missing);
    return 0;
  }
  std::string text = std::string(word) + " " + argv[++i];
  int count = 1;
  int byTime = 0;
  while (i + 1 < argc && argv[i + 1][0] != '-') {
    const char* w = argv[++i];
    if (TimeWord(w, &count, &byTime)) continue;
    if (strncasecmp(w, "TARGET", 6) == 0 || strncasecmp(w, "FILE", 4) == 0)
      text += std::string(" ") + w;
    else
      count = atoi(w);
  }
  *index = i;
  if (text.size() >= 2048) {
    Say("Error: The command is too long\n");
    return 0;
  }
  return loadpilotshared_DoCommandLoop(text.c_str(), count, byTime, 0);
}

}  // namespace

extern "C" {

int rig_Ops(char** argv, int argc, int* index) {
  const int i = *index;
  const char* opt = argv[i];
  const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
  // The options of one value: the message when it is missing, and what it does.
  struct Single {
    const char* name;
    const char* missing;
    int missing_result;
    void (*apply)(const char* value);
  };
  static const Single kSingles[] = {
      {"-h", "Error: A hostname must be specified\n", 0,
       [](const char* v) { loadpilotshared_setHost(v); }},
      {"-userpre", "Error: A hostname must be specified\n", 0,
       [](const char* v) { loadpilotshared_setUserPrefix(v); }},
      {"-p", "Error: A port ID must be specified\n", 0,
       [](const char* v) { loadpilotshared_setPort(Number(v)); }},
      {"-l", "Error: A login must be specified\n", 0, [](const char* v) { rig_SetLogin(v); }},
      {"-startup", "Error: A startup delay time must be specified\n", 0,
       [](const char* v) { loadpilotshared_setStartupDelay(Number(v)); }},
      {"-td", "Error: A thread count must be specified\n", 1,
       [](const char* v) { loadpilotshared_setThreadCount(Number(v)); }},
      {"-t", "Error: A time setting  must be specified\n", 0,
       [](const char* v) { loadpilotshared_settiming(calcmd_OnOff(v)); }},
      {"-vb", "Error: A verbose setting  must be specified\n", 0,
       [](const char* v) { loadpilotshared_setVerbose(calcmd_OnOff(v)); }},
      {"-wait", "Error: A new TIMEOUT value must be specified\n", 1,
       [](const char* v) { loadpilotshared_setTimeout(Number(v)); }},
      {"-logdir", "Error: A logging directory must be specified\n", 0,
       [](const char* v) { loadpilot_app::OpenLogFile(v); }},
      {"-agent", "Error: An agentname  must be specified\n", 0,
       [](const char* v) { loadpilotshared_setAgent(v); }},
      {"-url", "Error: An url must be specified\n", 0,
       [](const char*) { Say("You have provided the url\n"); }},
  };
  for (const Single& s : kSingles) {
    if (strcmp(opt, s.name) != 0) continue;
    if (value == nullptr) {
      Say(s.missing);
      return s.missing_result;
    }
    *index = i + 1;
    s.apply(value);
    return 0;
  }
  if (strcmp(opt, "-pf") == 0) return ProfileOption(argv, argc, index, false);
  if (strcmp(opt, "-pfrand") == 0) return ProfileOption(argv, argc, index, true);
  if (strcmp(opt, "-wc") == 0)
    return CommandOption(argv, argc, index, "wc", "Error: A WCap command must be specified\n");
  if (strcmp(opt, "-wcp") == 0)
    return CommandOption(argv, argc, index, "wcp", "Error: A WCap command must be specified\n");
  if (strcmp(opt, "-wcpo") == 0)
    return CommandOption(argv, argc, index, "wcpo", "Error: A WCap command must be specified\n");
  if (strcmp(opt, "-sh") == 0)
    return CommandOption(argv, argc, index, "sh", "Error: A SHtml command must be specified\n");
  if (strcmp(opt, "-ka") == 0) {
    loadpilotshared_setKeepAlive(1);
    return 0;
  }
  if (strcmp(opt, "-rf") == 0 || strcmp(opt, "-rfx") == 0) {
    Say("Error: Don't support this. Use -ruid min max\n");
    return 0;
  }
  if (strcmp(opt, "-ruid") == 0) {
    if (i + 2 >= argc) {
      Say("Error: A minimum and maximum number for min & max userid must be specified\n");
      return 1;
    }
    int lo = Number(argv[i + 1]);
    int hi = Number(argv[i + 2]);
    *index = i + 2;
    loadpilotshared_setRanIDMinMax(lo, hi);
    return 0;
  }
  return -1;
}

void rig_Options(calcmd_state*) {
  calcmd_PrintOptions();
  for (const char* line : kOptionHelp) WBT_fprintf(fd_stdout, 0, "%s\n", line);
}

}  // extern "C"
