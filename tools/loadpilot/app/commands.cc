// loadpilot's commands, their help lines and the settings report.
#include <prinrval.h>
#include <prthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calfile.h"
#include "loadpilot_app.h"
#include "loadpilotshared.h"
#include "wbt_print.h"

namespace {

const char* const kCommandHelp[] = {
    "Logname <logname>[:<password>]",
    "                       - Login as the specified user (optional password)",
    "WCap <command> [n | time=n]",
    "                        - Pass the WCap GET command to the server and collect response n times or for n minutes",
    "WCapPost <command> [n | time=n]",
    "                       - Pass the WCap POST command to the server and collect response n times or for n minutes",
    "WCapPOst <command> [n | time=n]",
    "                       - Pass the generic WCap POST command to the server and collect response n times or for n minutes",
    "SHtml <command> [n | time=n]",
    "                        - Pass the SHtml command to the server and collect response n times or for n minutes",
    "LoopCount n            - Run the command series n times",
    "Timing on|off          - Turn timing use on or off",
    "ThreaD n               - Set the thread count for this test",
    "VB  on|off             - Turn quiet mode on or off",
    "Host name              - Set the server hostname",
    "AGent name             - Set the User-Agent for server communications",
    "Port n                 - Set the server port number",
    "USERPREfix name        - Set the user prefix for random user.  Default is \"user\". ",
    "RandUIDs n             - Create the desired number of random UIDs",
    "RandUsers n            - Create the desired number of random user IDs",
    "URL http:<more>        - Pass the URL command to the server and collect response",
    "Sleep n                - Sleep loadpilot for the desired number of seconds",
    "SLeepR n1 n2           - Sleep random seconds between the range n1 and n2",
    "starttime              - record the start time in milli-seconds",
    "endtime                - record the end time in milli-seconds",
    "ProFile <filename> [# | time=n ] - Read in a specific profile command sequence and execute n times or for n minutes",
    "PFRAND <filename> [# | time=n ] - Select profiles randomly from filename and execute n times or for n minutes",
    "WaiT n                 - Change the default TIMEOUT setting to n",
    "ruid min max           - enter min and max userids to simulate random users",
    "SSL                    - Enable SSL",
    "SSLPort n              - Set the server SSL port number to n",
    "CertDBPath path        - Set the Certificate Database Path",
    "CertDBPassword string  - Set the Certificate Database Password",
    "CertNickname string    - Set the Certificate Nickname to use",
    "SSLCipherString string - Set the SSL Encryption Cipher",
};

bool Is(const char* word, const char* a, const char* b = nullptr) {
  return strcasecmp(word, a) == 0 || (b != nullptr && strcasecmp(word, b) == 0);
}

bool ReadInt(const char* text, int* value) { return sscanf(text, "%d", value) == 1; }

void Say(const char* format, const char* a, const char* b = nullptr) {
  WBT_fprintf(fd_stdout, 0, format, a, b);
}

// WCap and SHtml: the command text and the count and time words after it.
int CommandLoop(char** words) {
  if (words[1] == nullptr) return 0;
  std::string text = std::string(words[0]) + " " + words[1];
  int count = 1;
  int byTime = 0;
  for (int i = 2; words[i] != nullptr; i++) {
    const char* w = words[i];
    if (strncasecmp(w, "FILE", 4) == 0 || strncasecmp(w, "TARGET", 6) == 0) {
      text += std::string(" ") + w;
    } else if (strncasecmp(w, "TIME", 4) == 0) {
      byTime = 1;
      if (const char* eq = strchr(w, '=')) count = atoi(eq + 1);
    } else {
      count = atoi(w);
    }
  }
  if (text.size() >= 2048) {
    WBT_fprintf(fd_stdout, 0, "Error: The command is too long\n");
    return 0;
  }
  loadpilotshared_DoCommandLoop(text.c_str(), count, byTime, 0);
  return 0;
}

// ProFile and ProFileRANDom: the file and an optional count or time word.
int ProfileLoop(char** words, bool random) {
  if (words[1] == nullptr) return 0;
  calfile_ToLocalPath(words[1]);
  int count = 1;
  int byTime = 0;
  if (words[2] != nullptr) {
    if (strncasecmp(words[2], "TIME", 4) == 0) {
      byTime = 1;
      if (const char* eq = strchr(words[2], '=')) count = atoi(eq + 1);
    } else {
      count = atoi(words[2]);
    }
  }
  if (random)
    loadpilotshared_DoRandomFileLoop(words[1], count, byTime);
  else
    loadpilotshared_DoCommandLoop(words[1], count, byTime, 1);
  return 0;
}

int Switch(char** words, int (*get)(void), void (*set)(int)) {
  set(words[1] != nullptr ? calcmd_OnOff(words[1]) : !get());
  return 0;
}

// The login for the report: a password after ":" is not shown.
std::string ShownLogin(const char* login) {
  if (login == nullptr) return "(null)";
  const char* colon = strchr(login, ':');
  if (colon == nullptr) return login;
  return std::string(login, colon) + ":***";
}

}  // namespace

