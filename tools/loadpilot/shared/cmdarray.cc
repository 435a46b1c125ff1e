// Command arrays: reading a command or a profile file, executing it line by line, and
// reading the profile lists of the random-file runs and the user simulation.
#include <errno.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calfile.h"
#include "internal/loadpilot_internal.h"

namespace lp {

void FreeCommandArray(char*** array, int count) {
  if (array == nullptr || *array == nullptr) return;
  for (int i = 0; i < count; i++) free((*array)[i]);
  free(*array);
  *array = nullptr;
}

}  // namespace lp

using namespace lp;

namespace {

const char* const kProfileWords[] = {
    "WCap", "wc",  "WCapPost",  "wcp",       "WCapPOst", "wcpo",    "SHtml",   "sh",
    "RandUIDs", "rui", "RandUsers", "rus",   "Host",     "h",       "Port",    "p",
    "Timing", "t", "StartTime", "starttime", "EndTime",  "endtime", "Verbose", "vb",
    "URL",  "url", "Logname",   "l",         "Wait",     "wt",      "Profile", "pf",
    "Sleep", "S",  "SLeepR",    "SLR"};

bool Is(const char* word, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(word, n) == 0) return true;
  return false;
}

bool HasPrefix(const char* word, const char* prefix) {
  return strncasecmp(word, prefix, strlen(prefix)) == 0;
}

void Seconds(int s) {
  if (s > 0) PR_Sleep(PR_SecondsToInterval(static_cast<PRUint32>(s)));
}

// A WCAP or web-interface line: word 2 is the command, options from word 3 on.
int RequestLine(const char* line, const char* command, WCArgs* args, LPRig* rig,
                CmdStats* stats, ServerConn** conn, LPInterval* lineTime) {
  int repeat = 1;
  int byTime = 0;
  char word[LP_LINESIZE];
  for (int k = 3; parseArg(line, word, k) == 0 && word[0] != '\0'; k++) {
    const char* eq = strchr(word, '=');
    if (HasPrefix(word, "TIME")) {
      byTime = 1;
      if (eq != nullptr) repeat = atoi(eq + 1);
    } else if (HasPrefix(word, "TARGET") && eq != nullptr) {
      setWCArgsTarget(eq + 1, args);
    } else if (HasPrefix(word, "FILE")) {
      if (eq != nullptr) {
        std::string path = eq + 1;
        calfile_ToLocalPath(path.data());
        setWCArgsFile(path.c_str(), args);
      } else {
        args->emptyUpload = 1;
      }
    } else {
      repeat = atoi(word);
    }
  }
  int cls = stats != nullptr ? CheckCommandTiming(stats, command) : 0;
  int64_t start = WallSeconds();
  int rc = 0;
  for (int done = 0;; done++) {
    if (!byTime && done >= repeat) break;
    LPInterval t = 0;
    rc = DoCommand(command, args, &t, rig, conn);
    if (rc > 0) {
      Out("ERROR: Error while executing command %s\n", MaskPasswords(command).c_str());
    } else {
      *lineTime += t;
      if (cls > 0) StuffCommandTiming(stats, cls, t);
    }
    if (byTime && WallSeconds() - start >= static_cast<int64_t>(repeat) * 60) break;
  }
  return rc;
}

// A nested profile line; the result stops the outer array when above 0.
int ProfileLine(const char* line, LPRig* rig, LPInterval* lineTime) {
  char file[LP_LINESIZE];
  char count[LP_LINESIZE];
  if (parseArg(line, file, 2) != 0) {
    Out("ERROR: The profile command requires a filename.\n");
    return 5;
  }
  parseArg(line, count, 3);
  int byTime = 0;
  int repeat = pickupCount(count, &byTime);
  char** array = nullptr;
  int n = generateCommandArray(&array, file, 1);
  if (n < 0) return 10;
  CmdStats* stats = nullptr;
  if (fd_logout != nullptr) {
    stats = static_cast<CmdStats*>(calloc(1, sizeof(CmdStats)));
    if (stats == nullptr) {
      FreeCommandArray(&array, n);
      return 10;
    }
  }
  LoopResults results{};
  int rc = DoCommandLoop(array, n, 0, repeat, byTime, rig, &results, stats, nullptr);
  if (stats != nullptr) SpewAllToFile(stats);
  free(stats);
  FreeCommandArray(&array, n);
  *lineTime = results.total;
  return rc;
}

}  // namespace

