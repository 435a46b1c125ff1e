// Output of the utility layer's C-stream printers, passed on to fd_stdout.
#pragma once

#include <stdio.h>
#include <stdlib.h>

namespace rig {

template <class F>
void Captured(F print) {
  char* text = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&text, &length);
  if (stream == nullptr) return;
  print(stream);
  fclose(stream);
  WriteOut(text, length);
  free(text);
}

}  // namespace rig