extern "C" {

int rig_Timing(char** words) {
  return Switch(words, loadpilotshared_gettiming, loadpilotshared_settiming);
}

int rig_Verbose(char** words) {
  return Switch(words, loadpilotshared_getVerbose, loadpilotshared_setVerbose);
}

int rig_Cmds(char** words) {
  const char* cmd = words[0];
  const char* a = words[1];
  const char* b = a != nullptr ? words[2] : nullptr;
  int n = 0;
  if (Is(cmd, "host", "h")) {
    loadpilotshared_setHost(a);
  } else if (Is(cmd, "userprefix", "userpre")) {
    loadpilotshared_setUserPrefix(a);
  } else if (Is(cmd, "Logname", "l")) {
    if (a != nullptr) rig_SetLogin(a);
  } else if (Is(cmd, "Port", "P")) {
    if (a != nullptr && ReadInt(a, &n))
      loadpilotshared_setPort(n);
    else if (a != nullptr)
      Say("bad port number: %s\n", a);
  } else if (Is(cmd, "RandUIDs", "RUI")) {
    if (a != nullptr && ReadInt(a, &n))
      loadpilotshared_randUIDs(nullptr, n);
    else if (a != nullptr)
      Say("bad number of UIDs: %s\n", a);
  } else if (Is(cmd, "RandUsers", "RUS")) {
    if (a != nullptr && ReadInt(a, &n))
      loadpilotshared_randUsers(nullptr, n);
    else if (a != nullptr)
      Say("bad number of Users: %s\n", a);
  } else if (Is(cmd, "Sleep", "S")) {
    if (a != nullptr && ReadInt(a, &n))
      PR_Sleep(PR_SecondsToInterval(static_cast<PRUint32>(n > 0 ? n : 0)));
    else if (a != nullptr)
      Say("bad sleep number: %s\n", a);
  } else if (Is(cmd, "SleepR", "slr")) {
    if (a != nullptr && b != nullptr) {
      int lo = 0;
      int hi = 0;
      if (!ReadInt(a, &lo) && !ReadInt(b, &hi))
        Say("bad sleep number: %s, %s\n", a, b);
      else
        loadpilotshared_callSleepRand(atoi(a), atoi(b));
    }
  } else if (Is(cmd, "WCap", "wc") || Is(cmd, "WcapPost", "wcp") || Is(cmd, "wcpo") ||
             Is(cmd, "SHtml", "sh")) {
    return CommandLoop(words);
  } else if (Is(cmd, "Timing", "t")) {
    return rig_Timing(words);
  } else if (Is(cmd, "Verbose", "vb")) {
    return rig_Verbose(words);
  } else if (Is(cmd, "ThreaD", "td")) {
    if (a != nullptr) loadpilotshared_setThreadCount(atoi(a));
  } else if (Is(cmd, "ProFile", "pf")) {
    return ProfileLoop(words, false);
  } else if (Is(cmd, "ProFileRANDom", "pfrand")) {
    return ProfileLoop(words, true);
  } else if (Is(cmd, "WaiT", "wt")) {
    if (a != nullptr && ReadInt(a, &n))
      loadpilotshared_setTimeout(n);
    else if (a != nullptr)
      Say("bad TIMEOUT setting: %s\n", a);
  } else if (Is(cmd, "AGent", "ag")) {
    loadpilotshared_setAgent(a);
  } else if (Is(cmd, "URL", "url")) {
    if (a == nullptr) return 0;
    std::string text = std::string(cmd) + " " + a;
    loadpilotshared_setbUrl(1);
    loadpilotshared_DoCommandLoop(text.c_str(), 1, 0, 0);
    loadpilotshared_setbUrl(0);
  } else if (Is(cmd, "RUID", "ruid")) {
    if (a != nullptr && b != nullptr) loadpilotshared_setRanIDMinMax(atoi(a), atoi(b));
  } else if (Is(cmd, "STARTTIME")) {
    gStartTime = PR_IntervalNow();
    WBT_fprintf(fd_stdout, 0, "start time = %ld ms\n",
                static_cast<long>(PR_IntervalToMilliseconds(gStartTime)));
  } else if (Is(cmd, "ENDTIME")) {
    gEndTime = PR_IntervalNow();
    WBT_fprintf(fd_stdout, 0, "end time = %ld ms, elapsed time = %ld ms\n",
                static_cast<long>(PR_IntervalToMilliseconds(gEndTime)),
                static_cast<long>(PR_IntervalToMilliseconds(gEndTime - gStartTime)));
    gStartTime = 0;
    gEndTime = 0;
  } else {
    return -1;
  }
  return 0;
}

void rig_Commands(calcmd_state* state) {
  calcmd_PrintCommands(state);
  for (const char* line : kCommandHelp) WBT_fprintf(fd_stdout, 0, "%s\n", line);
}

void rig_Info(calcmd_state*) {
  const char* prefix = loadpilotshared_getUserPrefix();
  const char* host = loadpilotshared_getHost();
  WBT_fprintf(fd_stdout, 0, "Current LoadPilot information:\n");
  WBT_fprintf(fd_stdout, 0, "Hostname = %s\n", host != nullptr ? host : "(null)");
  WBT_fprintf(fd_stdout, 0, "Port = %d\n", loadpilotshared_getPort());
  WBT_fprintf(fd_stdout, 0, "random low id = %ld, high id = %ld\n",
              static_cast<long>(loadpilotshared_getRanIDMin()),
              static_cast<long>(loadpilotshared_getRanIDMax()));
  WBT_fprintf(fd_stdout, 0, "Login = %s\n", ShownLogin(loadpilotshared_getlogin()).c_str());
  WBT_fprintf(fd_stdout, 0, "Verbose = %s\n", loadpilotshared_getVerbose() ? "on" : "off");
  WBT_fprintf(fd_stdout, 0, "Show Timing = %s\n", loadpilotshared_gettiming() ? "on" : "off");
  WBT_fprintf(fd_stdout, 0, "Timeout = %ld\n", static_cast<long>(loadpilotshared_getTimeout()));
  WBT_fprintf(fd_stdout, 0, "UserPrefix = %s\n", prefix != nullptr ? prefix : "(null)");
}

}  // extern "C"
