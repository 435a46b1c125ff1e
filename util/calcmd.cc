// The command shell of the test tools: set-up, command-line options, scripts, the
// prompt, and the parsing and dispatch of command lines.
#include "calcmd.h"

#include <errno.h>
#include <limits.h>
#include <prinit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "calfile.h"
#include "calprf.h"
#include "config.h"
#include "glossa.h"
#include "internal/calcmd_io.h"

using calcmd_internal::Err;
using calcmd_internal::Out;
using calcmd_internal::Print;

namespace {

constexpr const char kBuildDate[] = "Aug 26 2004";
constexpr const char kDefaultDateFormat[] = "%d-%b-%y %I:%M%p ";
// Scripts that import scripts: a script importing itself must not exhaust the stack.
constexpr int kMaxImportDepth = 32;

int g_import_depth = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A value that follows an option: present and not itself an option.
const char* OptionValue(int argc, char** argv, int i) {
  if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '-') return nullptr;
  return argv[i + 1];
}

// A port number: digits only, above 0.
bool ValidPort(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && value > 0 && value <= INT_MAX;
}

// Stores a port value after the checks of the options and the port command; false
// (with the message) when it is missing or not valid.
bool SetPort(calcmd_state* state, const char* value, bool admin) {
  if (value == nullptr || value[0] == '-') {
    Print(Err(), admin ? "You must provide an admin port number\n" : "You must provide a port number\n");
    return false;
  }
  if (!ValidPort(value)) {
    Print(Err(), admin ? "You must provide a valid admin port number\n"
                       : "You must provide a valid port number\n");
    return false;
  }
  calcmd_ReplaceString(admin ? &state->admin_port : &state->port, value);
  (admin ? state->admin_port_given : state->port_given) = 1;
  return true;
}

// Stores the value of a text option, or prints the message when it is missing.
bool SetText(char** slot, const char* value, const char* message) {
  if (value == nullptr) {
    Print(Err(), "%s", message);
    return false;
  }
  calcmd_ReplaceString(slot, value);
  return true;
}

// The backup and restore commands: the path is stored (the id stays as it was) and the
// handler runs with both.
void RunBackupCommand(char** path, const char* arg, const char* id, calcmd_backup_fn handler) {
  if (!SetText(path, arg, "You must provide a path\n")) return;
  if (handler != nullptr) handler(*path, id);
}

// -B / -R: the path, and the id when ids are needed (only their presence is checked).
bool SetBackupArgs(calcmd_state* state, int argc, char** argv, int* i, char** path, char** id) {
  if (state->backup_needs_id) {
    if (*i + 2 >= argc) {
      Print(Err(), "You must provide a path and id\n");
      return false;
    }
    calcmd_ReplaceString(path, argv[*i + 1]);
    calcmd_ReplaceString(id, argv[*i + 2]);
    *i += 2;
    return true;
  }
  const char* value = OptionValue(argc, argv, *i);
  if (value == nullptr) {
    Print(Err(), "You must provide a path\n");
    return false;
  }
  calcmd_ReplaceString(path, value);
  *i += 1;
  return true;
}

void ReopenOutput(calcmd_state* state) {
  calcmd_internal::CloseOut();
  calcmd_internal::SetOut(calprf_GetUniqueFileDesc(state->output_directory, nullptr));
}

// The word of the current line at index, NULL when there is none.
const char* Word(const calcmd_state* state, int index) {
  return index < state->cmdc ? state->cmdv[index] : nullptr;
}

bool Is(const char* word, const char* a, const char* b = nullptr) {
  return strcasecmp(word, a) == 0 || (b != nullptr && strcasecmp(word, b) == 0);
}

std::string BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Reads a line of at most CALCMD_MAXLINE - 1 bytes into line (CALCMD_MAXLINE bytes).
// The rest of a longer line is passed over: it must not run as a command of its own.
// False at the end of the input or on a read error.
bool ReadLine(FILE* file, char* line) {
  if (fgets(line, CALCMD_MAXLINE, file) == nullptr) return false;
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] != '\n') {
    int c;
    do {
      c = getc(file);
    } while (c != EOF && c != '\n');
  }
  return true;
}

