// The run of a tool: start-up, the zr_ steps in order and the release, with the
// skeleton's statuses; most tools convert their arguments to UTF-8 before parsing.
#pragma once

#include <plgetopt.h>
#include <stddef.h>

#include <functional>
#include <initializer_list>

typedef struct zradm_handle zradm_handle;

namespace zrtool {

// A command word of a tool and the context mode it selects.
struct CommandWord {
  const char* word;
  int mode;
};

// The mode of word among the tool's command words (compared ignoring case), or -1.
int CommandMode(const CommandWord* words, size_t count, const char* word);
template <size_t N>
int CommandMode(const CommandWord (&words)[N], const char* word) {
  return CommandMode(words, N, word);
}

// Exit status of a command line the tool does not take (an unknown option).
constexpr int kUsageStatus = 64;

// The usage asked for, or owed, before anything is read or connected (zr_init must not
// connect): no arguments (the usage, status -1), -? or -h where the option string
// gives h no meaning (the usage, status 0), an option letter the string does not hold
// ("Invalid option\n" and the usage, kUsageStatus). True when it answered, the status
// in *status.
bool UsageAnswered(int argc, char** argv, const char* options, int* status);

// What a tool's run adds to the skeleton's order (start-up, zr_init, the usage check,
// zr_process_options, zr_process_command, zr_uninit, release); every step may be left
// out.
struct RunSteps {
  const char* config = nullptr;         // the configuration file of the start-up
  void (*after_startup)() = nullptr;    // right after the start-up
  int (*after_init)() = nullptr;        // after zr_init and the usage check; 0 fails the run
  bool convert = false;                 // the arguments converted to UTF-8 for the options
  int (*before_command)() = nullptr;    // after the options; 0 fails the run
  const char* failed = nullptr;         // on standard error when the command fails
};

// The run of a tool over its option string; the exit status.
int Run(int argc, char** argv, const char* builtin, const char* options, const RunSteps& steps);

// The run of a tool that converts its arguments (Run with after_startup and after_init).
int Main(int argc, char** argv, const char* builtin, void (*after_startup)(),
         int (*after_init)(), const char* options);

// The run of a tool that parses its arguments unchanged; failed (e.g. "Backup failed\n",
// or NULL) is printed on standard error when the command fails.
int MainUnconverted(int argc, char** argv, const char* builtin, const char* failed,
                    const char* options);

// Whether the parser's answer, over the option string options, is an option that takes
// a value ("x:" in the string) given last without it, which the parser reports as a bad
// option.
bool MissingValue(const PLOptState* state, PLOptStatus status, const char* options);

// A word of the command line that is no option: first the command word (the context's
// object becomes its mode), then at most one further word, copied into *extra (what
// names it when a second one comes). 1, or 0 after the refusal and the usage.
int PositionalWord(const CommandWord* words, size_t count, const char* word, bool* have_command,
                   char** extra, const char* what);
template <size_t N>
int PositionalWord(const CommandWord (&words)[N], const char* word, bool* have_command,
                   char** extra, const char* what) {
  return PositionalWord(words, N, word, have_command, extra, what);
}

// The tool's reading of one element of its command line: letter 0 for a word that is no
// option (value the word), else an option letter of the string, value NULL when the
// option was given last without the value it takes. 1 to go on, 0 after a refusal.
using ElementReader = std::function<int(int letter, const char* value)>;

// Reads the command line over the option string: fewer than two arguments give the usage,
// a letter the string does not hold "Invalid option\n" and the usage; every other option
// and word goes to read, in order, until an answer is not 1. The last answer (1 when all
// went to read), 0 after the usage.
int ReadCommandLine(int argc, char** argv, const char* options, const ElementReader& read);

// Whether an option's value was given: false after missing on the error channel.
bool Given(const char* value, const char* missing);

// -a userid, -b basedn and -c calid as the calendar tools take them (the context's user,
// directory base and calendar): 1, or 0 after the missing value's message; -1 for
// another letter.
int CalendarOption(int letter, const char* value);

// A time option (ISO 8601 basic UTC, "0" for none) into the context by set: 1, or 0
// after missing (no value) or invalid (set refused it).
int TimeOption(const char* value, int (*set)(zradm_handle*, const char*),
               const char* missing = "A time must be specified\n",
               const char* invalid = "Invalid time format\n");

// -d domain as the directory tools take it (the domain of the virtual-domain state): 1,
// or 0 after the missing value's message or "Invalid domain name %s\n".
int DomainOption(const char* value);

// -q and -v as every tool takes them (quiet, verbose in the context): whether letter was
// one of them.
bool QuietOrVerbose(int letter);

// The start of a tool's zr_init: the standard channels from NSPR and the context (output
// mode 0); 0 when the context could not be made. tool_store.h adds the plug-ins and the
// database handle for the tools that use them.
int StartContext();

// Lines of a usage text on standard output, in order: each is printed as a format with
// the program name for its %s (the lines without one are printed as they are).
void UsageLines(std::initializer_list<const char*> lines);

// The version lines every tool prints for its version command; 1.
int PrintVersion();

// The general form: the command word's mode goes to select (zradm_set_object or
// zradm_set_mode), the word after it to take, unless have_next says one came already.
int CommandOrNext(const CommandWord* words, size_t count, const char* word, bool* have_command,
                  void (*select)(zradm_handle*, int), bool have_next,
                  const std::function<void()>& take, const char* what);
template <size_t N>
int CommandOrNext(const CommandWord (&words)[N], const char* word, bool* have_command,
                  void (*select)(zradm_handle*, int), bool have_next,
                  const std::function<void()>& take, const char* what) {
  return CommandOrNext(words, N, word, have_command, select, have_next, take, what);
}

// The same for the tools whose command word selects the context's mode: the word after
// it goes to set (the calendar id, the target) and *have_extra records it.
int ModeWord(const CommandWord* words, size_t count, const char* word, bool* have_command,
             bool* have_extra, void (*set)(zradm_handle*, const char*), const char* what);
template <size_t N>
int ModeWord(const CommandWord (&words)[N], const char* word, bool* have_command,
             bool* have_extra, void (*set)(zradm_handle*, const char*), const char* what) {
  return ModeWord(words, N, word, have_command, have_extra, set, what);
}

// The message on the error channel; 0, the skeleton's answer of a refused step.
int Refuse(const char* message);
// The same, followed by the tool's usage.
int RefuseWithUsage(const char* message);

// An unsigned decimal number, the whole text: false for anything else.
bool UnsignedValue(const char* text, unsigned int* out);

// The value of a numeric option, read by the rule of UnsignedValue: 1 with *out set;
// 0 after missing (no value) or invalid (any other text) on the error channel, the
// latter followed by the usage when usage is true.
int NumberOption(const char* value, const char* missing, const char* invalid, unsigned int* out,
                 bool usage);

// The context's component time range (0 leaving a side open) in order: 1, or 0 after
// "The start time is after the end time\n" when both are given and the start is later.
int RangeInOrder();

// The refusal of a path that is dir, lies inside it or holds it (zradm_path_relation),
// with the message of that relation; 1 when the two are apart.
int RefuseRelated(const char* path, const char* dir, const char* same, const char* inside,
                  const char* holds);

// What a calendar or default-calendar command of the backup and restore tools needs: a
// calendar id (kind "calendar") or a user (kind "defcal"), and the file, else the
// message of what is missing (file_missing for the file); 1 when all is there.
int RequireCalendarAndFile(bool defcal, const char* file, const char* file_missing);

// The command line of the import and export tools: -c calid, -q, -v, the command word
// (into the context's object) and the file (*file, a copy); the command calendar needs
// the calid and the file (file_missing when there is none). 1, or 0 after a refusal.
int ReadCalendarFileCommand(int argc, char** argv, const char* options, const CommandWord* words,
                            size_t count, int calendar, char** file, const char* file_missing);
template <size_t N>
int ReadCalendarFileCommand(int argc, char** argv, const char* options,
                            const CommandWord (&words)[N], int calendar, char** file,
                            const char* file_missing) {
  return ReadCalendarFileCommand(argc, argv, options, words, N, calendar, file, file_missing);
}

// The user's default calendar from the directory as the context's calendar id: 1, or 0
// after none ("%s does not have a default calendar to <action>\n") or a directory error.
int UseDefaultCalendar(const char* action);

// Whether the command goes to the administration daemon: the context's target host is
// not this host, or -3 cleared the local host.
bool Remote();

}  // namespace zrtool
