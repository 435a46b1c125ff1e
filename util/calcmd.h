/*
 * calcmd: the command shell of the scriptable test tools. It parses the tool's
 * command line, runs command scripts, offers a prompt, and sends each command line to
 * the built-in commands (help, info, verbose, import, quit and, when the tool switches
 * them on, host, port, admin, password, backup, restore, date) or to the tool's own
 * command handler.
 *
 * Conventions: one state per tool run, from calcmd_Init to calcmd_Exit; the module's
 * output descriptor (help, info, echo, prompt; standard output) and error descriptor
 * (standard error) and the calcmd_ReadToEOL buffer are shared: single-threaded use
 * only. Texts held by the state are owned by it; getters return them borrowed (valid
 * until they are replaced or calcmd_Exit). User errors are one line on the error
 * descriptor and the shell goes on.
 */
#ifndef TOOLBOX_CALCMD_H
#define TOOLBOX_CALCMD_H

#include <stdint.h>
#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

struct PRFileDesc;

#define CALCMD_MAXLINE 10240  /* bytes of one command line read from a script or stdin
                                (the rest of a longer line is dropped) */
#define CALCMD_MAXWORDS 10240 /* words kept from one command line; later ones are dropped */

typedef struct calcmd_state calcmd_state;

/* The tool's option handler: argv[*index] is an option the shell does not know; the
 * handler may advance *index past the option's values. 0 goes on, 1 ends option
 * parsing (calcmd_Ops gives 0), -1 is an unknown option, other values stop calcmd_Ops
 * with that value. */
typedef int (*calcmd_option_fn)(char** argv, int argc, int* index);
/* The tool's command handler, with the NULL-terminated words of the line; -1 for a
 * command it does not know. */
typedef int (*calcmd_command_fn)(char** words);
/* Help and info printers of the tool. */
typedef void (*calcmd_print_fn)(calcmd_state* state);
typedef int (*calcmd_backup_fn)(const char* path, const char* id);
/* Runs a ".js" script (date commands switched on). */
typedef int (*calcmd_script_fn)(const char* script_path);

struct calcmd_state {
  const char* program; /* borrowed */
  const char* usage;   /* borrowed */
  char* build_date;
  char** argv; /* copy of the command line, NULL-terminated */
  int argc;
  calcmd_option_fn option_handler;
  calcmd_print_fn options_help;
  calcmd_command_fn command_handler;
  calcmd_print_fn commands_help;
  calcmd_print_fn info_printer;
  calcmd_backup_fn backup_handler;
  calcmd_backup_fn restore_handler;
  calcmd_script_fn script_runner;
  char** cmdv; /* CALCMD_MAXWORDS words and a NULL */
  int cmdc;
  char* date_format;
  char* script;
  char* admin;
  char* password;
  char* host;
  char* port;
  char* admin_port;
  char* backup_path;
  char* restore_path;
  char* backup_id;
  char* restore_id;
  char* output_directory; /* NULL: standard output */
  int options_required;
  int interactive;
  int date_commands;
  int verbose;
  int admin_enabled;
  int host_enabled;
  int admin_port_enabled;
  int backup_enabled;
  int backup_requested;
  int restore_requested;
  int backup_needs_id;
  int port_given;
  int admin_port_given;
};

/* Set-up and teardown. interactive sets the prompt and the date commands. Starts NSPR
 * and the character-set library (local.rfc822header.allow8bit, local.instancedir of
 * the default configuration cache). 0, or -1 (*state_out NULL) for a NULL state_out or
 * program or when memory runs out. Release with calcmd_Exit. */
OVK_EXPORT int calcmd_Init(calcmd_state** state_out, const char* program, const char* usage,
                           int argc, char** argv, int interactive, int options_required,
                           calcmd_option_fn option_handler, calcmd_print_fn options_help,
                           calcmd_command_fn command_handler, calcmd_print_fn commands_help,
                           calcmd_print_fn info_printer, calcmd_script_fn script_runner);
/* Frees the state and sets *state_inout to NULL. */
OVK_EXPORT void calcmd_Exit(calcmd_state** state_inout);
/* "<program>: <text of errnum>" on the error descriptor, then exit(1). */
OVK_EXPORT void calcmd_SysErrorExit(calcmd_state* state, int errnum);
/* Switch on options and commands; the defaults are copied (NULL keeps none). */
OVK_EXPORT void calcmd_EnableAdmin(calcmd_state* state, const char* default_admin,
                                   const char* default_password);
OVK_EXPORT void calcmd_EnableHost(calcmd_state* state, const char* default_host,
                                  const char* default_port);
OVK_EXPORT void calcmd_EnableAdminPort(calcmd_state* state, const char* default_admin_port);
OVK_EXPORT void calcmd_EnableBackup(calcmd_state* state, int need_id,
                                    calcmd_backup_fn backup_handler,
                                    calcmd_backup_fn restore_handler);
OVK_EXPORT void calcmd_SetPrompt(calcmd_state* state, int on);