extern "C" {

int generateCommandArray(char*** array, const char* nameOrCommand, int isProfile) {
  *array = nullptr;
  if (nameOrCommand == nullptr) return -1;
  if (!isProfile) {
    auto** a = static_cast<char**>(calloc(1, sizeof(char*)));
    if (a == nullptr || (a[0] = strdup(nameOrCommand)) == nullptr) {
      free(a);
      Out("ERROR: Could not allocate cmd array  memory\n");
      return -3;
    }
    *array = a;
    return 1;
  }
  FILE* f = fopen(nameOrCommand, "r");
  if (f == nullptr) {
    Out("ERROR: Error opening file: %s  :  %s\n", nameOrCommand, strerror(errno));
    return -2;
  }
  char line[LP_LINESIZE];
  char word[LP_LINESIZE];
  int kept = 0;
  while (fgets(line, sizeof line, f) != nullptr)
    if (parseArg(line, word, 1) == 0 && validCmd(word)) kept++;
  rewind(f);
  auto** a = static_cast<char**>(calloc(static_cast<size_t>(kept) + 1, sizeof(char*)));
  int count = 0;
  bool ok = a != nullptr && (a[count++] = strdup(nameOrCommand)) != nullptr;
  while (ok && count <= kept && fgets(line, sizeof line, f) != nullptr) {
    if (parseArg(line, word, 1) != 0 || !validCmd(word)) continue;
    ok = (a[count++] = strdup(line)) != nullptr;
  }
  if (!ok) {
    fclose(f);
    FreeCommandArray(&a, count);
    Out("ERROR: Could not allocate cmd array  memory\n");
    return -3;
  }
  if (fclose(f) != 0) {
    Out("ERROR: Error closing file: %s  :  %s\n", nameOrCommand, strerror(errno));
    FreeCommandArray(&a, count);
    return -4;
  }
  *array = a;
  return count;
}

int validCmd(const char* word) {
  if (word == nullptr) return 0;
  for (const char* w : kProfileWords)
    if (strcasecmp(word, w) == 0) return 1;
  return 0;
}

int pickupCount(const char* word, int* byTime) {
  *byTime = 0;
  if (word == nullptr || *word == '\0') return 1;
  if (HasPrefix(word, "TIME")) {
    const char* eq = strchr(word, '=');
    if (eq == nullptr) return 1;
    *byTime = 1;
    return atoi(eq + 1);
  }
  return atoi(word);
}

int createCommandArrays(const char* listFile, int* nFiles, ProfileFile** files) {
  *nFiles = 0;
  *files = nullptr;
  FILE* f = listFile != nullptr ? fopen(listFile, "r") : nullptr;
  if (f == nullptr) {
    Out("ERROR: Error opening file: %s  :  %s\n", listFile != nullptr ? listFile : "",
        strerror(errno));
    return 0;
  }
  char line[LP_LINESIZE];
  int lines = 0;
  while (fgets(line, sizeof line, f) != nullptr)
    if (strlen(line) >= 2) lines++;
  auto* records = lines > 0 ? static_cast<ProfileFile*>(calloc(static_cast<size_t>(lines), sizeof(ProfileFile))) : nullptr;
  if (records == nullptr) {
    fclose(f);
    return 0;
  }
  rewind(f);
  int n = 0;
  double total = 0;
  char path[LP_LINESIZE];
  char pct[LP_LINESIZE];
  while (n < lines && fgets(line, sizeof line, f) != nullptr) {
    if (strlen(line) < 2 || parseArg(line, path, 1) != 0) continue;
    int count = generateCommandArray(&records[n].array, path, 1);
    if (count < 0) {
      // A list with a profile that cannot be read is given up.
      cleanupCommandArrays(&records, n);
      fclose(f);
      return 0;
    }
    records[n].count = count;
    double p = 0;
    if (parseArg(line, pct, 2) == 0) {
      p = atof(pct);
      if (p < 0) p = 0;
      if (total + p > 100) p = 100 - total;
      total += p;
    }
    records[n].percentage = p;
    n++;
  }
  if (n > 0) {
    if (total == 0) {
      for (int i = 0; i < n; i++) records[i].percentage = 100.0 / n;
    } else if (total != 100) {
      records[n - 1].percentage += 100 - total;
    }
  }
  if (fclose(f) != 0)
    Out("ERROR: Error closing file: %s  :  %s\n", listFile, strerror(errno));
  if (n == 0) {
    free(records);
    return 0;
  }
  *nFiles = n;
  *files = records;
  return n;
}

void cleanupCommandArrays(ProfileFile** files, int n) {
  if (files == nullptr || *files == nullptr) return;
  for (int i = 0; i < n; i++) FreeCommandArray(&(*files)[i].array, (*files)[i].count);
  free(*files);
  *files = nullptr;
}

int DoCommandArray(char** array, int count, int startPos, LPInterval* elapsed, LPRig* rig,
                   CmdStats* stats, SleepResume* sleepResume) {
  *elapsed = 0;
  int R = 0;
  ServerConn* conn = nullptr;
  char line[LP_LINESIZE];
  char w1[LP_LINESIZE];
  char w2[LP_LINESIZE];
  char w3[LP_LINESIZE];
  for (int i = count == 1 ? 0 : startPos + 1; i < count; i++) {
    snprintf(line, sizeof line, "%s", array[i]);
    fflush(stdout);
    if (parseArg(line, w1, 1) != 0) continue;
    parseArg(line, w2, 2);
    parseArg(line, w3, 3);
    LPInterval lineTime = 0;
    bool request = false;
    bool stop = false;
    if (Is(w1, {"WCap", "wc", "WCapPost", "wcp", "wcpo"}) || Is(w1, {"SHtml", "sh"})) {
      WCArgs args;
      initWCArgs(&args);
      if (Is(w1, {"SHtml", "sh"})) {
        args.formPost = 1;
        args.shtml = 1;
      } else if (HasPrefix(w1, "wcp")) {
        args.post = 1;
        args.formPost = HasPrefix(w1, "wcpo");
      }
      R = RequestLine(line, w2, &args, rig, stats, &conn, &lineTime);
      FreeWCArgs(&args);
      request = true;
      stop = R > 0;
    } else if (Is(w1, {"ProFile", "pf"})) {
      R = ProfileLine(line, rig, &lineTime);
      request = true;
      stop = R > 0;
    } else if (Is(w1, {"Pfrand"})) {
      Out("NESTED PFRAND NOT YET SUPPORTED\n");
    } else if (Is(w1, {"Host", "h"})) {
      setLPRigHost(w2[0] != '\0' ? w2 : nullptr, rig);
    } else if (Is(w1, {"Port", "p"})) {
      rig->port = atoi(w2);
    } else if (Is(w1, {"RandUIDs", "rui"})) {
      loadpilotshared_randUIDs(rig, atoi(w2));
    } else if (Is(w1, {"RandUsers", "rus"})) {
      loadpilotshared_randUsers(rig, atoi(w2));
    } else if (Is(w1, {"Timing", "t"})) {
      setLPRigTiming(w2, rig);
    } else if (Is(w1, {"Verbose", "vb"})) {
      setLPRigVerbose(w2, rig);
    } else if (Is(w1, {"URL", "url"})) {
      WCArgs args;
      initWCArgs(&args);
      LPInterval t = 0;
      R += DoCommand(w2, &args, &t, rig, &conn);
      FreeWCArgs(&args);
      lineTime = R == 0 ? t : 0;
      request = true;
    } else if (Is(w1, {"Wait", "wt"})) {
      rig->timeout = atoi(w2);
    } else if (Is(w1, {"AGent", "ag"})) {
      setLPRigAgent(w2[0] != '\0' ? w2 : nullptr, rig);
    } else if (Is(w1, {"Sleep", "sl"})) {
      if (sleepResume != nullptr) {
        sleepResume->position = i;
        sleepResume->seconds = atoi(w2);
        stop = true;
      } else {
        Seconds(atoi(w2));
      }
    } else if (Is(w1, {"SleepR", "slr"})) {
      int a = atoi(w2);
      int b = atoi(w3);
      if (sleepResume != nullptr) {
        int span = 0;
        if (!RandomSpan(a, b, &span)) Out("ERROR: bad sleep range: %d, %d\n", a, b);
        sleepResume->position = i;
        sleepResume->seconds = span;
        stop = true;
      } else {
        loadpilotshared_callSleepRand(a, b);
      }
    } else {
      stop = callback != nullptr && callback(callbackdata, line) != 0;
    }
    if (request) *elapsed += lineTime;
    if (stop) break;
  }
  ServerClose(conn);
  return R;
}

}  // extern "C"