// The echo of a script line with its secrets as ***: the values of password= and
// of the password commands, and what follows the ":" of a login (Logname user:pw).
std::string EchoText(const char* line) {
  std::string out(line);
  static const char kKey[] = "password=";
  for (size_t at = 0; (at = out.find('=', at)) != std::string::npos; at++) {
    if (at + 1 < sizeof kKey - 1 ||
        strncasecmp(out.c_str() + at + 2 - sizeof kKey, kKey, sizeof kKey - 1) != 0)
      continue;
    size_t end = out.find_first_of("& \t\r\n\"'", at + 1);
    if (end == std::string::npos) end = out.size();
    if (end > at + 1) out.replace(at + 1, end - at - 1, "***");
  }
  size_t begin = out.find_first_not_of(" \t");
  if (begin == std::string::npos) return out;
  size_t end = out.find_first_of(" \t\r\n", begin);
  if (end == std::string::npos) return out;
  std::string cmd = out.substr(begin, end - begin);
  const bool password = strcasecmp(cmd.c_str(), "pass") == 0 || strcasecmp(cmd.c_str(), "password") == 0;
  const bool login = strcasecmp(cmd.c_str(), "Logname") == 0 || strcasecmp(cmd.c_str(), "l") == 0;
  if (!password && !login) return out;
  size_t arg = out.find_first_not_of(" \t", end);
  if (arg == std::string::npos || out[arg] == '\r' || out[arg] == '\n') return out;
  size_t arg_end = out.find_first_of(" \t\r\n", arg);
  if (arg_end == std::string::npos) arg_end = out.size();
  if (login) {
    size_t colon = out.find(':', arg);
    if (colon == std::string::npos || colon >= arg_end) return out;
    arg = colon + 1;
  }
  if (arg_end > arg) out.replace(arg, arg_end - arg, "***");
  return out;
}

// Runs an opened script line by line; the file stays the caller's.
void RunScript(calcmd_state* state, FILE* file) {
  std::unique_ptr<char[]> line(new char[CALCMD_MAXLINE]);
  while (ReadLine(file, line.get())) {
    size_t n = strlen(line.get());
    if (strspn(line.get(), "\r\n") == n) continue;  // an empty line
    Print(Out(), "in> %s%s", EchoText(line.get()).c_str(), line[n - 1] == '\n' ? "" : "\n");
    fflush(stdout);
    if (calcmd_Cmds(state, line.get()) == 1) break;
  }
}

void StoreWord(calcmd_state* state, const char* begin, size_t length, bool quoted) {
  std::string raw(begin, length);
  if (state->cmdc >= CALCMD_MAXWORDS) return;
  char* word = static_cast<char*>(malloc(length + 1));
  if (word == nullptr) return;
  if (quoted)
    calcmd_ProcessQuotedArg(raw.c_str(), word);
  else
    memcpy(word, raw.c_str(), length + 1);
  state->cmdv[state->cmdc++] = word;
  state->cmdv[state->cmdc] = nullptr;
}

}  // namespace

extern "C" {

int calcmd_Init(calcmd_state** state_out, const char* program, const char* usage, int argc,
                char** argv, int interactive, int options_required, calcmd_option_fn option_handler,
                calcmd_print_fn options_help, calcmd_command_fn command_handler,
                calcmd_print_fn commands_help, calcmd_print_fn info_printer,
                calcmd_script_fn script_runner) {
  if (state_out == nullptr) return -1;
  *state_out = nullptr;
  if (program == nullptr || argc < 0) return -1;
  if (!PR_Initialized()) PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);

  config_cache* cache = config_getdefaultcache();
  GLOSSA_Config glossa = {config_get_switch(cache, "local.rfc822header.allow8bit", 0), 1, ".",
                          "."};
  GLOSSA_Initialize(config_get_string(cache, "local.instancedir", "."), &glossa);

  auto* state = static_cast<calcmd_state*>(calloc(1, sizeof(calcmd_state)));
  if (state == nullptr) return -1;
  state->program = program;
  state->usage = usage;
  state->interactive = interactive;
  state->date_commands = interactive;
  state->options_required = options_required;
  state->option_handler = option_handler;
  state->options_help = options_help;
  state->command_handler = command_handler;
  state->commands_help = commands_help;
  state->info_printer = info_printer;
  state->script_runner = script_runner;
  state->argc = argc;
  state->argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
  state->cmdv = static_cast<char**>(calloc(CALCMD_MAXWORDS + 1, sizeof(char*)));
  state->build_date = strdup(kBuildDate);
  state->date_format = strdup(kDefaultDateFormat);
  bool ok = state->argv != nullptr && state->cmdv != nullptr && state->build_date != nullptr &&
            state->date_format != nullptr;
  for (int i = 0; ok && i < argc; i++) {
    state->argv[i] = strdup(argv != nullptr && argv[i] != nullptr ? argv[i] : "");
    ok = state->argv[i] != nullptr;
  }
  if (!ok) {
    calcmd_Exit(&state);
    return -1;
  }
  ReopenOutput(state);
  *state_out = state;
  return 0;
}

