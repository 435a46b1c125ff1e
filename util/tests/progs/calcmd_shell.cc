// A small tool on the command shell, started by the shell tests. The host, admin and
// backup commands are on; CALCMD_ADMINPORT=1 also switches on the admin port and
// CALCMD_BACKUP_ID=1 makes backups need an id. Its own parts:
//   option "-x value" (prints "tool option x=value"), "-stop" (ends option parsing),
//   "-fail" (stops with 7); commands "echo <words>" and "words <words>"; ".js" scripts
//   are "run" by printing "js: <name>"; backup and restore print their path and id.
// The exit code is calcmd_Ops's result (255 for -1).
#include <prio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calcmd.h"

namespace {

void Say(const std::string& text) {
  PR_Write(calcmd_GetOutputFileDescriptor(), text.data(), static_cast<PRInt32>(text.size()));
}

int Option(char** argv, int argc, int* index) {
  const char* arg = argv[*index];
  if (strcmp(arg, "-x") == 0 && *index + 1 < argc) {
    Say(std::string("tool option x=") + argv[++*index] + "\n");
    return 0;
  }
  if (strcmp(arg, "-stop") == 0) return 1;
  if (strcmp(arg, "-fail") == 0) return 7;
  return -1;
}

int Command(char** words) {
  if (strcmp(words[0], "echo") == 0) {
    Say(std::string("echo: ") + words[1] + "\n");
    return 0;
  }
  if (strcmp(words[0], "words") == 0) {
    std::string out = "words:";
    for (char** w = words + 1; *w != nullptr; w++) out += std::string(" [") + *w + "]";
    Say(out + "\n");
    return 0;
  }
  return -1;
}

int Backup(const char* path, const char* id) {
  Say(std::string("backup path=") + (path ? path : "") + " id=" + (id ? id : "") + "\n");
  return 0;
}

int Restore(const char* path, const char* id) {
  Say(std::string("restore path=") + (path ? path : "") + " id=" + (id ? id : "") + "\n");
  return 0;
}

int Script(const char* path) {
  Say(std::string("js: ") + path + "\n");
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  calcmd_state* state = nullptr;
  if (calcmd_Init(&state, "shell", "[more]", argc, argv, 1, 0, Option, nullptr, Command, nullptr,
                  nullptr, Script) != 0)
    return 3;
  calcmd_EnableHost(state, "localhost", "80");
  calcmd_EnableAdmin(state, "admin", nullptr);
  if (getenv("CALCMD_ADMINPORT") != nullptr) calcmd_EnableAdminPort(state, "8888");
  calcmd_EnableBackup(state, getenv("CALCMD_BACKUP_ID") != nullptr, Backup, Restore);
  int rc = calcmd_Ops(state);
  if (rc == 0 && calcmd_CheckCmds(state)) calcmd_Input(state);
  calcmd_Exit(&state);
  return rc & 0xff;
}
