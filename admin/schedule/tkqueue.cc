// tkqueue: lists and deletes entries of the group scheduling engine's queue.
#include <plgetopt.h>
#include <stdlib.h>
#include <string.h>

#include "dbut.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm.h"
#include "zradm_calendar.h"
#include "zradm_sched.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

// Lists or deletes entries of the group scheduling queue, narrowed by the options given. The
// options are not kept here: OptionValue hands each one to a setter on the shared zradm context,
// and the library calls in List and Delete work from that context. zr_init has to succeed first,
// because both commands use the dbut handle it fills. zr_process_options then records the mode
// word and an optional calid, zr_process_command branches on that mode, and zr_uninit gives the
// handle back.
constexpr const char* kBuiltinName = "tkqueue";
constexpr const char* kOptions = "c:p:u:s:e:t:o:r:n:qv3";

constexpr int kDelete = 4;
constexpr int kList = 7;
constexpr int kVersion = 17;

// The numbers double as the mode values that zr_process_command switches on, so a new word needs a
// case there as well.
const zrtool::CommandWord kWords[] = {{"delete", kDelete}, {"list", kList}, {"version", kVersion}};

// Filled by zr_init, used by List and Delete, and passed by address to ReleaseStore in zr_uninit.
dbut_handle* dbut = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
// A number option: missing or unparsable values are refused with their messages.
int Number(const char* value, const char* missing, const char* invalid, unsigned int* out) {
  return zrtool::NumberOption(value, missing, invalid, out, false);
}

// Returns 0 when a value is refused and otherwise the setter's result, which goes back through the
// callback to the command line reader. Values are stored and not acted on here, so the order of
// the options on the command line does not matter to List and Delete.
int OptionValue(int letter, const char* value) {
  unsigned int n = 0;
  switch (letter) {
    case 'c':
      if (!Number(value, "A count must be specified\n", "Invalid count\n", &n)) return 0;
      return zradm_sched_set_listCount(zradm, n);
    case 'p':
      if (!Number(value, "A position must be specified\n", "Invalid start position\n", &n))
        return 0;
      // Users count positions from 1 while the setter is given one counted from 0: -p 5 stores 4
      // and -p 1 stores 0. A position of 0 also stores 0, since subtracting 1 from an unsigned 0
      // would wrap round to the largest value.
      return zradm_sched_set_startPosition(zradm, n > 0 ? n - 1 : 0);
    case 'u':
      // Unlike the numbers and times, a uid is not parsed; a missing value is the one thing
      // refused here.
      if (value == nullptr) return Refuse("A uid must be specified\n");
      return zradm_sched_set_compUid(zradm, value);
    case 's':
      // TimeOption receives the setter itself, so -s, -e and -t differ just in which field of the
      // context takes the time.
      return zrtool::TimeOption(value, zradm_sched_set_startTime);
    case 'e':
      return zrtool::TimeOption(value, zradm_sched_set_endTime);
    case 't':
      return zrtool::TimeOption(value, zradm_sched_set_scheduleTime);
    case 'o':
      if (!Number(value, "A offset must be specified\n", "Invalid offset\n", &n)) return 0;
      return zradm_sched_set_offset(zradm, n);
    case 'r':
      // A recurrence id goes through the same helper as the times, but with its own texts for a
      // missing or invalid value.
      return zrtool::TimeOption(value, zradm_sched_set_recurid,
                                "A recurrence id must be specified\n", "Invalid recurrence id\n");
    case 'n':
      if (!Number(value, "A sequence number must be specified\n", "Invalid sequence number\n", &n))
        return 0;
      return zradm_sched_set_sequenceNumber(zradm, n);
    // Letters that are not filters, such as q and v, end up here and are accepted.
    default: zrtool::QuietOrVerbose(letter); return 1;
  }
}

// An empty result is a success unless a calendar was named that cannot be read. With "list jdoe"
// and no entries for jdoe, the result depends on whether the properties of jdoe can be read.
int List() {
  dbut_CmdOpenDB(dbut, 0);
  // This call reports success as 0, the reverse of zradm_sched_delete below, so the two tests must
  // not be made alike.
  if (zradm_sched_print_list(zradm, dbut) != 0) return 0;
  // The queue may hold entries for a calendar not made yet; a calendar named that holds
  // none and does not exist is a mistake (the library says so).
  if (zradm_get_calid(zradm) != nullptr && zradm_sched_get_listed(zradm) == 0 &&
      !zradm_read_calprops(zradm, dbut, 1))
    return 0;
  // Reached when no calendar was named, when entries were listed, or when the named calendar
  // exists but has none.
  return 1;
}