/* Options and commands. */
/* Parses the command line: 0 to go on, -1 to stop (usage or an error was shown), or the
 * option handler's own code. */
OVK_EXPORT int calcmd_Ops(calcmd_state* state);
/* Runs the -I script, a requested restore, a requested backup, then the prompt when
 * interactive. 0. */
OVK_EXPORT int calcmd_Input(calcmd_state* state);
/* The prompt loop, until a command quits or standard input ends. 0. */
OVK_EXPORT int calcmd_Prompt(calcmd_state* state);
/* Runs a script: 0 done, 1 no script name, 2 it cannot be opened (or imports nest too
 * deep), 3 it cannot be closed. */
OVK_EXPORT int calcmd_Import(calcmd_state* state, const char* script);
/* Runs one command line: 1 when it asks to quit, else 0. */
OVK_EXPORT int calcmd_Cmds(calcmd_state* state, const char* line);
/* Splits line into the word vector: 0; 1 when line or rest_out is NULL; 2 for a line
 * of white space only. *rest_out: where the second word starts in line, NULL when
 * there is none. */
OVK_EXPORT int calcmd_Parse(calcmd_state* state, const char* line, const char** rest_out);
/* Copies a quoted word to out (at least strlen(in) + 1 bytes): \n, \r, \f become line
 * feed, carriage return, form feed; a backslash before any other character gives that
 * character. 0. */
OVK_EXPORT int calcmd_ProcessQuotedArg(const char* in, char* out);
OVK_EXPORT void calcmd_ClearCmdv(calcmd_state* state);

/* Help and information, on the output descriptor. */
OVK_EXPORT void calcmd_Options(calcmd_state* state);
OVK_EXPORT void calcmd_PrintOptions(void);
OVK_EXPORT void calcmd_Commands(calcmd_state* state);
OVK_EXPORT void calcmd_PrintCommands(calcmd_state* state);
OVK_EXPORT void calcmd_Info(calcmd_state* state);
/* Settings; the password line shows only whether one is set. */
OVK_EXPORT void calcmd_PrintInfo(calcmd_state* state);
OVK_EXPORT void calcmd_PrintVerbose(calcmd_state* state);

/* Helpers for the tools. */
/* 1 when the current line has fewer than n arguments after its command word; 0 for a
 * negative n. */
OVK_EXPORT int calcmd_CheckArgs(calcmd_state* state, int n);
/* 1 when there is something to do (prompt, backup or restore, script), else 0. */
OVK_EXPORT int calcmd_CheckCmds(calcmd_state* state);
OVK_EXPORT int calcmd_CmdvCount(calcmd_state* state);
/* The words from index i on joined with single blanks (cut to CALCMD_MAXLINE - 1
 * bytes); borrowed from a module buffer valid until the next call. "" when word i does
 * not exist. */
OVK_EXPORT char* calcmd_ReadToEOL(calcmd_state* state, int i);
/* Scans text as a number into *out: 0, or 1 (with a message) for NULL or a text that
 * does not start with a number from 0 to 4294967295. */
OVK_EXPORT int calcmd_SetUINT32(const char* text, uint32_t* out);
/* Seconds since the epoch of YYYYMMDDTHHMMSS[Z]: UTC with "Z", else local time (with
 * daylight saving where it applies on that day). (time_t)-1 for NULL or a text shorter
 * than 15 characters. */
OVK_EXPORT time_t calcmd_ParseDate(const char* text);
/* atoi of length characters of text from start (fewer at its end). */
OVK_EXPORT int calcmd_ExtractNum(const char* text, int start, int length);
/* 1 for "on", "true" or "yes" ignoring case, else 0 (also for NULL). */
OVK_EXPORT int calcmd_OnOff(const char* text);

OVK_EXPORT int calcmd_Verbose(calcmd_state* state);
OVK_EXPORT char* calcmd_DateFmt(calcmd_state* state);
OVK_EXPORT char* calcmd_GetAdmin(calcmd_state* state);
OVK_EXPORT char* calcmd_GetPassword(calcmd_state* state);
OVK_EXPORT char* calcmd_GetHost(calcmd_state* state);
OVK_EXPORT char* calcmd_GetBuildDate(calcmd_state* state);
OVK_EXPORT char* calcmd_GetOutputDirectory(calcmd_state* state);
/* The port text; *given_out (when not NULL) 1 when an option or command supplied it. */
OVK_EXPORT char* calcmd_GetPort(calcmd_state* state, int* given_out);
OVK_EXPORT char* calcmd_GetAdminPort(calcmd_state* state, int* given_out);
/* Borrowed; valid until calcmd_Exit. */
OVK_EXPORT struct PRFileDesc* calcmd_GetOutputFileDescriptor(void);
/* Frees *slot and stores a copy of text (NULL stores NULL). */
OVK_EXPORT void calcmd_ReplaceString(char** slot, const char* text);
/* Frees *slot and sets it to NULL. */
OVK_EXPORT void calcmd_FreeString(char** slot);

OVK_END_C

#endif