void calcmd_Exit(calcmd_state** state_inout) {
  if (state_inout == nullptr || *state_inout == nullptr) return;
  calcmd_state* state = *state_inout;
  if (state->argv != nullptr)
    for (int i = 0; i < state->argc; i++) free(state->argv[i]);
  free(state->argv);
  if (state->cmdv != nullptr) calcmd_ClearCmdv(state);
  free(state->cmdv);
  char** owned[] = {&state->build_date,   &state->date_format, &state->script,
                    &state->admin,        &state->password,    &state->host,
                    &state->port,         &state->admin_port,  &state->backup_path,
                    &state->restore_path, &state->backup_id,   &state->restore_id,
                    &state->output_directory};
  for (char** slot : owned) calcmd_FreeString(slot);
  free(state);
  *state_inout = nullptr;
  calcmd_internal::CloseOut();
  GLOSSA_Terminate();
}

void calcmd_SysErrorExit(calcmd_state* state, int errnum) {
  Print(Err(), "%s: %s\n", state != nullptr && state->program ? state->program : "",
        strerror(errnum));
  exit(1);
}

void calcmd_EnableAdmin(calcmd_state* state, const char* default_admin,
                        const char* default_password) {
  if (state == nullptr) return;
  state->admin_enabled = 1;
  if (default_admin != nullptr) calcmd_ReplaceString(&state->admin, default_admin);
  if (default_password != nullptr) calcmd_ReplaceString(&state->password, default_password);
}

void calcmd_EnableHost(calcmd_state* state, const char* default_host, const char* default_port) {
  if (state == nullptr) return;
  state->host_enabled = 1;
  if (default_host != nullptr) calcmd_ReplaceString(&state->host, default_host);
  if (default_port != nullptr) calcmd_ReplaceString(&state->port, default_port);
}

void calcmd_EnableAdminPort(calcmd_state* state, const char* default_admin_port) {
  if (state == nullptr) return;
  state->admin_port_enabled = 1;
  if (default_admin_port != nullptr) calcmd_ReplaceString(&state->admin_port, default_admin_port);
}

void calcmd_EnableBackup(calcmd_state* state, int need_id, calcmd_backup_fn backup_handler,
                         calcmd_backup_fn restore_handler) {
  if (state == nullptr) return;
  state->backup_enabled = 1;
  state->backup_needs_id = need_id;
  state->backup_handler = backup_handler;
  state->restore_handler = restore_handler;
}

void calcmd_SetPrompt(calcmd_state* state, int on) {
  if (state != nullptr) state->interactive = on;
}