int Delete() {
  // Quiet mode skips the question altogether, so with -q the deletion goes ahead unconfirmed. The
  // question is asked before dbut_CmdOpenDB, so a refusal ends the command without opening the
  // database for it.
  if (!zradm_get_quiet(zradm)) {
    zradm_fprintf(zradm, fd_stdout, "Do you really want to delete this GSE entry? (y/n) ");
    if (!zradm_get_verify_input()) return Refuse("GSE entry delete aborted\n");
  }
  dbut_CmdOpenDB(dbut, 0);
  long count = 0;
  if (!zradm_sched_delete(zradm, dbut, &count)) return 0;
  const char* calid = zradm_get_calid(zradm);
  // Written even when the count is 0, as long as the call succeeded. Without a calid the text "GSE
  // List" takes its place, because a null pointer must not be given to %s.
  qzlog(nullptr, QZLOG_NOTICE, "Deleted %ld entry(s) in GSE queue from calendar %s\n", count,
        calid != nullptr ? calid : "GSE List");
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  // OpenStore returns 0 for success, while zr_init has to return nonzero for it, hence the
  // comparison.
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  // Both flags live outside the callback because it runs once per option or word and has to
  // remember what came before. In "list jdoe" the first word sets the command and the second is
  // the calid.
  bool have_command = false;
  bool have_calid = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    if (letter != 0) return OptionValue(letter, value);
    return zrtool::ModeWord(kWords, value, &have_command, &have_calid, zradm_set_calid, "calid");
  });
  // Returned ahead of the command check, so a refused option is not followed by a second complaint
  // about a missing command.
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  return 1;
}

int zr_process_command(void) {
  switch (zradm_get_mode(zradm)) {
    case kList: return List();
    case kDelete: return Delete();
    case kVersion: return zrtool::PrintVersion();
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) { return zrtool::ReleaseStore(&dbut); }

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Manage Schedules in the Group Scheduling Engine (GSE)\n",
      "\n%s [-q | -v] [-c count] [-e endTime] [-s startTime] [-t scheduleTime -o offset] [-u uid] list [calid]",
      "\n%s [-q | -v] [-t scheduleTime -o offset -u uid -n sequenceNumber -r rid] list [calid]",
      "\n%s [-q | -v] [-t scheduleTime -o offset -u uid -n sequenceNumber -r rid] delete calid",
      "\n%s [-q | -v] [-s startTime] [-e endTime] delete [calid]\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -c count           Specify the number of entries to list\n",
      "    -e endTime         Specify the end of the range of schedule times, GMT or Zulu time\n",
      "    -n sequenceNumber  Specify the sequence number of the component\n",
      "    -o offset          Specify the offset of the entry within its schedule time\n",
      "    -q                 Specify quiet mode, no prompts or print statements\n",
      "    -r rid             Specify the recurrence id of the component\n",
      "    -s startTime       Specify the start of the range of schedule times, GMT or Zulu time\n",
      "    -t scheduleTime    Specify the schedule time of the entry, GMT or Zulu time\n",
      "                       You need to specify the offset when using the -t option\n",
      "    -u uid             Specify the uid of the component\n",
      "    -v                 Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    list [calid]    List entries for calendar calid or all calendars\n",
      "    delete [calid]  Delete entries for calendar calid or all calendars\n",
      "\n",
      "  Examples:\n\n",
      "    %s list\n",
      "      List the first entries of all calendars\n",
      "    %s -c 10 list jdoe\n",
      "      List at most 10 entries of the calendar jdoe\n",
      "    %s -s 20030101T000000Z -e 20030201T000000Z list\n",
      "      List the entries scheduled in January 2003\n",
      "    %s -v -t 20030115T120000Z -o 0 list jdoe\n",
      "      List in full the first entry scheduled at that time for jdoe\n",
      "    %s -t 20030115T120000Z -o 0 -u uid1 -n 0 -r 0 delete jdoe\n",
      "      Delete that entry of the component uid1\n",
      "    %s -s 0 -e 20030201T000000Z delete\n",
      "      Delete every entry scheduled before February 2003\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  // The null stands where tkrestock passes its "Restore failed" text; this tool has no such text
  // of its own.
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, nullptr, kOptions);
}

}  // extern "C"
