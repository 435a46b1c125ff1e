// Test host of the engine until overseerd hosts it: gsehost PLUGIN_DIR SMTP_HOST SMTP_PORT.
// Loads the store plug-in (its home from the process configuration), sets up the mail
// layer, starts the engine and runs until SIGTERM or SIGINT; then stops the engine
// before the mail layer. Exit 70 when the engine cannot be started.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "caldb.h"
#include "convene.h"
#include "smtp.h"
#include "zrapi.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PLUGIN_DIR SMTP_HOST SMTP_PORT\n", argv[0]);
    return 2;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  if (zrapi_init(argv[1]) != NS_OK || zrapi_load_plugins(1) != NS_OK || check_db() != 1 ||
      caldb_OpenDB(0, 0, nullptr, nullptr) != 0) {
    fprintf(stderr, "gsehost: the store cannot be opened\n");
    return 1;
  }
  smtp_Init();
  smtp_SetHost(argv[2]);
  smtp_SetPort(atoi(argv[3]));
  GSECxStruct* engine = GSECx_New();
  if (engine == nullptr) {
    fprintf(stderr, "gsehost: the scheduling engine cannot be started\n");
    return 70;
  }
  printf("ready\n");
  fflush(stdout);
  while (!gStop) pause();
  GSECx_Delete(engine);
  smtp_Exit();
  caldb_CloseDB(nullptr);
  zrapi_uninit();
  return 0;
}