int calcmd_Ops(calcmd_state* state) {
  if (state == nullptr) return -1;
  int argc = state->argc;
  char** argv = state->argv;
  if ((argc <= 1 && state->options_required) ||
      (argc > 1 && (strcmp(argv[1], "?") == 0 || strcmp(argv[1], "-?") == 0))) {
    calcmd_Options(state);
    return -1;
  }
  bool keep_prompt = false;  // -K seen: a later -I keeps the prompt
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    const char* value = OptionValue(argc, argv, i);
    if (strcmp(arg, "-a") == 0 && state->admin_port_enabled) {
      if (!SetPort(state, value, true)) return -1;
      i++;
    } else if (strcmp(arg, "-h") == 0 && state->host_enabled) {
      if (!SetText(&state->host, value, "You must provide a host name\n")) return -1;
      i++;
    } else if (strcmp(arg, "-p") == 0 && state->host_enabled) {
      if (!SetPort(state, value, false)) return -1;
      i++;
    } else if (strcmp(arg, "-u") == 0 && state->admin_enabled) {
      if (!SetText(&state->admin, value, "You must provide an administrator name\n")) return -1;
      i++;
    } else if (strcmp(arg, "-v") == 0) {
      state->verbose = 1;
    } else if (strcmp(arg, "-w") == 0 && state->admin_enabled) {
      if (!SetText(&state->password, value, "You must provide a password\n")) return -1;
      i++;
    } else if (strcmp(arg, "-#") == 0) {
      Print(Err(), "\nBuild date is: %s\n", state->build_date);
      return -1;
    } else if (strcmp(arg, "-I") == 0) {
      if (!SetText(&state->script, value, "You must provide a script file name\n")) return -1;
      if (!keep_prompt) state->interactive = 0;
      i++;
    } else if (strcmp(arg, "-K") == 0) {
      state->interactive = 1;
      keep_prompt = true;
    } else if (strcmp(arg, "-9") == 0) {
      i++;
    } else if (strcmp(arg, "-B") == 0 && state->backup_enabled) {
      if (!SetBackupArgs(state, argc, argv, &i, &state->backup_path, &state->backup_id)) return -1;
      state->backup_requested = 1;
    } else if (strcmp(arg, "-R") == 0 && state->backup_enabled) {
      if (!SetBackupArgs(state, argc, argv, &i, &state->restore_path, &state->restore_id))
        return -1;
      state->restore_requested = 1;
    } else {
      int rc = state->option_handler != nullptr ? state->option_handler(argv, argc, &i) : -1;
      if (rc == 1) return 0;
      if (rc == -1) {
        Print(Err(), "unrecognized option: %s\n\n", arg);
        calcmd_Options(state);
        return -1;
      }
      if (rc != 0) return rc;
    }
  }
  ReopenOutput(state);
  return 0;
}

int calcmd_Input(calcmd_state* state) {
  if (state == nullptr) return 0;
  if (state->script != nullptr) {
    std::string script(state->script);
    calcmd_Import(state, script.c_str());
  }
  if (state->restore_requested) {
    state->restore_requested = 0;
    if (state->restore_handler != nullptr)
      state->restore_handler(state->restore_path, state->restore_id);
  }
  if (state->backup_requested) {
    state->backup_requested = 0;
    if (state->backup_handler != nullptr) state->backup_handler(state->backup_path, state->backup_id);
  }
  if (state->interactive) calcmd_Prompt(state);
  return 0;
}

int calcmd_Prompt(calcmd_state* state) {
  if (state == nullptr) return 0;
  std::unique_ptr<char[]> line(new char[CALCMD_MAXLINE]);
  for (;;) {
    Print(Out(), "%s> ", state->program);
    fflush(stdout);
    if (!ReadLine(stdin, line.get())) {
      // End of input (or a read error) ends the prompt like quit.
      Print(Out(), "\n");
      return 0;
    }
    char* converted = GLOSSA_LocalToUTF8(line.get());
    int rc = calcmd_Cmds(state, converted != nullptr ? converted : line.get());
    free(converted);
    if (rc == 1) return 0;
  }
}

int calcmd_Import(calcmd_state* state, const char* script) {
  if (state == nullptr || script == nullptr || *script == '\0') return 1;
  if (state->date_commands && (strstr(script, ".js") != nullptr || strstr(script, ".JS") != nullptr)) {
    if (state->script_runner != nullptr) state->script_runner(script);
    return 0;
  }
  if (g_import_depth >= kMaxImportDepth) {
    Print(Err(), "Error opening file: %s  :  %s\n", script, "imports nested too deep");
    return 2;
  }
  std::string path(script);
  calfile_ToLocalPath(path.data());
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    Print(Err(), "Error opening file: %s  :  %s\n", script, strerror(errno));
    return 2;
  }
  const std::string rule(75, '-');
  Print(Out(), "%s\nImporting commands from: %s\n%s\n", rule.c_str(), BaseName(path.c_str()).c_str(),
        rule.c_str());
  g_import_depth++;
  RunScript(state, file);
  g_import_depth--;
  if (fclose(file) != 0) {
    Print(Err(), "Error closing file: %s  :  %s\n", script, strerror(errno));
    return 3;
  }
  return 0;
}

