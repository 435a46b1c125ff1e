// tkitems: lists or deletes the events and tasks of one calendar, of one type and in
// a time range when asked.
#include <plgetopt.h>
#include <stdlib.h>
#include <strings.h>

#include "dbut.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

// Lists or deletes the components of one calendar, in the local database or through a remote call.
// zr_init prepares the context, the plug-ins and the store. zr_process_options then records the
// mode, the calendar id, the type and the time range in the shared zradm context.
// zr_process_command reads the mode back from that context and hands over to List or Delete, which
// find their filters there too. The functions share nothing else but the dbut handle and
// localhost, so the steps must run in that order.
constexpr const char* kBuiltinName = "tkitems";
constexpr const char* kOptions = "e:s:t:qv3";

constexpr int kDelete = 4;
constexpr int kList = 7;
constexpr int kVersion = 17;
// The component type filter of the context.
constexpr int kEvents = 1;
constexpr int kTasks = 2;

const zrtool::CommandWord kWords[] = {{"delete", kDelete}, {"list", kList}, {"version", kVersion}};

dbut_handle* dbut = nullptr;

using zrtool::Refuse;
using zrtool::Remote;
using zrtool::RefuseWithUsage;
// Takes one option letter and returns 0 to refuse the command line or 1 to go on. Values are
// stored in the zradm context rather than here, so an option given twice passes through the same
// setter again.
int OptionValue(int letter, const char* value) {
  switch (letter) {
    case 'e': return zrtool::TimeOption(value, zradm_comp_set_endtime);
    case 's': return zrtool::TimeOption(value, zradm_comp_set_starttime);
    case 't':
      if (value == nullptr) return Refuse("A type must be specified\n");
      if (!zradm_comp_set_type(zradm, value)) {
        zradm_fprintf(zradm, fd_stderr, "Invalid type %s, please specify %s\n", value,
                      "event or task");
        return 0;
      }
      return 1;
    // Clears the global that zr_init fills from zradm_get_remote, so it has an effect only when it
    // comes after that call.
    case '3': localhost = nullptr; return 1;
    default: zrtool::QuietOrVerbose(letter); return 1;
  }
}

int List() {
  if (Remote()) return zradm_rada_component(zradm, 7);
  // The database is opened only on the local path; a remote run has already returned.
  dbut_CmdOpenDB(dbut, 0);
  // A calendar that cannot be read fails the run (the library said why).
  if (zradm_cal_print(zradm, dbut) != 1) return 0;
  const int type = zradm_comp_get_type(zradm);
  const bool verbose = zradm_get_verbose(zradm) == 1;
  // Each test excludes the other type instead of asking for its own, so an unset filter prints
  // both. Type 1 passes only this line, type 2 only the next, and a value such as 0 passes both.
  if (type != kTasks) verbose ? zradm_event_print_list(zradm, dbut) : zradm_event_print_summary(zradm, dbut);
  if (type != kEvents) verbose ? zradm_todo_print_list(zradm, dbut) : zradm_todo_print_summary(zradm, dbut);
  return 1;
}

// Asks first, then deletes events before tasks under the same type tests as List. The question
// comes before the remote check, so remote deletes are confirmed as well; quiet mode skips it.
int Delete() {
  if (!zradm_get_quiet(zradm)) {
    zradm_fprintf(zradm, fd_stdout, "Do you really want to delete these components? (y/n) ");
    if (!zradm_get_verify_input()) return Refuse("Component delete aborted\n");
  }
  // The number passed is 3, while kDelete is 4; the mode constant cannot simply be put in its
  // place.
  if (Remote()) return zradm_rada_component(zradm, 3);
  dbut_CmdOpenDB(dbut, 0);
  const int type = zradm_comp_get_type(zradm);
  if (type != kTasks) {
    long count = 0;
    int result = zradm_event_delete(zradm, dbut, &count);
    // A failed event delete ends the run before the tasks are touched. If the task delete fails
    // instead, the events are already deleted and logged, and nothing here brings them back.
    if (result != 1) return result;
    qzlog(nullptr, QZLOG_NOTICE, "Deleted %ld events from %s\n", count, zradm_get_calid(zradm));
  }
  if (type != kEvents) {
    long count = 0;
    int result = zradm_todo_delete(zradm, dbut, &count);
    if (result != 1) return result;
    qzlog(nullptr, QZLOG_NOTICE, "Deleted %ld tasks from %s\n", count, zradm_get_calid(zradm));
  }
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  // Without a started context there is nothing to open the store for, so this failure returns
  // first.
  if (!zrtool::StartWithPlugins(1)) return 0;
  zrtool::OpenStore(&dbut);
  localhost = zradm_get_remote(zradm, 2);
  return 1;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_calid = false;
  // Letter 0 marks a plain word, which is the command or the calid. The two flags live outside the
  // lambda because they must last from one word to the next.
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    if (letter != 0) return OptionValue(letter, value);
    return zrtool::ModeWord(kWords, value, &have_command, &have_calid, zradm_set_calid, "calid");
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  // The version command works on no calendar, so it needs neither a calid nor a range check.
  if (zradm_get_mode(zradm) != kVersion && !have_calid)
    return Refuse("A calid must be specified\n");
  // The range is compared only after the whole line is read, since -s and -e may come in either
  // order.
  if (zradm_get_mode(zradm) != kVersion) return zrtool::RangeInOrder();
  return 1;
}

int zr_process_command(void) {
  switch (zradm_get_mode(zradm)) {
    case kVersion: return zrtool::PrintVersion();
    case kList: return List();
    case kDelete: return Delete();
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) { return zrtool::ReleaseStore(&dbut); }

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Manage the Components in a Calendar\n",
      "\n%s [-q | -v] [-e endtime] [-s starttime] [-t event | task]",
      "\n             delete | list calid\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -e endtime       Specify a end time, for example 19991231T080000Z\n",
      "                     and 0 means from the end of time,\n",
      "                     default is: 0\n",
      "    -q               Specify quiet mode, no prompts or print statements\n",
      "    -s starttime     Specify a start time, for example 19991231T080000Z\n",
      "                     and 0 means from the beginning of time,\n",
      "                     default is: 0\n",
      "    -t event | task  Specify a component type,\n",
      "                     default is: all types\n",
      "    -v               Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    delete calid  Delete components from calendar calid\n",
      "    list calid    List components from calendar calid\n",
      "\n",
      "  Examples:\n\n",
      "    %s -s 19980101T000000Z -e 19981231T000000Z delete calA\n",
      "      Delete all 1998 events and tasks of calendar calA\n",
      "    %s -v list calA\n",
      "      List all events and tasks of calendar calA with details\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  // Main gets the same option string that ReadCommandLine uses, so a new letter is added in
  // kOptions and handled in OptionValue.
  return zrtool::Main(argc, argv, kBuiltinName, nullptr, nullptr, kOptions);
}

}  // extern "C"
