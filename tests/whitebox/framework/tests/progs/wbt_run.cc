// Runs script files in a default host "wbt_db" whose command(line) prints
// "command: <line>"; with "--args" first, prints its own argument vector instead, one
// word a line between brackets (also after a leading "-9 word"). Exit status 0 when every script ran, else 1.
#include <stdio.h>
#include <string.h>

#include "wbt.h"

static int Echo(void*, const char* line) {
  printf("command: %s\n", line);
  fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  // "-9" and the word after it come first when the starting script's print state is on.
  int first = argc > 2 && strcmp(argv[1], "-9") == 0 ? 3 : 1;
  if (argc > first && strcmp(argv[first], "--args") == 0) {
    for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
    return 0;
  }
  WBT_Handle* h = WBT_DefaultInit("wbt_db", Echo, nullptr);
  if (h == nullptr) return 2;
  int ok = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-target") == 0 && i + 1 < argc) {
      WBT_SetTarget(h, argv[++i]);
    } else if (strcmp(argv[i], "-purify") == 0 && i + 1 < argc) {
      WBT_SetPurifyState(h, 1, argv[++i]);
    } else if (strcmp(argv[i], "-print") == 0 && i + 1 < argc) {
      WBT_SetPrintState(h, 1, argv[++i]);
    } else if (WBT_ExecuteScript(h, argv[i]) != 1) {
      ok = 0;
    }
  }
  WBT_DefaultFinish();
  return ok ? 0 : 1;
}