int calcmd_Cmds(calcmd_state* state, const char* line) {
  if (state == nullptr) return 0;
  const char* rest = nullptr;
  if (calcmd_Parse(state, line, &rest) != 0 || state->cmdc == 0) return 0;
  const char* cmd = state->cmdv[0];
  if (cmd[0] == '#' || cmd[0] == ';' || strncmp(cmd, "//", 2) == 0) return 0;
  const char* arg = Word(state, 1);

  if (Is(cmd, "q", "quit")) {
    Print(Out(), "\n\n");
    return 1;
  } else if (Is(cmd, "backup") && state->backup_enabled) {
    RunBackupCommand(&state->backup_path, arg, state->backup_id, state->backup_handler);
  } else if (Is(cmd, "date") && state->date_commands) {
    SetText(&state->date_format, arg, "You must provide a date format string\n");
  } else if (Is(cmd, "admin", "administrator") && state->admin_enabled) {
    SetText(&state->admin, arg, "You must provide an administrator name\n");
  } else if (Is(cmd, "?", "help")) {
    calcmd_Commands(state);
  } else if (Is(cmd, "host", "hostname") && state->host_enabled) {
    SetText(&state->host, arg, "You must provide a host name\n");
  } else if (Is(cmd, "im", "import")) {
    if (SetText(&state->script, arg, "You must provide a script file name\n")) {
      std::string script(state->script);  // a nested import replaces state->script
      calcmd_Import(state, script.c_str());
    }
  } else if (Is(cmd, "i", "info")) {
    calcmd_Info(state);
  } else if (Is(cmd, "pass", "password") && state->admin_enabled) {
    SetText(&state->password, arg, "You must provide a password\n");
  } else if (Is(cmd, "port") && state->host_enabled) {
    SetPort(state, arg, state->admin_port_enabled != 0);
  } else if (Is(cmd, "restore") && state->backup_enabled) {
    RunBackupCommand(&state->restore_path, arg, state->restore_id, state->restore_handler);
  } else if (Is(cmd, "v", "verbose")) {
    state->verbose = calcmd_OnOff(arg);
  } else if (cmd[0] != '\0') {
    int rc = state->command_handler != nullptr ? state->command_handler(state->cmdv) : -1;
    if (rc == -1) Print(Out(), "Unrecognized command, type \"help\" for a list\n");
  }
  return 0;
}

int calcmd_Parse(calcmd_state* state, const char* line, const char** rest_out) {
  if (line == nullptr || rest_out == nullptr) return 1;
  *rest_out = nullptr;
  if (state == nullptr) return 1;
  calcmd_ClearCmdv(state);
  size_t end = strlen(line);
  while (end > 0 && IsBlank(line[end - 1])) end--;
  if (end == 0) return 2;

  size_t p = 0;
  int words = 0;
  while (p < end) {
    while (p < end && IsBlank(line[p])) p++;
    if (p >= end) break;
    if (++words == 2) *rest_out = line + p;
    char quote = line[p];
    if (quote == '"' || quote == '\'') {
      size_t start = p + 1;
      const char* close = static_cast<const char*>(memchr(line + start, quote, end - start));
      size_t stop = close != nullptr ? static_cast<size_t>(close - line) : end;
      if (close == nullptr)
        Print(Err(), "You forgot to close the quote...  Assuming close quote at eol.\n");
      StoreWord(state, line + start, stop - start, true);
      p = stop + 1;
    } else {
      size_t start = p;
      while (p < end && !IsBlank(line[p])) p++;
      StoreWord(state, line + start, p - start, false);
      p++;
    }
  }
  return 0;
}

int calcmd_ProcessQuotedArg(const char* in, char* out) {
  if (in == nullptr || out == nullptr) return 0;
  while (*in != '\0') {
    if (*in == '\\' && in[1] != '\0') {
      in++;
      switch (*in) {
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 'f': *out++ = '\f'; break;
        default: *out++ = *in; break;
      }
      in++;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return 0;
}

void calcmd_ClearCmdv(calcmd_state* state) {
  if (state == nullptr || state->cmdv == nullptr) return;
  for (int i = 0; i < state->cmdc; i++) {
    free(state->cmdv[i]);
    state->cmdv[i] = nullptr;
  }
  state->cmdc = 0;
}

}  // extern "C"
