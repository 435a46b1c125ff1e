// The entry of every executable: main hands the command line to the program's c_main.
#include <stdio.h>

#include "torvo.h"

// Weak, so the library links on its own and binaries with a main of their own (the
// test programs) load without defining c_main.
extern "C" int c_main(int argc, char** argv) __attribute__((weak));

extern "C" OVK_EXPORT int main(int argc, char** argv) {
  if (c_main == nullptr) {
    fputs("program defines no c_main\n", stderr);
    return 1;
  }
  return c_main(argc, argv);
}
