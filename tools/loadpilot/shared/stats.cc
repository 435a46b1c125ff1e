// Timing statistics: five classes of request times per thread, written to the timing
// log in blocks and summed up from it after each run.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "array.h"
#include "internal/loadpilot_internal.h"

using namespace lp;

namespace {

const char* const kClassNames[5] = {"login.wcap", "fetchcomponents_by_range.wcap",
                                    "storeevents.wcap", "All_WCAP_Commands", "command.shtml"};

void AppendTime(CmdStats* stats, int index, LPInterval time) {
  CmdStatsClass* block = &stats->classes[index];
  if (block->count >= 100) {
    SpewToFile(pMon_file, fd_logout, block, kClassNames[index]);
    block->count = 0;
  }
  block->times[block->count++] = time;
}

}  // namespace

namespace lp {

void SpewAllToFile(CmdStats* stats) {
  if (stats == nullptr) return;
  for (int i = 0; i < 5; i++) SpewToFile(pMon_file, fd_logout, &stats->classes[i], kClassNames[i]);
}

}  // namespace lp

extern "C" {

int CheckCommandTiming(CmdStats* stats, const char* command) {
  if (stats == nullptr || command == nullptr || *command == '\0') return 0;
  const char* p = command + 1;
  if (strncmp(p, "login.wcap", 10) == 0) return 1;
  if (strncmp(p, "fetchcomponents_by_range.wcap", 29) == 0) return 2;
  if (strncmp(p, "storeevents.wcap", 16) == 0) return 3;
  if (strstr(p, ".wcap") != nullptr) return 4;
  if (strstr(p, "command.shtml") != nullptr) return 5;
  return 0;
}

void StuffCommandTiming(CmdStats* stats, int cls, LPInterval time) {
  if (stats == nullptr || cls < 1 || cls > 5) return;
  if (cls != 4) AppendTime(stats, cls - 1, time);
  update_wcap_index(stats, time);
}

void update_wcap_index(CmdStats* stats, LPInterval time) {
  if (stats != nullptr) AppendTime(stats, 3, time);
}

void initCmdStats(CmdStats* stats) {
  if (stats == nullptr) return;
  for (auto& c : stats->classes) c.count = 0;
}

void SpewToFile(PRMonitor* monitor, FILE* file, CmdStatsClass* block, const char* name) {
  if (file == nullptr) return;
  if (monitor != nullptr) PR_EnterMonitor(monitor);
  fprintf(file, "%s %d ", name, block->count);
  for (int i = 0; i < block->count; i++)
    fprintf(file, "%llu ", static_cast<unsigned long long>(block->times[i]));
  fprintf(file, "\n");
  fflush(file);
  if (monitor != nullptr) {
    PR_Notify(monitor);
    PR_ExitMonitor(monitor);
  }
}

void ProcessLogOutput(void) {
  if (fd_logout == nullptr) return;
  array_t* times[5] = {};
  bool ok = true;
  for (auto& a : times) ok = (a = array_new()) != nullptr && ok;
  if (!ok) {
    Out("Not enough memory to process command times\n");
    for (auto& a : times) array_free_and_destroy(&a);
    return;
  }
  fflush(fd_logout);
  rewind(fd_logout);
  char line[LP_LINESIZE];
  char first[LP_LINESIZE];
  char second[LP_LINESIZE];
  while (fgets(line, sizeof line, fd_logout) != nullptr) {
    if (parseArg(line, first, 1) != 0 || parseArg(line, second, 2) != 0) continue;
    int count = atoi(second);
    for (int i = 0; i < 5; i++)
      if (strncmp(first, kClassNames[i], strlen(kClassNames[i])) == 0) {
        AddNumbersToArray(line, count, times[i]);
        break;
      }
  }
  for (auto* a : times) array_qsort(a, time_compare);
  static const int kOrder[5] = {0, 1, 2, 4, 3};
  Out("-----------------------------------------\n");
  for (int i : kOrder) {
    unsigned n = array_count(times[i]);
    Out("%u %s commands counted\n", n, kClassNames[i]);
    if (n == 0) continue;
    Out("     Median Value: ");
    JustTime(*static_cast<LPInterval*>(array_elementat(times[i], n / 2)));
    Out("     95%% are better than: ");
    JustTime(*static_cast<LPInterval*>(array_elementat(times[i], n * 95 / 100)));
    Out("\n");
  }
  Out("-----------------------------------------\n");
  for (auto& a : times) array_free_and_destroy(&a);
  // Emptied in place: the program holds this stream, and reopening by name in a shared
  // directory could follow a link planted meanwhile.
  if (ftruncate(fileno(fd_logout), 0) != 0)
    Out("ERROR: Error emptying file: %s\n", fd_logout_name != nullptr ? fd_logout_name : "");
  rewind(fd_logout);
}

void AddNumbersToArray(const char* line, int count, array_t* array) {
  char word[LP_LINESIZE];
  for (int k = 3; k < count + 3; k++) {
    if (parseArg(line, word, k) != 0) continue;
    auto* v = static_cast<LPInterval*>(malloc(sizeof(LPInterval)));
    if (v == nullptr) return;
    *v = strtoull(word, nullptr, 10);
    array_append(array, v);
  }
}

int time_compare(const void* a, const void* b) {
  LPInterval x = **static_cast<LPInterval* const*>(a);
  LPInterval y = **static_cast<LPInterval* const*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // extern "C"
