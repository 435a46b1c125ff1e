// A process for the store's kill -9 tests: opens the home given and, with "hold",
// writes into the events file inside a transaction that it never ends (the writes
// allocate pages, so the transaction holds the file's metadata page write-locked),
// prints "holding" and waits to be killed; with "wait" it prints "waiting", then opens
// the home and writes one of those keys, which waits for the holder's locks; with
// "idle" it only prints "open" and waits.
//
//   lockholder HOME hold|wait|idle

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "dbenv.h"
#include "prog_session.h"

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "hold") != 0 && strcmp(argv[2], "wait") != 0 &&
                    strcmp(argv[2], "idle") != 0)) {
    fprintf(stderr, "usage: lockholder HOME hold|wait|idle\n");
    return 2;
  }
  progsession::CounterConfig();
  bool wait = strcmp(argv[2], "wait") == 0;
  if (wait) {
    printf("waiting\n");
    fflush(stdout);
  }
  DB_SUBSYSTEM* r = nullptr;
  int rc = caldb_pvt_OpenDB(&r, 0, 0, argv[1]);
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  if (strcmp(argv[2], "idle") == 0) {
    printf("open\n");
    fflush(stdout);
    for (;;) pause();
  }
  DB_TXN* txn = nullptr;
  rc = caldb_pvt_TxnBegin(r, nullptr, &txn);
  if (rc != 0) {
    fprintf(stderr, "begin: %d\n", rc);
    return 1;
  }
  std::string value(1000, 'v');
  for (int i = 0; i < (wait ? 1 : 200); i++) {
    std::string key = "held-" + std::to_string(i);
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = const_cast<char*>(key.data());
    k.size = static_cast<u_int32_t>(key.size());
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<u_int32_t>(value.size());
    rc = r->pEventsDB->put(r->pEventsDB, txn, &k, &v, 0);
    if (rc != 0) {
      fprintf(stderr, "put %d: %d\n", i, rc);
      return 1;
    }
  }
  printf("holding\n");
  fflush(stdout);
  for (;;) pause();
}
