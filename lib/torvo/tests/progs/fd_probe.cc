// Started through process_new by the tests. argv[1] is a report file: the probe copies
// standard input into it, then adds a line "<fd> <device>:<inode>" or "<fd> closed" for
// each descriptor number given after it, and exits with status 9.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "torvo.h"

extern "C" int c_main(int argc, char** argv) {
  if (argc < 2) return 2;
  int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 2;
  char buf[256];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0)
    if (retry_write(out, buf, static_cast<size_t>(n)) < 0) return 2;
  dprintf(out, "\n");
  for (int i = 2; i < argc; i++) {
    int fd = atoi(argv[i]);
    struct stat st;
    if (fstat(fd, &st) == 0)
      dprintf(out, "%d %lu:%lu\n", fd, static_cast<unsigned long>(st.st_dev),
              static_cast<unsigned long>(st.st_ino));
    else
      dprintf(out, "%d closed\n", fd);
  }
  return 9;
}
