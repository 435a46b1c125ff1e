// What the framework's test plug-ins report to the tests (through zrtest_state,
// found with dlsym in the loaded copy).
#pragma once

struct ZrTestState {
  int objects;        // live plug-in objects
  int factories;      // live factories
  int refs;           // references held on live plug-in objects
  int init_calls;     // calls of Init
  int server_seen;    // Init received a server object answering kIAlmanorIID
  unsigned server_major;
  unsigned server_minor;
  char last_call[64];  // name of the last interface method called
};

typedef ZrTestState* (*ZrTestStateFn)();
