// The command shell's descriptors, help and information texts, and the small helpers
// and getters the tools call.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "calcmd.h"
#include "internal/calcmd_io.h"
#include "mkgmtime.h"

namespace calcmd_internal {
namespace {
PRFileDesc* g_out = nullptr;
}  // namespace

PRFileDesc* Out() { return g_out != nullptr ? g_out : PR_GetSpecialFD(PR_StandardOutput); }
PRFileDesc* Err() { return PR_GetSpecialFD(PR_StandardError); }
void SetOut(PRFileDesc* fd) { g_out = fd; }

void CloseOut() {
  if (g_out != nullptr && g_out != PR_GetSpecialFD(PR_StandardOutput)) PR_Close(g_out);
  g_out = nullptr;
}

void Print(PRFileDesc* fd, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    PR_Write(fd, small, n);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), format, again);
    PR_Write(fd, big.data(), n);
  }
  va_end(again);
}

}  // namespace calcmd_internal

using calcmd_internal::Err;
using calcmd_internal::Out;
using calcmd_internal::Print;

namespace {

const char* const kOptionLines[] = {
    "-#                           - build date",
    "-v                           - verbose mode",
    "-I script                    - import commands from script",
    "-K                           - interactive mode",
};

const char* const kCommandLines[] = {
    "help or ?                    - this information",
    "import script                - import commands from script",
    "info                         - print current settings",
    "quit                         - quit the program",
    "verbose on|off               - verbose mode",
};

const char* const kDateLines[] = {
    "date format                  - set the date format",
    "                               ISO8601 format is:  %Y%m%dT%H%M%SZ",
};

char g_eol_buffer[CALCMD_MAXLINE];

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" {

void calcmd_Options(calcmd_state* state) {
  fflush(stdout);
  if (state != nullptr && !state->options_required) {
    Print(Out(), "%s [options] %s\n", OrEmpty(state->program), OrEmpty(state->usage));
    Print(Out(), "\nwhere options are:\n\n");
  }
  if (state != nullptr && state->options_help != nullptr)
    state->options_help(state);
  else
    calcmd_PrintOptions();
}

void calcmd_PrintOptions(void) {
  for (const char* line : kOptionLines) Print(Out(), "%s\n", line);
  fflush(stdout);
}

void calcmd_Commands(calcmd_state* state) {
  if (state != nullptr && state->commands_help != nullptr)
    state->commands_help(state);
  else
    calcmd_PrintCommands(state);
}

void calcmd_PrintCommands(calcmd_state* state) {
  for (const char* line : kCommandLines) Print(Out(), "%s\n", line);
  if (state != nullptr && state->date_commands)
    for (const char* line : kDateLines) Print(Out(), "%s\n", line);
}

void calcmd_Info(calcmd_state* state) {
  if (state != nullptr && state->info_printer != nullptr)
    state->info_printer(state);
  else
    calcmd_PrintInfo(state);
}

void calcmd_PrintInfo(calcmd_state* state) {
  if (state == nullptr) return;
  if (state->host_enabled) {
    Print(Out(), "host = %s\n", OrEmpty(state->host));
    Print(Out(), "port = %s\n", OrEmpty(state->port));
  }
  if (state->admin_port_enabled) Print(Out(), "admin port = %s\n", OrEmpty(state->admin_port));
  if (state->admin_enabled) {
    Print(Out(), "admin = %s\n", OrEmpty(state->admin));
    bool set = state->password != nullptr && *state->password != '\0';
    Print(Out(), "password = %s\n", set ? "(set)" : "");
  }
  if (state->date_commands) Print(Out(), "date format = %s\n", OrEmpty(state->date_format));
  calcmd_PrintVerbose(state);
}

void calcmd_PrintVerbose(calcmd_state* state) {
  if (state == nullptr) return;
  Print(Out(), "verbose = %s\n", state->verbose ? "on" : "off");
}

int calcmd_CheckArgs(calcmd_state* state, int n) {
  if (state == nullptr || n < 0) return 0;
  return state->cmdc < n + 1 ? 1 : 0;
}

int calcmd_CheckCmds(calcmd_state* state) {
  if (state == nullptr) return 0;
  return state->interactive || state->backup_requested || state->restore_requested ||
                 state->script != nullptr
             ? 1
             : 0;
}

int calcmd_CmdvCount(calcmd_state* state) { return state != nullptr ? state->cmdc : 0; }

char* calcmd_ReadToEOL(calcmd_state* state, int i) {
  std::string joined;
  if (state != nullptr && i >= 0)
    for (int k = i; k < state->cmdc && joined.size() < sizeof g_eol_buffer; k++) {
      if (k > i) joined += ' ';
      joined += state->cmdv[k];
    }
  size_t n = std::min(joined.size(), sizeof g_eol_buffer - 1);
  memcpy(g_eol_buffer, joined.data(), n);
  g_eol_buffer[n] = '\0';
  return g_eol_buffer;
}

int calcmd_SetUINT32(const char* text, uint32_t* out) {
  long value = 0;
  if (text == nullptr || sscanf(text, "%ld", &value) != 1 || value < 0 ||
      value > static_cast<long>(UINT32_MAX)) {
    Print(Err(), "bad unsigned 32 bit string: %s\n", OrEmpty(text));
    return 1;
  }
  if (out != nullptr) *out = static_cast<uint32_t>(value);
  return 0;
}

time_t calcmd_ParseDate(const char* text) {
  if (text == nullptr || strlen(text) < 15) return static_cast<time_t>(-1);
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = calcmd_ExtractNum(text, 0, 4) - 1900;
  tm.tm_mon = calcmd_ExtractNum(text, 4, 2) - 1;
  tm.tm_mday = calcmd_ExtractNum(text, 6, 2);
  tm.tm_hour = calcmd_ExtractNum(text, 9, 2);
  tm.tm_min = calcmd_ExtractNum(text, 11, 2);
  tm.tm_sec = calcmd_ExtractNum(text, 13, 2);
  if (text[15] == 'Z') return mkgmtime(&tm);
  // The C library finds whether daylight-saving time applies on that day: a flag of 0
  // would read every summer time one hour late.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int calcmd_ExtractNum(const char* text, int start, int length) {
  if (text == nullptr || start < 0 || length <= 0) return 0;
  size_t size = strlen(text);
  if (static_cast<size_t>(start) >= size) return 0;
  return atoi(std::string(text + start, std::min(size - start, static_cast<size_t>(length))).c_str());
}

int calcmd_OnOff(const char* text) {
  if (text == nullptr) return 0;
  return strcasecmp(text, "on") == 0 || strcasecmp(text, "true") == 0 ||
                 strcasecmp(text, "yes") == 0
             ? 1
             : 0;
}

int calcmd_Verbose(calcmd_state* state) { return state != nullptr ? state->verbose : 0; }
char* calcmd_DateFmt(calcmd_state* state) { return state ? state->date_format : nullptr; }
char* calcmd_GetAdmin(calcmd_state* state) { return state ? state->admin : nullptr; }
char* calcmd_GetPassword(calcmd_state* state) { return state ? state->password : nullptr; }
char* calcmd_GetHost(calcmd_state* state) { return state ? state->host : nullptr; }
char* calcmd_GetBuildDate(calcmd_state* state) { return state ? state->build_date : nullptr; }
char* calcmd_GetOutputDirectory(calcmd_state* state) {
  return state ? state->output_directory : nullptr;
}

char* calcmd_GetPort(calcmd_state* state, int* given_out) {
  if (given_out != nullptr) *given_out = state ? state->port_given : 0;
  return state ? state->port : nullptr;
}

char* calcmd_GetAdminPort(calcmd_state* state, int* given_out) {
  if (given_out != nullptr) *given_out = state ? state->admin_port_given : 0;
  return state ? state->admin_port : nullptr;
}

PRFileDesc* calcmd_GetOutputFileDescriptor(void) { return Out(); }

void calcmd_ReplaceString(char** slot, const char* text) {
  if (slot == nullptr) return;
  char* copy = text != nullptr ? strdup(text) : nullptr;
  free(*slot);
  *slot = copy;
}

void calcmd_FreeString(char** slot) {
  if (slot == nullptr) return;
  free(*slot);
  *slot = nullptr;
}

}  // extern "C"
